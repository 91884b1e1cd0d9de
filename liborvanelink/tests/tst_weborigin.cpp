// Which requests may act on the unit, one table over both channels that can:
// each row is a REST PUT of `touch_mode` through curl and a WebSocket
// handshake carrying a `settag` for LED 8, both with the row's Host and
// Origin, against the facade of a control-system application. An address
// of wlan0 comes and goes in the test's own network namespace, and the
// facade's address poll must follow it.
#include "curlclient.h"
#include "dummyinterface.h"
#include "facadefixture.h"
#include "originguard.h"
#include "testmain.h"

#include <QHostInfo>
#include <QTcpSocket>
#include <QtTest>

namespace {
constexpr quint16 RestPort = 8080;
constexpr quint16 WebSocketPort = 6259;
// Written only into a Host header; nothing connects to this port.
constexpr quint16 OtherPort = 9999;
const QString Wlan0 = QStringLiteral("wlan0");
const QString NoIpAddress = QStringLiteral("No IP Address");
constexpr int LedNumber = 8;
// The before and set values must differ, because an unchanged value is how a refused row shows
// that the request had no effect.
constexpr int LedBefore = 0;
constexpr int LedSet = 77;
constexpr int TouchModeBefore = 1;
constexpr int TouchModeSet = 2;

enum class HostPort { Listener, Other, None };

// The Host header for a channel's listener.
QByteArray hostHeader(const QString& host, HostPort port, quint16 listenerPort)
{
    switch (port) {
    case HostPort::Listener:
        return (host + QLatin1Char(':') + QString::number(listenerPort)).toUtf8();
    case HostPort::Other:
        return (host + QLatin1Char(':') + QString::number(OtherPort)).toUtf8();
    case HostPort::None:
        break;
    }
    return host.toUtf8();
}

// A WebSocket client written out byte by byte, since Qt's and Python's
// clients write their own Host: the handshake with the row's Host and
// Origin and, in the same write, one masked text frame.
class RawWebSocketClient
{
public:
    static constexpr int CloseOpcode = 0x8;
    static constexpr int TextOpcode = 0x1;

    struct Frame
    {
        // Stays -1 until a whole frame has arrived, since parseFirstFrame() writes to the frame
        // only on success.
        int opcode = -1;
        QByteArray payload;
    };

    // A failed connect is not reported here: nothing is sent, received stays empty, and
    // waitForFirstFrame() returns false after its timeout.
    void open(const QByteArray& host, const QByteArray& origin, const QByteArray& text)
    {
        QByteArray handshake = "GET / HTTP/1.1\r\nHost: " + host
            + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
        // Null and empty differ: a null origin leaves the header out, while an empty one would
        // still send "Origin: ".
        if (!origin.isNull())
            handshake += "Origin: " + origin + "\r\n";
        handshake += "\r\n";
        socket.connectToHost(QHostAddress::LocalHost, WebSocketPort);
        // The settag is on its way before any answer can come back. An unchanged LED on a refused
        // row is therefore the server's doing and not that of a client which held its event back.
        if (socket.waitForConnected(FacadeFixture::WaitMs))
            socket.write(handshake + maskedTextFrame(text));
    }

    // Waits for the handshake's answer and the first frame after it.
    bool waitForFirstFrame(Frame* frame)
    {
        // The answer may come in pieces, so the bytes pile up in received and each check parses
        // them again from the start.
        return QTest::qWaitFor(
            [&] {
                received += socket.readAll();
                return parseFirstFrame(frame);
            },
            FacadeFixture::WaitMs);
    }

    bool upgraded() const { return received.startsWith("HTTP/1.1 101 "); }

