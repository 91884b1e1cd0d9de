// Which web requests may act on the unit: the rule alone, as a table of
// Host and Origin headers against a unit with one address on wlan0, a host
// name and its REST listener on 8080.
#include "originrule.h"
#include "testmain.h"

#include <QtTest>

Q_DECLARE_METATYPE(OriginRule::Verdict)

namespace {
constexpr int RestPort = 8080;
constexpr int WebSocketPort = 6259;
const QString HostName = QStringLiteral("unit-7");
const QHostAddress Wlan0Address(QStringLiteral("10.213.9.2"));

using Verdict = OriginRule::Verdict;

// The unit of every row: one address on wlan0.
OriginRule::Unit unitWith(const QString& hostName, int restPort, bool tls)
{
    OriginRule::Unit unit;
    unit.addresses = { Wlan0Address };
    unit.hostName = hostName;
    unit.restPort = quint16(restPort);
    unit.restTls = tls;
    return unit;
}
} // namespace

class TestOriginRule : public QObject
{
    Q_OBJECT
private slots:
    void decide_data();
    void decide();
    void isOwnHost_data();
    void isOwnHost();
};

void TestOriginRule::decide_data()
{
    QTest::addColumn<int>("restPort"); // 0: no REST listener
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("listenerPort");
    QTest::addColumn<QByteArrayList>("hosts");
    QTest::addColumn<QByteArrayList>("origins");
    QTest::addColumn<Verdict>("verdict");

    const QByteArrayList own { "127.0.0.1:8080" };
    const QByteArrayList none;
    auto row = [](const char* name, const QByteArrayList& hosts, const QByteArrayList& origins,
                  Verdict verdict) {
        QTest::newRow(name) << RestPort << false << RestPort << hosts << origins << verdict;
    };

    row("own origin on the REST port", own, { "http://127.0.0.1:8080" }, Verdict::Allowed);
    row("same host on another port", own, { "http://127.0.0.1:8081" }, Verdict::ForeignOrigin);
    row("localhost page to 127.0.0.1", own, { "http://localhost:8080" }, Verdict::Allowed);
    row("127.0.0.1 page to localhost", { "localhost:8080" }, { "http://127.0.0.1:8080" },
        Verdict::Allowed);
    row("localhost on another port", { "localhost:8080" }, { "http://localhost:9999" },
        Verdict::ForeignOrigin);
    row("the host name", { "unit-7:8080" }, { "http://unit-7:8080" }, Verdict::Allowed);
    row("the host name in capitals", { "UNIT-7:8080" }, { "HTTP://Unit-7:8080" }, Verdict::Allowed);
    row("DNS rebinding: foreign Host and equal Origin", { "evil.test:8080" },
        { "http://evil.test:8080" }, Verdict::ForeignHost);
    row("DNS rebinding without Origin", { "evil.test:8080" }, none, Verdict::ForeignHost);
    row("a name that only begins like the host name", { "unit-7.evil.test:8080" }, none,
        Verdict::ForeignHost);
    row("null", own, { "null" }, Verdict::ForeignOrigin);
    row("file://", own, { "file://" }, Verdict::ForeignOrigin);
    row("no Origin", own, none, Verdict::Allowed);
    row("neither Host nor Origin", none, none, Verdict::Allowed);
    row("an address of wlan0", { "10.213.9.2:8080" }, { "http://10.213.9.2:8080" },
        Verdict::Allowed);
    row("an address the unit does not have", { "10.213.9.3:8080" }, { "http://10.213.9.3:8080" },
        Verdict::ForeignHost);
    row("a page of wlan0's address to loopback", own, { "http://10.213.9.2:8080" },
        Verdict::Allowed);
    row("another loopback address", { "127.0.0.2:8080" }, { "http://127.0.0.2:8080" },
        Verdict::Allowed);
    row("IPv6 loopback", { "[::1]:8080" }, { "http://[::1]:8080" }, Verdict::Allowed);
    row("an IPv6 address that is not loopback", { "[fe80::1]:8080" }, none, Verdict::ForeignHost);
    row("Host without port", { "127.0.0.1" }, { "http://127.0.0.1:8080" }, Verdict::Allowed);
    row("Host on another port", { "127.0.0.1:8081" }, none, Verdict::ForeignHost);
    row("Host with an empty port", { "127.0.0.1:" }, none, Verdict::ForeignHost);
    row("Host port with a leading zero", { "127.0.0.1:08080" }, none, Verdict::ForeignHost);
    row("empty Host", { "" }, none, Verdict::ForeignHost);
    row("loopback in a short form", { "127.1:8080" }, none, Verdict::ForeignHost);
    row("loopback in hexadecimal", { "0x7f.0.0.1:8080" }, none, Verdict::ForeignHost);
    row("user information before the host", { "evil@127.0.0.1:8080" }, none, Verdict::ForeignHost);
    row("Host twice", { "127.0.0.1:8080", "evil.test:8080" }, none, Verdict::ForeignHost);
    row("Origin twice", own, { "http://127.0.0.1:8080", "http://evil.test" },
        Verdict::ForeignOrigin);
    row("Origin without port", own, { "http://127.0.0.1" }, Verdict::ForeignOrigin);
    row("Origin with a path", own, { "http://127.0.0.1:8080/" }, Verdict::ForeignOrigin);
    row("Origin with user information", own, { "http://evil@127.0.0.1:8080" },
        Verdict::ForeignOrigin);
    row("https for an http listener", own, { "https://127.0.0.1:8080" }, Verdict::ForeignOrigin);
    row("ws scheme", own, { "ws://127.0.0.1:8080" }, Verdict::ForeignOrigin);
    row("empty Origin", own, { "" }, Verdict::ForeignOrigin);
    row("another site", own, { "http://evil.example" }, Verdict::ForeignOrigin);

    // The WebSocket listener: Host carries its own port, the page still
    // comes from the REST listener.
    QTest::newRow("WebSocket: own page")
        << RestPort << false << WebSocketPort << QByteArrayList { "127.0.0.1:6259" }
        << QByteArrayList { "http://127.0.0.1:8080" } << Verdict::Allowed;
    QTest::newRow("WebSocket: Host on the REST port")
        << RestPort << false << WebSocketPort << QByteArrayList { "127.0.0.1:8080" } << none
        << Verdict::ForeignHost;
    QTest::newRow("WebSocket: a page of its own port")
        << RestPort << false << WebSocketPort << QByteArrayList { "127.0.0.1:6259" }
        << QByteArrayList { "http://127.0.0.1:6259" } << Verdict::ForeignOrigin;

    QTest::newRow("HTTPS listener: own page")
        << RestPort << true << RestPort << own << QByteArrayList { "https://127.0.0.1:8080" }
        << Verdict::Allowed;
    QTest::newRow("HTTPS listener: http page")
        << RestPort << true << RestPort << own << QByteArrayList { "http://127.0.0.1:8080" }
        << Verdict::ForeignOrigin;
    // A browser leaves the scheme's own port out of the Origin.
    QTest::newRow("REST on port 80: Origin without port")
        << 80 << false << 80 << QByteArrayList { "127.0.0.1" }
        << QByteArrayList { "http://127.0.0.1" } << Verdict::Allowed;
    QTest::newRow("REST on port 80: Origin with port 80")
        << 80 << false << 80 << QByteArrayList { "127.0.0.1:80" }
        << QByteArrayList { "http://127.0.0.1:80" } << Verdict::Allowed;
    QTest::newRow("HTTPS on port 443: Origin without port")
        << 443 << true << 443 << QByteArrayList { "127.0.0.1" }
        << QByteArrayList { "https://127.0.0.1" } << Verdict::Allowed;
    QTest::newRow("no REST listener: no page is the unit's")
        << 0 << false << WebSocketPort << QByteArrayList { "127.0.0.1:6259" }
        << QByteArrayList { "http://127.0.0.1:8080" } << Verdict::ForeignOrigin;
    QTest::newRow("no REST listener: a tool still may")
        << 0 << false << WebSocketPort << QByteArrayList { "127.0.0.1:6259" } << none
        << Verdict::Allowed;
}

