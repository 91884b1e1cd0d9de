#include "identityserver.h"
#include "logcapture.h"
#include "orvane_id_socket.h"
#include "testmain.h"

#include <QDateTime>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
constexpr int WaitMs = 5000;
const QRegularExpression Heartbeat(QStringLiteral("^heartbeat (\\d{13})$"));

const QByteArray QmlClient = "import QtQml 2.0\n"
                             "import Zelkora.Socket 1.0\n"
                             "JOQSocket {\n"
                             "    function send(text) { update(text) }\n"
                             "    function last() { return get_last() }\n"
                             "}\n";
} // namespace

// The identity socket client against the identity-server simulator on a real
// local socket in the test's own TMPDIR.
class TestOrvaneIdSocket : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void constructionSendsRegister();
    void pingIsAnsweredWithAHeartbeat();
    void pingWithANewlineIsStoredNotAnswered();
    void everyBufferedTextIsHandled_data();
    void everyBufferedTextIsHandled();
    void withoutAServerNothingIsSentOrLogged();
    void qmlUsesTheTypeAfterOneConstruction();

private:
    // A client connected to the server, its "register" received.
    std::unique_ptr<orvane_id_socket> connectedClient();
    // The texts the server received after "register".
    QList<QByteArray> textsAfterRegister() const { return server->texts().mid(1); }

    std::unique_ptr<IdentityServer> server;
};

void TestOrvaneIdSocket::initTestCase()
{
    // The library registers the type only when it builds an instance.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QmlClient, QUrl());
    QVERIFY(component.isError());
    QVERIFY2(component.errorString().contains(QStringLiteral("Zelkora.Socket")),
             qPrintable(component.errorString()));
}

void TestOrvaneIdSocket::init()
{
    server = std::make_unique<IdentityServer>();
    QVERIFY2(server->listen(), qPrintable(server->errorString()));
}

void TestOrvaneIdSocket::cleanup()
{
    server.reset();
}

std::unique_ptr<orvane_id_socket> TestOrvaneIdSocket::connectedClient()
{
    auto client = std::make_unique<orvane_id_socket>();
    if (!QTest::qWaitFor([this] { return !server->texts().isEmpty(); }, WaitMs))
        return nullptr;
    return client;
}

void TestOrvaneIdSocket::constructionSendsRegister()
{
    const auto client = connectedClient();
    QVERIFY(client);
    QCOMPARE(server->connectionCount(), 1);
    // Eight bytes, no terminator.
    QCOMPARE(server->texts(), QList<QByteArray>({ "register" }));
    QCOMPARE(client->get_last(), QString());
}

void TestOrvaneIdSocket::pingIsAnsweredWithAHeartbeat()
{
    const auto client = connectedClient();
    QVERIFY(client);
    QSignalSpy hasNew(client.get(), &orvane_id_socket::hasNew);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    server->send("ping");
    QVERIFY(hasNew.wait(WaitMs));
    QCOMPARE(client->get_last(), QStringLiteral("ping"));
    QTRY_COMPARE_WITH_TIMEOUT(textsAfterRegister().size(), 1, WaitMs);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const QRegularExpressionMatch match
        = Heartbeat.match(QString::fromUtf8(textsAfterRegister().first()));
    QVERIFY2(match.hasMatch(), textsAfterRegister().first().constData());
    const qint64 ms = match.captured(1).toLongLong();
    QVERIFY2(ms >= before && ms <= after, qPrintable(match.captured(1)));
    QCOMPARE(hasNew.count(), 1);
}

void TestOrvaneIdSocket::pingWithANewlineIsStoredNotAnswered()
{
    const auto client = connectedClient();
    QVERIFY(client);
    QSignalSpy hasNew(client.get(), &orvane_id_socket::hasNew);
    server->send("ping\n");
    QVERIFY(hasNew.wait(WaitMs));
    QCOMPARE(client->get_last(), QStringLiteral("ping\n"));
    // Whatever the client sent after the ping arrives before the marker.
    client->update(QStringLiteral("marker"));
    QTRY_VERIFY_WITH_TIMEOUT(!textsAfterRegister().isEmpty(), WaitMs);
    QCOMPARE(textsAfterRegister(), QList<QByteArray>({ "marker" }));
}