    QTcpSocket socket;

private:
    // Client frames are masked (RFC 6455, 5.3); short texts only.
    static QByteArray maskedTextFrame(const QByteArray& text)
    {
        // The payload is XORed with these four bytes in turn: an opening brace, 0x7B, goes out as
        // 0x7B ^ 0x12 = 0x69.
        const QByteArray mask = "\x12\x34\x56\x78";
        QByteArray frame;
        // 0x81: the top bit marks the final fragment, the low four bits are the opcode.
        frame.append(char(0x80 | TextOpcode));
        // The top bit says that a mask follows, the other seven hold the length. This works up to
        // 125, since 126 and 127 announce longer length fields. The settag for LED 8 is 77 bytes
        // long, which gives 0xCD.
        frame.append(char(0x80 | text.size()));
        frame.append(mask);
        for (int i = 0; i < text.size(); ++i)
            frame.append(char(text.at(i) ^ mask.at(i % 4)));
        return frame;
    }

    bool parseFirstFrame(Frame* frame) const
    {
        // Until the blank line that ends the HTTP headers is in, there is no frame to look for.
        const int head = received.indexOf("\r\n\r\n");
        if (head < 0)
            return false;
        const QByteArray bytes = received.mid(head + 4);
        if (bytes.size() < 2)
            return false;
        // Server frames carry no mask, so the payload follows the length directly. A close frame
        // with a two-byte code and "Invalid origin" has length 16. A payload of 300 bytes comes as
        // 126, 0x01, 0x2C, and (1 << 8) | 0x2C gives 300 again.
        int length = quint8(bytes.at(1)) & 0x7F;
        int at = 2;
        if (length == 126) {
            if (bytes.size() < 4)
                return false;
            length = (quint8(bytes.at(2)) << 8) | quint8(bytes.at(3));
            at = 4;
        }
        // Part of a payload counts as nothing yet; the waiting loop reads on and tries again.
        if (bytes.size() < at + length)
            return false;
        frame->opcode = quint8(bytes.at(0)) & 0x0F;
        frame->payload = bytes.mid(at, length);
        return true;
    }

    QByteArray received;
};
} // namespace

// Needed for HostPort as a test data column. The macro specialises a Qt template and so has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(HostPort)

class TestWebOrigin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void bothChannels_data();
    void bothChannels();

private:
    // wlan0 holds `addresses` (comma-separated, empty for none); waits
    // until the address poll has seen it.
    bool holdOnWlan0(const QString& addresses);
    void rest(const QByteArray& host, const QByteArray& origin, bool accepted);
    void webSocket(const QByteArray& host, const QByteArray& origin, bool accepted);

    FacadeFixture fixture;
    // Found among the facade's children, not owned here; usable only while fixture.link lives.
    OriginGuard* guard = nullptr;
    // The interface outlasts a single row, so later rows change its addresses and
    // cleanupTestCase() removes it only if this test added it.
    bool wlan0Added = false;
};

void TestWebOrigin::initTestCase()
{
    QVERIFY(fixture.install(QStringLiteral("controlapp")));
    QVERIFY(fixture.startPeers());
    fixture.construct();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.launcherSocket, FacadeFixture::WaitMs);
    // The guard is a child of the facade, so this lookup has to come after construct().
    guard = fixture.link->findChild<OriginGuard*>();
    QVERIFY(guard);
}

void TestWebOrigin::cleanupTestCase()
{
    if (wlan0Added)
        QVERIFY(DummyInterface::remove(Wlan0));
    fixture.stopLogCapture();
}

bool TestWebOrigin::holdOnWlan0(const QString& addresses)
{
    const QStringList list = addresses.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!wlan0Added) {
        wlan0Added = DummyInterface::add(Wlan0, list);
        if (!wlan0Added)
            return false;
    } else if (!DummyInterface::setAddresses(Wlan0, list)) {
        return false;
    }
    // The poll tells the guard before it writes the tag.
    const QString shown
        = list.isEmpty() ? NoIpAddress : list.first().section(QLatin1Char('/'), 0, 0);
    return QTest::qWaitFor(
        [&] { return fixture.tag(QStringLiteral("wlan0ip"))->getValue().toString() == shown; },
        FacadeFixture::WaitMs);
}

