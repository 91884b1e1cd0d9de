#include "launcherrig.h"
#include "testmain.h"

#include <QtTest>

#include <csignal>
#include <unistd.h>

// A program the launcher starts runs in a process group of its own: what it
// forks ends with it, whether it is stopped, ends by itself, crashes or the
// launcher itself ends.
class TestKRLauncherGroups : public QObject
{
    Q_OBJECT
private slots:
    void nothingOutlivesTheProgram_data();
    void nothingOutlivesTheProgram();
    void theProgramLeadsAGroupOfItsOwn();
};

void TestKRLauncherGroups::nothingOutlivesTheProgram_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("end");
    QTest::newRow("stopped by appClose")
        << QStringList { QStringLiteral("fork"), QStringLiteral("idle") } << "appClose";
    QTest::newRow("stopped, the grandchild ignoring SIGTERM")
        << QStringList { QStringLiteral("fork-stubborn"), QStringLiteral("idle") } << "appClose";
    QTest::newRow("ends by itself")
        << QStringList { QStringLiteral("fork"), QStringLiteral("exit 0") } << "";
    QTest::newRow("crashes") << QStringList { QStringLiteral("fork-stubborn"),
                                              QStringLiteral("crash") }
                             << "";
    QTest::newRow("the launcher ends")
        << QStringList { QStringLiteral("fork-stubborn"), QStringLiteral("idle") } << "SIGTERM";
}

void TestKRLauncherGroups::nothingOutlivesTheProgram()
{
    QFETCH(QStringList, actions);
    QFETCH(QString, end);
    LauncherRig rig(QStringLiteral("group-") + QTest::currentDataTag());
    const QString app = rig.installApplication(QStringLiteral("forker"), actions);
    QVERIFY(!app.isEmpty());
    QVERIFY(rig.installDashboard());
    QVERIFY(rig.start());
    QVERIFY(rig.waitForStarts(rig.dashboardDir(), 1));
    QVERIFY(rig.send(rig.connectClient(), "appStart " + app.toUtf8()));
    const QString appDir = QFileInfo(app).absolutePath();
    QVERIFY(QTest::qWaitFor([&] { return rig.grandchildren(appDir).size() == 1; },
                            LauncherRig::WaitMs));
    const qint64 grandchild = rig.grandchildren(appDir).first();
    const qint64 child = rig.starts(appDir).first().pid;

    if (end == QLatin1String("appClose")) {
        QVERIFY(rig.send(rig.connectClient(), "appClose"));
    } else if (end == QLatin1String("SIGTERM")) {
        rig.signalLauncher(SIGTERM);
        QVERIFY(rig.waitForExit());
        QCOMPARE(rig.exitCode(), 0);
    }
    if (end != QLatin1String("SIGTERM"))
        QVERIFY(rig.waitForStarts(rig.dashboardDir(), 2));
    QVERIFY(LauncherRig::waitForProcessGone(child));
    QVERIFY(LauncherRig::waitForProcessGone(grandchild));
    // Killed by the launcher, not by a stop timer of 10 s.
    QVERIFY(rig.waitForLog(QStringLiteral("\"Killed what \"forker\" left running\"")));
    QCOMPARE(rig.count(QStringLiteral("Sending SIGKILL")), 0);
}

void TestKRLauncherGroups::theProgramLeadsAGroupOfItsOwn()
{
    LauncherRig rig(QStringLiteral("group-leader"));
    QVERIFY(rig.installDashboard());
    QVERIFY(rig.start());
    QVERIFY(rig.waitForStarts(rig.dashboardDir(), 1));
    const qint64 dashboard = rig.starts(rig.dashboardDir()).first().pid;
    QCOMPARE(qint64(::getpgid(pid_t(dashboard))), dashboard);
    QCOMPARE(qint64(::getsid(pid_t(dashboard))), dashboard);
    QVERIFY(::getpgid(pid_t(rig.launcherPid())) != pid_t(dashboard));
}

ORVANE_TEST_MAIN(TestKRLauncherGroups)
#include "tst_krlauncher_groups.moc"
