#include "launcherrig.h"
#include "testmain.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

// The real launcher program coming up and going down: the dashboard started
// from its own directory, the two fatal ends, ZKDEBUG as the program reads
// it, the four stop signals, and a killed launcher taking its child along.
class TestKRLauncherStartup : public QObject
{
    Q_OBJECT
private slots:
    void startsTheDashboardFromItsOwnDirectory();
    void missingDashboardIsFatal_data();
    void missingDashboardIsFatal();
    void cannotListenIsFatal();
    void socketIsForItsUserOnly();
    void zkDebugLevels_data();
    void zkDebugLevels();
    void stopSignalsEndAfterTheChild_data();
    void stopSignalsEndAfterTheChild();
    void killedLauncherTakesItsChildAlong();
};

namespace {
const QString Hyphens = QString(55, QLatin1Char('-'));
const QString ChildMessagePattern = QStringLiteral("[%{time hh:mm:ss.zzz}] - %{message}");
const QString InfoTime = QStringLiteral("^\\d\\d-\\d\\d-\\d\\d/\\d\\d:\\d\\d:\\d\\d ");
} // namespace

void TestKRLauncherStartup::startsTheDashboardFromItsOwnDirectory()
{
    LauncherRig rig(QStringLiteral("startup"));
    QVERIFY(rig.installDashboard({ QStringLiteral("out dashboard on standard output"),
                                   QStringLiteral("err dashboard on standard error"),
                                   QStringLiteral("idle") }));
    QVERIFY(rig.start());
    QVERIFY(rig.waitForStarts(rig.dashboardDir(), 1));
    QVERIFY(rig.waitForOutput(QStringLiteral("dashboard on standard output\n")));
    QVERIFY(rig.waitForLog(QStringLiteral("dashboard on standard error")));

    const LauncherRig::Start start = rig.starts(rig.dashboardDir()).first();
    QCOMPARE(start.parentPid, rig.launcherPid());
    QCOMPARE(start.workingDirectory, QFileInfo(rig.dashboardDir()).canonicalFilePath());
    QCOMPARE(start.argv0, QStringLiteral("./kr_dashboard_gui"));
    QCOMPARE(start.messagePattern, ChildMessagePattern);

    const QStringList lines = rig.logLines();
    const int hyphens = lines.indexOf(QRegularExpression(InfoTime + '"' + Hyphens + "\"$"));
    QVERIFY2(hyphens >= 0, qPrintable(rig.errorText()));
    QVERIFY(lines.value(hyphens + 1)
                .contains(QRegularExpression(InfoTime + "\"applicationDir \""
                                             + QRegularExpression::escape(rig.dashboardDir())
                                             + "\"\"$")));
    QVERIFY(lines.value(hyphens + 2)
                .contains(QRegularExpression(InfoTime + "\"Launching \"kr_dashboard_gui\"\"$")));
    QCOMPARE(rig.count(QStringLiteral("Found dashboard application:  \"") + rig.dashboardPath()
                       + QStringLiteral("\"")),
             1);
}

void TestKRLauncherStartup::missingDashboardIsFatal_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("no dashboard") << "missing";
    QTest::newRow("dashboard not executable") << "not executable";
    QTest::newRow("launcher not under Applications") << "elsewhere";
}

void TestKRLauncherStartup::missingDashboardIsFatal()
{
    QFETCH(QString, how);
    LauncherRig rig(QStringLiteral("nodashboard-") + how,
                    how == QLatin1String("elsewhere") ? QStringLiteral("Apps")
                                                      : QStringLiteral("Applications"));
    if (how != QLatin1String("missing"))
        QVERIFY(rig.installDashboard());
    if (how == QLatin1String("not executable"))
        QVERIFY(QFile::setPermissions(rig.dashboardPath(), QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(rig.start());
    QVERIFY(rig.waitForExit());
    QVERIFY(rig.crashed());
    QVERIFY2(rig.hasLine(QRegularExpression(
                 "^KRLauncher Fatal( \\(.*\\))?: \"Can't find the dashboard application. Please "
                 "install it in the Applications directory.\"$")),
             qPrintable(rig.errorText()));
    QCOMPARE(rig.count(QStringLiteral("Launching")), 0);
    QVERIFY(rig.starts(rig.dashboardDir()).isEmpty());
}

void TestKRLauncherStartup::cannotListenIsFatal()
{
    LauncherRig rig(QStringLiteral("nolisten"));
    QVERIFY(rig.installDashboard());
    // A socket path longer than a local socket's address can hold. (A TMPDIR
    // that does not exist would make Qt fall back to the root directory.)
    const QString longDir = rig.root() + QLatin1Char('/') + QString(120, QLatin1Char('d'));
    QVERIFY(QDir().mkpath(longDir));
    rig.environment.insert(QStringLiteral("TMPDIR"), longDir);
    QVERIFY(rig.start());
    QVERIFY(rig.waitForExit());
    QVERIFY(rig.crashed());
    QVERIFY2(rig.hasLine(QRegularExpression(
                 InfoTime + "\"Unable to start server  \"KRLauncher\" , error: \".+\"\"$")),
             qPrintable(rig.errorText()));
    QVERIFY(rig.hasLine(
        QRegularExpression("^KRLauncher Fatal( \\(.*\\))?: \"Unable to start server\"$")));
    QCOMPARE(rig.count(QStringLiteral("Launching")), 0);
    QVERIFY(rig.starts(rig.dashboardDir()).isEmpty());
}

void TestKRLauncherStartup::socketIsForItsUserOnly()
{
    LauncherRig rig(QStringLiteral("socket"));
    QVERIFY(rig.installDashboard());
    QVERIFY(rig.start());
    QVERIFY(rig.waitForStarts(rig.dashboardDir(), 1));
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(rig.socketPath()).constData(), &info), 0);
    QVERIFY(S_ISSOCK(info.st_mode));
    QCOMPARE(info.st_mode & (S_IRWXG | S_IRWXO), mode_t(0));
    QVERIFY(rig.connectClient());
}