void TestWebOrigin::bothChannels_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<HostPort>("hostPort");
    QTest::addColumn<QString>("origin"); // null: no Origin header
    QTest::addColumn<QStringList>("wlan0Steps");
    QTest::addColumn<bool>("accepted");

    const QString own = QStringLiteral("127.0.0.1");
    const QString name = QHostInfo::localHostName();
    const QString none;
    // No steps: wlan0 stays as the row before left it.
    const QStringList keep;
    QTest::newRow("own origin on the REST port")
        << own << HostPort::Listener << "http://127.0.0.1:8080" << keep << true;
    QTest::newRow("same host on another port")
        << own << HostPort::Listener << "http://127.0.0.1:8081" << keep << false;
    QTest::newRow("localhost page to 127.0.0.1")
        << own << HostPort::Listener << "http://localhost:8080" << keep << true;
    QTest::newRow("127.0.0.1 page to localhost")
        << "localhost" << HostPort::Listener << "http://127.0.0.1:8080" << keep << true;
    QTest::newRow("localhost on another port")
        << "localhost" << HostPort::Listener << "http://localhost:9999" << keep << false;
    QTest::newRow("the host name")
        << name << HostPort::Listener << "http://" + name + ":8080" << keep << true;
    // Host and Origin agree with each other here, so comparing the two would not be enough; the
    // host has to be one of the unit's own.
    QTest::newRow("DNS rebinding: foreign Host and equal Origin")
        << "evil.test" << HostPort::Listener << "http://evil.test:8080" << keep << false;
    // The four-letter text that browsers send for an opaque origin, unlike `none`, which leaves
    // the header out.
    QTest::newRow("null") << own << HostPort::Listener << "null" << keep << false;
    QTest::newRow("file://") << own << HostPort::Listener << "file://" << keep << false;
    QTest::newRow("no Origin") << own << HostPort::Listener << none << keep << true;
    QTest::newRow("Host on another port") << own << HostPort::Other << none << keep << false;
    QTest::newRow("Host without port")
        << own << HostPort::None << "http://127.0.0.1:8080" << keep << true;
    QTest::newRow("an address of wlan0 that came up after start-up")
        << "10.213.9.2" << HostPort::Listener << "http://10.213.9.2:8080"
        << QStringList { "10.213.9.2/24" } << true;
    // The first step puts the address up even when this row runs alone, so the second really takes
    // it away.
    QTest::newRow("an address that went away")
        << "10.213.9.2" << HostPort::Listener << "http://10.213.9.2:8080"
        << QStringList { "10.213.9.2/24", "" } << false;
}

void TestWebOrigin::bothChannels()
{
    QFETCH(QString, host);
    QFETCH(HostPort, hostPort);
    QFETCH(QString, origin);
    QFETCH(QStringList, wlan0Steps);
    QFETCH(bool, accepted);
    for (const QString& step : qAsConst(wlan0Steps))
        QVERIFY2(holdOnWlan0(step), qPrintable(step));
    const QByteArray originHeader = origin.isNull() ? QByteArray() : origin.toUtf8();

    // A failed check inside rest() returns from rest() only, so the WebSocket half of the row
    // still runs.
    rest(hostHeader(host, hostPort, RestPort), originHeader, accepted);
    webSocket(hostHeader(host, hostPort, WebSocketPort), originHeader, accepted);
}

