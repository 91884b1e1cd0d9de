#include "launcherclient.h"
#include "logcapture.h"
#include "testmain.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The client against a real local server named "KRLauncher" in the test's own
// TMPDIR, standing in for the launcher daemon.
class TestLauncherClient : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void heartbeatIsAnsweredBeforeItIsPassedOn_data();
    void heartbeatIsAnsweredBeforeItIsPassedOn();
    void otherMessagesAreOnlyPassedOn();
    void eachSentMessageArrivesAlone();
    void twoMessagesInOneReadAreBothHandled();
    void noServer();
    void whenWrittenFollowsTheWrite();
    void staleSocketIsRefused();
    void daemonClosingWritesNoWarning();

private:
    QLocalSocket* connectClient(LauncherClient& client);
    // Reads what the client wrote, waiting up to timeoutMs for minBytes.
    QByteArray readFromClient(int minBytes, int timeoutMs = 5000);

    QScopedPointer<QLocalServer> server;
    QLocalSocket* daemonEnd = nullptr;
};

void TestLauncherClient::init()
{
    server.reset(new QLocalServer);
    QLocalServer::removeServer(QStringLiteral("KRLauncher"));
    QVERIFY(server->listen(QStringLiteral("KRLauncher")));
    daemonEnd = nullptr;
}

void TestLauncherClient::cleanup()
{
    server.reset();
}

QLocalSocket* TestLauncherClient::connectClient(LauncherClient& client)
{
    Q_UNUSED(client)
    if (!server->waitForNewConnection(5000))
        return nullptr;
    daemonEnd = server->nextPendingConnection();
    return daemonEnd;
}

QByteArray TestLauncherClient::readFromClient(int minBytes, int timeoutMs)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (got.size() < minBytes && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents();
        if (daemonEnd->bytesAvailable() || daemonEnd->waitForReadyRead(20))
            got += daemonEnd->readAll();
    }
    // Anything more that arrives shortly after counts as well.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    got += daemonEnd->readAll();
    return got;
}

void TestLauncherClient::heartbeatIsAnsweredBeforeItIsPassedOn_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("data");
    QTest::newRow("bare heartbeat") << QByteArray("heartbeat") << QByteArray("heartbeat") << "";
    QTest::newRow("heartbeat with data")
        << QByteArray("heartbeat 1 2") << QByteArray("heartbeat 1 2") << "1 2";
}

void TestLauncherClient::heartbeatIsAnsweredBeforeItIsPassedOn()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answer);
    QFETCH(QString, data);
    LauncherClient client(QStringLiteral("KRLauncher"));
    QVERIFY(connectClient(client));
    QByteArray onTheWireWhenSignalled;
    QSignalSpy received(&client, &LauncherClient::messageReceived);
    connect(&client, &LauncherClient::messageReceived, this, [&] {
        // The answer is already written when the message is passed on.
        if (daemonEnd->waitForReadyRead(1000))
            onTheWireWhenSignalled = daemonEnd->readAll();
    });
    daemonEnd->write(sent);
    daemonEnd->flush();
    QVERIFY(received.wait(5000));
    QCOMPARE(received.first().at(0).toString(), QStringLiteral("heartbeat"));
    QCOMPARE(received.first().at(1).toString(), data);
    QCOMPARE(onTheWireWhenSignalled, answer);
    QCOMPARE(readFromClient(1, 300), QByteArray());
}

void TestLauncherClient::otherMessagesAreOnlyPassedOn()
{
    LauncherClient client(QStringLiteral("KRLauncher"));
    QVERIFY(connectClient(client));
    QSignalSpy received(&client, &LauncherClient::messageReceived);
    daemonEnd->write("userLoggedInIs operator1");
    daemonEnd->flush();
    QVERIFY(received.wait(5000));
    QCOMPARE(received.first(),
             (QList<QVariant> { QStringLiteral("userLoggedInIs"), QStringLiteral("operator1") }));
    QCOMPARE(readFromClient(1, 300), QByteArray());
}