void TestOrvaneIdSocket::everyBufferedTextIsHandled_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("heartbeats");
    QTest::newRow("two lines") << QByteArray("user:1\nuser:2\n")
                               << QStringList { "user:1\n", "user:2\n" } << 0;
    QTest::newRow("ping then a line")
        << QByteArray("ping\nhello\n") << QStringList { "ping\n", "hello\n" } << 0;
    QTest::newRow("a line then ping")
        << QByteArray("hello\nping") << QStringList { "hello\n", "ping" } << 1;
    QTest::newRow("a line then a rest") << QByteArray("a\nb") << QStringList { "a\n", "b" } << 0;
    QTest::newRow("NUL ends a text")
        << QByteArray("ping\0junk\nb\n", 12) << QStringList { "ping", "b\n" } << 1;
    QTest::newRow("UTF-8") << QByteArray("gr\xc3\xbc\xc3\x9f\n")
                           << QStringList { QString::fromUtf8("grüß\n") } << 0;
}

// A text left in the buffer would wait, unread, for the server's next write.
void TestOrvaneIdSocket::everyBufferedTextIsHandled()
{
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, texts);
    QFETCH(int, heartbeats);
    const auto client = connectedClient();
    QVERIFY(client);
    QStringList seen;
    connect(client.get(), &orvane_id_socket::hasNew, this,
            [&seen, &client] { seen << client->get_last(); });
    QCOMPARE(server->send(sent), 1);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), texts.size(), WaitMs);
    QCOMPARE(seen, texts);
    QCOMPARE(client->get_last(), texts.last());

    client->update(QStringLiteral("marker"));
    QTRY_VERIFY_WITH_TIMEOUT(server->texts().join().endsWith("marker"), WaitMs);
    const QByteArray answers = textsAfterRegister().join();
    QCOMPARE(answers.count("heartbeat "), heartbeats);
    QCOMPARE(seen.size(), texts.size());
}

void TestOrvaneIdSocket::withoutAServerNothingIsSentOrLogged()
{
    server->stopListening();
    LogCapture log;
    orvane_id_socket client;
    client.update(QStringLiteral("lost"));
    QCoreApplication::processEvents();
    QCOMPARE(log.messages(), QStringList());

    QVERIFY(server->listen());
    client.update(QStringLiteral("hello"));
    QTRY_VERIFY_WITH_TIMEOUT(!server->texts().isEmpty(), WaitMs);
    QCOMPARE(server->texts(), QList<QByteArray>({ "hello" }));
    QCOMPARE(log.messages(), QStringList());
}

void TestOrvaneIdSocket::qmlUsesTheTypeAfterOneConstruction()
{
    const auto first = connectedClient();
    QVERIFY(first);
    LogCapture log;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QmlClient, QUrl());
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    std::unique_ptr<QObject> fromQml(component.create());
    QVERIFY(fromQml);
    // Its construction registered the type again, quietly, and said "register".
    QTRY_COMPARE_WITH_TIMEOUT(server->texts().size(), 2, WaitMs);
    QCOMPARE(server->texts().last(), QByteArray("register"));

    QVERIFY(QMetaObject::invokeMethod(fromQml.get(), "send",
                                      Q_ARG(QVariant, QStringLiteral("from qml"))));
    QTRY_COMPARE_WITH_TIMEOUT(server->texts().size(), 3, WaitMs);
    QCOMPARE(server->texts().last(), QByteArray("from qml"));

    QSignalSpy hasNew(fromQml.get(), SIGNAL(hasNew()));
    server->send("user:7\n");
    QVERIFY(hasNew.wait(WaitMs));
    QVariant last;
    QVERIFY(QMetaObject::invokeMethod(fromQml.get(), "last", Q_RETURN_ARG(QVariant, last)));
    QCOMPARE(last.toString(), QStringLiteral("user:7\n"));
    QCOMPARE(log.messages(QtWarningMsg), QStringList());
}

ORVANE_TEST_MAIN(TestOrvaneIdSocket)
#include "tst_orvane_id_socket.moc"
