#include "launcherrig.h"
#include "testmain.h"

#include <QtTest>

#include <csignal>

// A child that ignores SIGTERM, on the real 10 s stop timer: the launcher
// keeps serving while it waits, kills the child with SIGKILL, and only then
// starts the next program or ends.
class TestKRLauncherStop : public QObject
{
    Q_OBJECT
private slots:
    void ignoredSigtermIsFollowedBySigkill();
    void requestDuringStopReplacesTheNextProgram();
    void quitWaitsForTheChild();

private:
    // Starts the launcher and, through "appStart", a child that ignores SIGTERM.
    static bool startStubbornChild(LauncherRig& rig, qint64* pid);
};

namespace {
constexpr int StopWaitMs = 10000 + LauncherRig::WaitMs;
const QString SigkillLine
    = QStringLiteral("\"\"stubborn\" not terminating properly. Sending SIGKILL\"");
} // namespace

bool TestKRLauncherStop::startStubbornChild(LauncherRig& rig, qint64* pid)
{
    const QString app = rig.installApplication(
        QStringLiteral("stubborn"), { QStringLiteral("ignore-term"), QStringLiteral("idle") });
    if (app.isEmpty() || !rig.installDashboard() || !rig.start()
        || !rig.waitForStarts(rig.dashboardDir(), 1))
        return false;
    if (!rig.send(rig.connectClient(), "appStart " + app.toUtf8()))
        return false;
    // The stand-in records its start before it reads its actions: wait for
    // proof that it ignores SIGTERM by then (its "idle" follows at once).
    const QString appDir = rig.applicationsDir() + QStringLiteral("/stubborn");
    if (!rig.waitForStarts(appDir, 1))
        return false;
    *pid = rig.starts(appDir).first().pid;
    return QTest::qWaitFor(
        [pid] {
            QFile status(QStringLiteral("/proc/%1/status").arg(*pid));
            if (!status.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("SigIgn:"))
                    return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1)
                        != 0;
            }
            return false;
        },
        LauncherRig::WaitMs);
}

void TestKRLauncherStop::ignoredSigtermIsFollowedBySigkill()
{
    LauncherRig rig(QStringLiteral("stubborn"));
    qint64 child = 0;
    QVERIFY(startStubbornChild(rig, &child));
    QVERIFY(rig.send(rig.connectClient(), "appClose"));
    QVERIFY(rig.waitForLog(QStringLiteral("\"Sending SIGTERM\""), 2));

    // While the child is given its time, the launcher still serves clients.
    QLocalSocket* other = rig.connectClient();
    QVERIFY(other);
    QCOMPARE(rig.roundTrip(other), QByteArray("userLoggedInIs"));
    QCOMPARE(rig.count(SigkillLine), 0);
    QVERIFY(!LauncherRig::processGone(child));
    QCOMPARE(rig.starts(rig.dashboardDir()).size(), 1);

    QVERIFY(rig.waitForLog(SigkillLine, 1, StopWaitMs));
    QVERIFY(rig.waitForStarts(rig.dashboardDir(), 2));
    QVERIFY(LauncherRig::processGone(child));
    QCOMPARE(rig.count(QStringLiteral("abandoning sinking ship")), 0);
}

void TestKRLauncherStop::requestDuringStopReplacesTheNextProgram()
{
    LauncherRig rig(QStringLiteral("replace-next"));
    const QString next
        = rig.installApplication(QStringLiteral("nextapp"), { QStringLiteral("idle") });
    qint64 child = 0;
    QVERIFY(startStubbornChild(rig, &child));
    QVERIFY(rig.send(rig.connectClient(), "appClose"));
    QVERIFY(rig.waitForLog(QStringLiteral("\"Sending SIGTERM\""), 2));
    // Asked for while the stubborn child is still being stopped: it starts
    // once the stop has ended, in the dashboard's place, and not before.
    QVERIFY(rig.send(rig.connectClient(), "appStart " + next.toUtf8()));
    QCOMPARE(rig.count(SigkillLine), 0);
    QVERIFY(rig.starts(rig.applicationsDir() + QStringLiteral("/nextapp")).isEmpty());

    QVERIFY(rig.waitForStarts(rig.applicationsDir() + QStringLiteral("/nextapp"), 1, StopWaitMs));
    QCOMPARE(rig.count(SigkillLine), 1);
    QVERIFY(LauncherRig::processGone(child));
    QCOMPARE(rig.starts(rig.dashboardDir()).size(), 1);
}

void TestKRLauncherStop::quitWaitsForTheChild()
{
    LauncherRig rig(QStringLiteral("quit-stubborn"));
    qint64 child = 0;
    QVERIFY(startStubbornChild(rig, &child));
    rig.signalLauncher(SIGTERM);
    QVERIFY(rig.waitForLog(QStringLiteral("\"KRLauncherServer cleanup received\"")));
    QVERIFY(rig.waitForExit(StopWaitMs));
    QVERIFY(!rig.crashed());
    QCOMPARE(rig.exitCode(), 0);
    QCOMPARE(rig.count(SigkillLine), 1);
    QVERIFY(LauncherRig::processGone(child));
    // Nothing was started once the quit had begun.
    QCOMPARE(rig.starts(rig.dashboardDir()).size(), 1);
}

ORVANE_TEST_MAIN(TestKRLauncherStop)
#include "tst_krlauncher_stop.moc"
