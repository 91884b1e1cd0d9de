#include "identityserver.h"
#include "testmain.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
constexpr int WaitMs = 5000;
}

// The identity server against raw local-socket clients in the test's own
// TMPDIR.
class TestIdentityServer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listensUnderTmpdirForTheUserOnly();
    void replacesAStaleSocketFile();
    void recordsEveryTextWithAMonotonicTime();
    void sendsTextsToEveryClient_data();
    void sendsTextsToEveryClient();
    void sendsSeveralTextsInOneWrite();
    void repeatsATextUntilStopped();
    void closesConnectionsOnDemand();

private:
    std::unique_ptr<QLocalSocket> connectClient();
    // Reads from `client` until `expected` bytes have come.
    static QByteArray readExactly(QLocalSocket* client, int expected);

    std::unique_ptr<IdentityServer> server;
};

void TestIdentityServer::init()
{
    server = std::make_unique<IdentityServer>();
    QVERIFY2(server->listen(), qPrintable(server->errorString()));
}

void TestIdentityServer::cleanup()
{
    server.reset();
}

std::unique_ptr<QLocalSocket> TestIdentityServer::connectClient()
{
    auto client = std::make_unique<QLocalSocket>();
    QSignalSpy connected(server.get(), &IdentityServer::clientConnected);
    client->connectToServer(QString::fromLatin1(IdentityServer::DefaultName));
    if (!client->waitForConnected(WaitMs) || !(connected.count() > 0 || connected.wait(WaitMs)))
        return nullptr;
    return client;
}

QByteArray TestIdentityServer::readExactly(QLocalSocket* client, int expected)
{
    // The event loop runs meanwhile: the server lives in this thread. On time-out
    // the caller compares what came.
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
            got += client->readAll();
            return got.size() >= expected;
        },
        WaitMs);
    return got;
}

void TestIdentityServer::listensUnderTmpdirForTheUserOnly()
{
    const QFileInfo socket(server->fullServerName());
    QCOMPARE(socket.absolutePath(), QDir(QDir::tempPath()).absolutePath());
    QCOMPARE(socket.fileName(), QStringLiteral("orvane_id_server"));
    QVERIFY(server->isListening());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(socket.permissions() & others, QFile::Permissions());
}

// A server killed without cleaning up leaves its socket file behind.
void TestIdentityServer::replacesAStaleSocketFile()
{
    server.reset();
    QFile stale(QDir::tempPath() + QStringLiteral("/orvane_id_server"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    server = std::make_unique<IdentityServer>();
    QVERIFY2(server->listen(), qPrintable(server->errorString()));
    QVERIFY(connectClient());
}

void TestIdentityServer::recordsEveryTextWithAMonotonicTime()
{
    const auto client = connectClient();
    QVERIFY(client);
    QSignalSpy received(server.get(), &IdentityServer::textReceived);
    const qint64 before = IdentityServer::monotonicMs();
    client->write("register");
    client->flush();
    QVERIFY(received.wait(WaitMs));
    QCOMPARE(received.first().first().toByteArray(), QByteArray("register"));
    client->write("heartbeat 1765000000000");
    client->flush();
    QTRY_COMPARE_WITH_TIMEOUT(server->texts().size(), 2, WaitMs);
    QCOMPARE(server->texts(),
             QList<QByteArray>({ QByteArray("register"), QByteArray("heartbeat 1765000000000") }));
    const QVector<IdentityServer::Received> records = server->received();
    QVERIFY(records.at(0).timeMs >= before);
    QVERIFY(records.at(1).timeMs >= records.at(0).timeMs);
    QVERIFY(records.at(1).timeMs <= IdentityServer::monotonicMs());
}

void TestIdentityServer::sendsTextsToEveryClient_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("ping") << QByteArray("ping");
    QTest::newRow("ping with a newline") << QByteArray("ping\n");
    QTest::newRow("any text") << QByteArray("user:4711\n");
}

void TestIdentityServer::sendsTextsToEveryClient()
{
    QFETCH(QByteArray, text);
    const auto first = connectClient();
    const auto second = connectClient();
    QVERIFY(first && second);
    QCOMPARE(server->connectionCount(), 2);
    QCOMPARE(server->send(text), 2);
    QCOMPARE(readExactly(first.get(), text.size()), text);
    QCOMPARE(readExactly(second.get(), text.size()), text);
}

void TestIdentityServer::sendsSeveralTextsInOneWrite()
{
    const auto client = connectClient();
    QVERIFY(client);
    QCOMPARE(server->sendTogether({ "ping\n", "ping\n", "hello" }), 1);
    // One write arrives whole on a local socket.
    QVERIFY(client->waitForReadyRead(WaitMs));
    QCOMPARE(client->readAll(), QByteArray("ping\nping\nhello"));
}

void TestIdentityServer::repeatsATextUntilStopped()
{
    const auto client = connectClient();
    QVERIFY(client);
    QSignalSpy sent(server.get(), &IdentityServer::textSent);
    server->startRepeating("ping", 20);
    QCOMPARE(readExactly(client.get(), 12), QByteArray("pingpingping"));
    server->stopRepeating();
    const int count = sent.count();
    QVERIFY(count >= 3);
    for (const QList<QVariant>& arguments : qAsConst(sent)) {
        QCOMPARE(arguments.at(0).toByteArray(), QByteArray("ping"));
        QCOMPARE(arguments.at(1).toInt(), 1);
    }
    // Nothing more once stopped: the next text sent is the marker.
    server->send("marker");
    QVERIFY(readExactly(client.get(), 4 * (count - 3) + 6).endsWith("marker"));
    QCOMPARE(sent.count(), count + 1);
}

void TestIdentityServer::closesConnectionsOnDemand()
{
    const auto client = connectClient();
    QVERIFY(client);
    QSignalSpy gone(server.get(), &IdentityServer::clientDisconnected);
    server->closeConnections();
    QVERIFY(client->state() == QLocalSocket::UnconnectedState
            || client->waitForDisconnected(WaitMs));
    QVERIFY(gone.count() > 0 || gone.wait(WaitMs));
    QCOMPARE(server->connectionCount(), 0);
    QCOMPARE(server->send("ping"), 0);
    // Still listening: a client may come back.
    QVERIFY(connectClient());
}

ORVANE_TEST_MAIN(TestIdentityServer)
#include "tst_identityserver.moc"