void TestKRLauncherStartup::zkDebugLevels_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("debugShown");
    QTest::addColumn<bool>("infoShown");

    QTest::newRow("unset") << false << QString() << false << true;
    QTest::newRow("empty") << true << QString() << true << true;
    QTest::newRow("the program's name") << true << QStringLiteral("KRLauncher") << true << true;
    QTest::newRow("1") << true << QStringLiteral("1") << false << false;
    QTest::newRow("not a number") << true << QStringLiteral("lots") << false << true;
}

void TestKRLauncherStartup::zkDebugLevels()
{
    QFETCH(bool, set);
    QFETCH(QString, value);
    QFETCH(bool, debugShown);
    QFETCH(bool, infoShown);
    LauncherRig rig(QStringLiteral("zkdebug-") + QTest::currentDataTag());
    if (set)
        rig.environment.insert(QStringLiteral("ZKDEBUG"), value);
    else
        rig.environment.remove(QStringLiteral("ZKDEBUG"));
    QVERIFY(rig.installDashboard({ QStringLiteral("err dashboard up"), QStringLiteral("idle") }));
    QVERIFY(rig.start());
    // The dashboard's line follows the launcher's own start-up lines on the
    // same pipe.
    QVERIFY(rig.waitForLog(QStringLiteral("dashboard up")));
    QCOMPARE(rig.count(QStringLiteral("Found dashboard application:")) == 1, debugShown);
    QCOMPARE(rig.count(QStringLiteral("\"Launching \"kr_dashboard_gui\"\"")) == 1, infoShown);
}

void TestKRLauncherStartup::stopSignalsEndAfterTheChild_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGQUIT") << int(SIGQUIT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestKRLauncherStartup::stopSignalsEndAfterTheChild()
{
    QFETCH(int, signalNumber);
    LauncherRig rig(QStringLiteral("signal-") + QTest::currentDataTag());
    QVERIFY(rig.installDashboard({ QStringLiteral("connect"), QStringLiteral("idle") }));
    QVERIFY(rig.start());
    QVERIFY(rig.waitForStarts(rig.dashboardDir(), 1));
    const qint64 child = rig.starts(rig.dashboardDir()).first().pid;

    rig.signalLauncher(signalNumber);
    QVERIFY(rig.waitForExit());
    QVERIFY2(!rig.crashed(), qPrintable(rig.errorText()));
    QCOMPARE(rig.exitCode(), 0);
    // The launcher ended only after its child had ended and been reaped.
    QVERIFY(LauncherRig::processGone(child));
    QCOMPARE(rig.count(QStringLiteral("\"KRLauncherServer cleanup received\"")), 1);
    QCOMPARE(rig.count(QStringLiteral("\"Sending SIGTERM\"")), 1);
    QCOMPARE(rig.count(QStringLiteral("not terminating properly")), 0);
    // Nothing started after the stop.
    QCOMPARE(rig.starts(rig.dashboardDir()).size(), 1);
}

void TestKRLauncherStartup::killedLauncherTakesItsChildAlong()
{
    LauncherRig rig(QStringLiteral("sigkill"));
    QVERIFY(rig.installDashboard({ QStringLiteral("idle") }));
    QVERIFY(rig.start());
    QVERIFY(rig.waitForStarts(rig.dashboardDir(), 1));
    const qint64 child = rig.starts(rig.dashboardDir()).first().pid;
    rig.signalLauncher(SIGKILL);
    QVERIFY(rig.waitForExit());
    QVERIFY(LauncherRig::waitForProcessGone(child));
}

ORVANE_TEST_MAIN(TestKRLauncherStartup)
#include "tst_krlauncher_startup.moc"
