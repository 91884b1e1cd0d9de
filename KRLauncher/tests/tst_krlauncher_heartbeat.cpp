#include "launcherrig.h"
#include "testmain.h"

#include <QtTest>

// The launcher's 10 s heartbeat, on the real timer: it runs from start-up
// whether or not a client is connected.
class TestKRLauncherHeartbeat : public QObject
{
    Q_OBJECT
private slots:
    void withoutClient();
    void withClient();
};

namespace {
// Two heartbeat periods and a generous margin.
constexpr int HeartbeatWaitMs = 2 * 10000 + LauncherRig::WaitMs;
} // namespace

void TestKRLauncherHeartbeat::withoutClient()
{
    LauncherRig rig(QStringLiteral("without-client"));
    QVERIFY(rig.installDashboard());
    QVERIFY(rig.start());
    QVERIFY(rig.waitForStarts(rig.dashboardDir(), 1));

    QVERIFY(rig.waitForLog(QStringLiteral("\"KRLauncherServer; Couldn't send the message: "
                                          "\"heartbeat\" . Local socket not open.\""),
                           1, HeartbeatWaitMs));
    QCOMPARE(rig.count(QStringLiteral("Missing heartbeat reply")), 0);
    QVERIFY(rig.waitForLog(QStringLiteral("\"Missing heartbeat reply from  \"kr_dashboard_gui\"\""),
                           1, HeartbeatWaitMs));
    // The same tick tries to send again right after it logs the missing
    // reply: wait for that line rather than read the log between the two.
    QVERIFY(rig.waitForLog(QStringLiteral("Couldn't send the message:"), 2, LauncherRig::WaitMs));
    // A missing answer is only logged.
    QCOMPARE(rig.starts(rig.dashboardDir()).size(), 1);
    QCOMPARE(rig.count(QStringLiteral("Stopping")), 0);
}

void TestKRLauncherHeartbeat::withClient()
{
    LauncherRig rig(QStringLiteral("with-client"));
    // The dashboard's library client answers the heartbeat.
    QVERIFY(rig.installDashboard({ QStringLiteral("connect"), QStringLiteral("idle") }));
    QVERIFY(rig.start());
    QVERIFY(rig.waitForStarts(rig.dashboardDir(), 1));
    QVERIFY(rig.waitForLog(QStringLiteral("\"Heartbeat response time is: "), 1, HeartbeatWaitMs));
    QVERIFY(rig.hasLine(
        QRegularExpression(QStringLiteral(":\"Heartbeat response time is: \\d+ milliseconds\"$"))));
    QCOMPARE(rig.received(rig.dashboardDir()).value(0), QStringLiteral("heartbeat\t"));
    QCOMPARE(rig.count(QStringLiteral("Couldn't send the message:")), 0);
    QCOMPARE(rig.count(QStringLiteral("Missing heartbeat reply")), 0);
}

ORVANE_TEST_MAIN(TestKRLauncherHeartbeat)
#include "tst_krlauncher_heartbeat.moc"
