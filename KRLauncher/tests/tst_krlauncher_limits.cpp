#include "launcherrig.h"
#include "testenv.h"
#include "testmain.h"

#include <QtTest>

// What one client may cost the launcher: a user name is capped, and a client
// that asks without reading the answers is disconnected once its unread
// replies pass the bound, so the launcher's memory stays flat.
class TestKRLauncherLimits : public QObject
{
    Q_OBJECT
private slots:
    void userNameIsCapped_data();
    void userNameIsCapped();
    void aClientThatDoesNotReadCannotGrowTheLauncher_data();
    void aClientThatDoesNotReadCannotGrowTheLauncher();
};

namespace {
// The launcher's bounds, as the protocol's peers meet them.
constexpr int MaxUserNameBytes = 256;
constexpr int UnreadRequests = 40000;
constexpr qint64 FlatGrowthKiB = 16 * 1024;

bool startWithDashboard(LauncherRig& rig)
{
    return rig.installDashboard() && rig.start() && rig.waitForStarts(rig.dashboardDir(), 1);
}

// Writes everything, serving the event loop while the launcher takes it.
bool writeAll(QLocalSocket* socket, const QByteArray& bytes)
{
    if (socket->write(bytes) != bytes.size())
        return false;
    return QTest::qWaitFor(
        [socket] {
            socket->flush();
            return socket->bytesToWrite() == 0 || socket->state() != QLocalSocket::ConnectedState;
        },
        LauncherRig::WaitMs);
}
} // namespace

void TestKRLauncherLimits::userNameIsCapped_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("kept");
    QTest::newRow("at the cap") << MaxUserNameBytes << true;
    QTest::newRow("one byte over") << MaxUserNameBytes + 1 << false;
    QTest::newRow("two-byte characters over the cap") << MaxUserNameBytes + 2 << false;
}

void TestKRLauncherLimits::userNameIsCapped()
{
    QFETCH(int, bytes);
    QFETCH(bool, kept);
    LauncherRig rig(QStringLiteral("user-cap-") + QTest::currentDataTag());
    QVERIFY(startWithDashboard(rig));
    QLocalSocket* client = rig.connectClient();
    QVERIFY(rig.send(client, "userLogin ann"));
    const QByteArray name
        = QTest::currentDataTag() == QByteArray("two-byte characters over the cap")
        ? QString(bytes / 2, QChar(0xf6)).toUtf8()
        : QByteArray(bytes, 'u');
    QCOMPARE(name.size(), bytes);
    QVERIFY(rig.send(client, "userLogin " + name));
    QCOMPARE(rig.roundTrip(client), "userLoggedInIs " + (kept ? name : QByteArray("ann")));
    QCOMPARE(rig.count(QStringLiteral("\"User name of %1 bytes refused, at most %2\"")
                           .arg(bytes)
                           .arg(MaxUserNameBytes)),
             kept ? 0 : 1);
}

void TestKRLauncherLimits::aClientThatDoesNotReadCannotGrowTheLauncher_data()
{
    QTest::addColumn<int>("nameBytes");
    QTest::addColumn<bool>("disconnected");
    // The name is refused: the short answers stay within what the kernel holds.
    QTest::newRow("1 MiB user name") << 1024 * 1024 << false;
    // Answers of 271 bytes pass the launcher's bound on unsent replies.
    QTest::newRow("user name at the cap") << MaxUserNameBytes << true;
}

void TestKRLauncherLimits::aClientThatDoesNotReadCannotGrowTheLauncher()
{
    QFETCH(int, nameBytes);
    QFETCH(bool, disconnected);
    LauncherRig rig(QStringLiteral("unread-") + QTest::currentDataTag());
    // Freed blocks that AddressSanitizer holds back would count as resident.
    rig.environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           rig.environment.value(QStringLiteral("ASAN_OPTIONS"))
                               + QStringLiteral(":quarantine_size_mb=1"));
    QVERIFY(startWithDashboard(rig));
    QLocalSocket* client = rig.connectClient();
    QVERIFY(client);
    QVERIFY(rig.send(client, "heartbeat"));
    const qint64 before = TestEnv::residentKiB(rig.launcherPid());
    QVERIFY(before > 0);

    QVERIFY(writeAll(client, "userLogin " + QByteArray(nameBytes, 'u') + '\n'));
    QByteArray asks;
    for (int i = 0; i < UnreadRequests; ++i)
        asks += "userGetCurrent\n";
    QVERIFY(writeAll(client, asks));
    // A line of its own after all the rest: once the launcher has read it, it
    // has read everything before. A client already dropped sends nothing.
    (void)writeAll(client, "userLogin done\n");
    const QString lastRead = QStringLiteral("\"Message read: \"userLogin done\"\"");
    QVERIFY(QTest::qWaitFor(
        [&] {
            return client->state() == QLocalSocket::UnconnectedState || rig.count(lastRead) > 0;
        },
        LauncherRig::WaitMs));
    // The client reads nothing: past the bound the launcher gives up on it.
    QCOMPARE(client->state() == QLocalSocket::UnconnectedState, disconnected);
    const QString dropped = QStringLiteral("bytes unread, more than 65536");
    if (disconnected)
        QVERIFY(rig.waitForLog(dropped));
    else
        QCOMPARE(rig.count(dropped), 0);
    const qint64 after = TestEnv::residentKiB(rig.launcherPid());
    qInfo("the launcher's resident memory: %lld KiB before, %lld KiB after", before, after);
    QVERIFY2(after - before < FlatGrowthKiB,
             qPrintable(QStringLiteral("from %1 KiB to %2 KiB").arg(before).arg(after)));

    // The launcher serves the next client as before.
    QLocalSocket* next = rig.connectClient();
    const QByteArray answer = rig.roundTrip(next);
    QVERIFY(answer.startsWith("userLoggedInIs"));
    QVERIFY(answer.size() <= QByteArray("userLoggedInIs ").size() + MaxUserNameBytes);
    QCOMPARE(rig.starts(rig.dashboardDir()).size(), 1);
}

ORVANE_TEST_MAIN(TestKRLauncherLimits)
#include "tst_krlauncher_limits.moc"