void TestOriginRule::decide()
{
    QFETCH(int, restPort);
    QFETCH(bool, tls);
    QFETCH(int, listenerPort);
    QFETCH(QByteArrayList, hosts);
    QFETCH(QByteArrayList, origins);
    QFETCH(Verdict, verdict);
    QCOMPARE(OriginRule::decide(unitWith(HostName, restPort, tls), quint16(listenerPort), hosts,
                                origins),
             verdict);
}

void TestOriginRule::isOwnHost_data()
{
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("own");

    QTest::newRow("localhost") << HostName << QByteArray("localhost") << true;
    QTest::newRow("localhost with a final dot") << HostName << QByteArray("localhost.") << false;
    QTest::newRow("the host name") << HostName << QByteArray("unit-7") << true;
    QTest::newRow("no host name known: an empty name is nobody's")
        << QString() << QByteArray("") << false;
    QTest::newRow("wlan0's address") << HostName << QByteArray("10.213.9.2") << true;
    QTest::newRow("IPv6 loopback unbracketed") << HostName << QByteArray("::1") << false;
    // Loopback still, in a form Qt writes the same way back.
    QTest::newRow("IPv6 loopback with a zone") << HostName << QByteArray("[::1%lo]") << true;
    QTest::newRow("IPv4-mapped loopback") << HostName << QByteArray("[::ffff:127.0.0.1]") << true;
    QTest::newRow("unspecified address") << HostName << QByteArray("0.0.0.0") << false;
}

void TestOriginRule::isOwnHost()
{
    QFETCH(QString, hostName);
    QFETCH(QByteArray, host);
    QFETCH(bool, own);
    QCOMPARE(OriginRule::isOwnHost(unitWith(hostName, RestPort, false), host), own);
}

ORVANE_TEST_MAIN(TestOriginRule)
#include "tst_originrule.moc"
