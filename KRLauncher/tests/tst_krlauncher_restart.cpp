#include "launcherrig.h"
#include "testmain.h"

#include <QtTest>

#include <csignal>

// A dashboard that ends at once is started again after growing pauses, not
// in a loop; a request or a quit signal cuts a pause short.
class TestKRLauncherRestart : public QObject
{
    Q_OBJECT
private slots:
    void pausesGrow();
    void appStartCutsThePauseShort();
    void quitDuringThePauseStartsNothing();
};

namespace {
QString pauseLine(int ms)
{
    return QStringLiteral("\"Starting \"kr_dashboard_gui\" again in %1 milliseconds\"").arg(ms);
}
constexpr int PauseWaitMs = 4000 + LauncherRig::WaitMs;
} // namespace

void TestKRLauncherRestart::pausesGrow()
{
    LauncherRig rig(QStringLiteral("pauses"));
    QVERIFY(rig.installDashboard({ QStringLiteral("exit 1") }));
    QVERIFY(rig.start());
    QVERIFY(rig.waitForLog(pauseLine(4000), 1, PauseWaitMs));
    QCOMPARE(rig.count(pauseLine(1000)), 1);
    QCOMPARE(rig.count(pauseLine(2000)), 1);
    const QVector<LauncherRig::Start> starts = rig.starts(rig.dashboardDir());
    QCOMPARE(starts.size(), 3);
    // Timers never fire early: each start waited at least its pause.
    QVERIFY(starts.at(1).monotonicMs - starts.at(0).monotonicMs >= 1000);
    QVERIFY(starts.at(2).monotonicMs - starts.at(1).monotonicMs >= 2000);
    // Each end was reaped.
    for (const LauncherRig::Start& start : starts)
        QVERIFY(LauncherRig::waitForProcessGone(start.pid));
}

void TestKRLauncherRestart::appStartCutsThePauseShort()
{
    LauncherRig rig(QStringLiteral("cut-short"));
    QVERIFY(rig.installDashboard({ QStringLiteral("exit 1") }));
    const QString app
        = rig.installApplication(QStringLiteral("plainapp"), { QStringLiteral("idle") });
    QVERIFY(rig.start());
    QVERIFY(rig.waitForLog(pauseLine(2000), 1, PauseWaitMs));
    const int dashboardStarts = rig.starts(rig.dashboardDir()).size();
    QVERIFY(rig.send(rig.connectClient(), "appStart " + app.toUtf8()));
    QVERIFY(rig.waitForStarts(rig.applicationsDir() + QStringLiteral("/plainapp"), 1));
    // The application runs in the dashboard's stead; the pending restart is gone.
    QCOMPARE(rig.starts(rig.dashboardDir()).size(), dashboardStarts);
    rig.signalLauncher(SIGTERM);
    QVERIFY(rig.waitForExit());
    QCOMPARE(rig.exitCode(), 0);
    QCOMPARE(rig.starts(rig.dashboardDir()).size(), dashboardStarts);
    QCOMPARE(rig.count(QStringLiteral("\"Stopping \"plainapp\"\"")), 1);
}

void TestKRLauncherRestart::quitDuringThePauseStartsNothing()
{
    LauncherRig rig(QStringLiteral("quit-in-pause"));
    QVERIFY(rig.installDashboard({ QStringLiteral("exit 1") }));
    QVERIFY(rig.start());
    QVERIFY(rig.waitForLog(pauseLine(2000), 1, PauseWaitMs));
    const int dashboardStarts = rig.starts(rig.dashboardDir()).size();
    rig.signalLauncher(SIGTERM);
    QVERIFY(rig.waitForExit());
    QVERIFY(!rig.crashed());
    QCOMPARE(rig.exitCode(), 0);
    QCOMPARE(rig.starts(rig.dashboardDir()).size(), dashboardStarts);
}

ORVANE_TEST_MAIN(TestKRLauncherRestart)
#include "tst_krlauncher_restart.moc"