void TestLauncherClient::eachSentMessageArrivesAlone()
{
    LauncherClient client(QStringLiteral("KRLauncher"));
    QVERIFY(connectClient(client));
    client.sendMessage(QStringLiteral("appStart /apps/a b/run"));
    QCOMPARE(readFromClient(22), QByteArray("appStart /apps/a b/run"));
    client.sendMessage(QString::fromUtf8("userLogin J\xc3\xbcrgen"));
    QCOMPARE(readFromClient(17), QByteArray("userLogin J\xc3\xbcrgen"));
}

void TestLauncherClient::twoMessagesInOneReadAreBothHandled()
{
    LauncherClient client(QStringLiteral("KRLauncher"));
    QVERIFY(connectClient(client));
    QSignalSpy received(&client, &LauncherClient::messageReceived);
    daemonEnd->write("heartbeat\nuserLoggedInIs x");
    daemonEnd->flush();
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 5000);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("heartbeat"));
    QCOMPARE(received.at(1),
             (QList<QVariant> { QStringLiteral("userLoggedInIs"), QStringLiteral("x") }));
}

void TestLauncherClient::noServer()
{
    server.reset();
    QLocalServer::removeServer(QStringLiteral("KRLauncher"));
    LogCapture log;
    LauncherClient client(QStringLiteral("KRLauncher"));
    QTRY_VERIFY_WITH_TIMEOUT(
        log.contains(QStringLiteral("The server \"KRLauncher\" was not found.")), 5000);
    client.sendMessage(QStringLiteral("appClose")); // lost, and harmless
    QCOMPARE(log.count(QStringLiteral("The server")), 1);
    // Nothing can go out: a caller waiting for the write is not left waiting.
    int calls = 0;
    QObject context;
    client.whenWritten(&context, [&] { ++calls; });
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
}

void TestLauncherClient::whenWrittenFollowsTheWrite()
{
    LauncherClient client(QStringLiteral("KRLauncher"));
    QVERIFY(connectClient(client));
    // More than the socket's kernel buffers take while the daemon does not
    // read: the rest waits in the client until the daemon reads.
    const QByteArray large(8 * 1024 * 1024, 'x');
    client.sendMessage(QString::fromLatin1(large));
    int calls = 0;
    QObject context;
    client.whenWritten(&context, [&] { ++calls; });
    auto gone = std::make_unique<QObject>();
    int callsAfterGone = 0;
    client.whenWritten(gone.get(), [&] { ++callsAfterGone; });
    gone.reset();
    QCOMPARE(calls, 0); // never from inside the call
    QCOMPARE(readFromClient(large.size(), 20000).size(), large.size());
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
    QCOMPARE(callsAfterGone, 0);

    // With nothing waiting, at once after the call.
    client.whenWritten(&context, [&] { ++calls; });
    QCOMPARE(calls, 1);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 2, 5000);
}

void TestLauncherClient::staleSocketIsRefused()
{
    // A socket file left behind by a launcher that died.
    const QString path = server->fullServerName();
    server.reset();
    QFile stale(path);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    LogCapture log;
    LauncherClient client(QStringLiteral("KRLauncher"));
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("KRLauncher")) == 1, 5000);
    const QString warning = log.messages(QtWarningMsg).value(0);
    QVERIFY2(warning == QStringLiteral("The connection to the server \"KRLauncher\" was refused.")
                 || warning.startsWith(QStringLiteral("An error occurred:")),
             qPrintable(warning));
}

void TestLauncherClient::daemonClosingWritesNoWarning()
{
    LogCapture log;
    LauncherClient client(QStringLiteral("KRLauncher"));
    QVERIFY(connectClient(client));
    QLocalSocket* clientSocket = client.findChild<QLocalSocket*>();
    daemonEnd->disconnectFromServer();
    QTRY_COMPARE_WITH_TIMEOUT(clientSocket->state(), QLocalSocket::UnconnectedState, 5000);
    QVERIFY(log.messages(QtWarningMsg).isEmpty());
}

ORVANE_TEST_MAIN(TestLauncherClient)
#include "tst_launcherclient.moc"