void TestWebOrigin::rest(const QByteArray& host, const QByteArray& origin, bool accepted)
{
    Tag* touchMode = fixture.tag(QStringLiteral("touch_mode"));
    // An accepted row leaves 2 behind. The tag must be back at 1 before the request goes out, or a
    // late reset could overwrite the request's value.
    fixture.link->setTouchMode(TouchModeBefore);
    QTRY_COMPARE_WITH_TIMEOUT(touchMode->getValue().toInt(), TouchModeBefore,
                              FacadeFixture::WaitMs);
    // The counter runs on across rows, so only its difference is checked.
    const quint64 refusals = guard->refusals(OriginGuard::Channel::Rest);

    QStringList arguments { QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("-H"),
                            QStringLiteral("Host: ") + QString::fromUtf8(host) };
    if (!origin.isNull())
        arguments << QStringLiteral("-H") << QStringLiteral("Origin: ") + QString::fromUtf8(origin);
    arguments << QStringLiteral("--data-binary")
              << QStringLiteral("{\"touch_mode\":%1}").arg(TouchModeSet)
              << QStringLiteral("http://127.0.0.1:%1/api/1.0/tags?id=touch_mode").arg(RestPort);
    const CurlAnswer answer = CurlClient::request(arguments);

    // Expected on the 403 as well as on the 200.
    QCOMPARE(answer.header("Access-Control-Allow-Origin"), QByteArray("*"));
    if (accepted) {
        QCOMPARE(answer.statusCode(), 200);
        // Compared without waiting: the tag must already hold the new value when the answer
        // arrives.
        QCOMPARE(touchMode->getValue().toInt(), TouchModeSet);
        QCOMPARE(guard->refusals(OriginGuard::Channel::Rest), refusals);
    } else {
        QCOMPARE(answer.statusCode(), 403);
        QCOMPARE(answer.reason, QByteArray("Invalid origin"));
        QCOMPARE(touchMode->getValue().toInt(), TouchModeBefore);
        QCOMPARE(guard->refusals(OriginGuard::Channel::Rest), refusals + 1);
    }
}

void TestWebOrigin::webSocket(const QByteArray& host, const QByteArray& origin, bool accepted)
{
    fixture.link->setLedValue(LedNumber, LedBefore);
    QCOMPARE(fixture.link->getLedValue(LedNumber), LedBefore);
    const quint64 refusals = guard->refusals(OriginGuard::Channel::WebSocket);

    RawWebSocketClient client;
    client.open(host, origin,
                QStringLiteral(R"({"msgtype":"event","event":{"eventName":"settag","name":"led%1",)"
                               R"("value":"%2"}})")
                    .arg(LedNumber)
                    .arg(LedSet)
                    .toUtf8());
    RawWebSocketClient::Frame frame;
    QVERIFY(client.waitForFirstFrame(&frame));
    // Holds for refused rows too: the handshake is answered with 101 first, and the refusal
    // follows as a close frame.
    QVERIFY(client.upgraded());
    if (accepted) {
        // A new client gets a push at once; the event it sent acts.
        QCOMPARE(frame.opcode, RawWebSocketClient::TextOpcode);
        QVERIFY(frame.payload.contains("\"processdata\""));
        // The push may arrive before the event has been handled, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.link->getLedValue(LedNumber), LedSet,
                                  FacadeFixture::WaitMs);
        QCOMPARE(guard->refusals(OriginGuard::Channel::WebSocket), refusals);
        client.socket.abort();
        return;
    }
    QCOMPARE(frame.opcode, RawWebSocketClient::CloseOpcode);
    // The close code is big-endian: 0x03 * 256 + 0xF0 = 1008, a policy violation.
    QCOMPARE(frame.payload.left(2), QByteArray("\x03\xf0", 2)); // 1008
    QCOMPARE(frame.payload.mid(2), QByteArray("Invalid origin"));
    // Waiting for the server to drop the connection first gives a wrongly handled settag time to
    // show up in the LED check below.
    QTRY_COMPARE_WITH_TIMEOUT(client.socket.state(), QAbstractSocket::UnconnectedState,
                              FacadeFixture::WaitMs);
    // The frame that came with the handshake was never read.
    QCOMPARE(fixture.link->getLedValue(LedNumber), LedBefore);
    QCOMPARE(guard->refusals(OriginGuard::Channel::WebSocket), refusals + 1);
}

ORVANE_TEST_MAIN(TestWebOrigin)
#include "tst_weborigin.moc"
