#include "launcherrig.h"
#include "testenv.h"
#include "testmain.h"

#include <QtTest>

// Which programs "appStart" runs: only a regular file inside the launcher's
// "Applications" tree (links and ".." resolved), executable by its owner, and
// not the launcher itself. Anything else is refused with a warning and the
// dashboard comes back.
class TestKRLauncherAppStart : public QObject
{
    Q_OBJECT
private slots:
    void refused_data();
    void refused();
    void accepted_data();
    void accepted();

private:
    // Lays out the programs every row may name, starts the launcher and
    // waits for its dashboard.
    static bool startLaidOut(LauncherRig& rig);
};

namespace {
const QString Outside = QStringLiteral("/outside/prog");
const QString DashboardLaunch = QStringLiteral("\"Launching \"kr_dashboard_gui\"\"");
} // namespace

bool TestKRLauncherAppStart::startLaidOut(LauncherRig& rig)
{
    const QString apps = rig.applicationsDir();
    return rig.installDashboard() && rig.copyLauncher()
        && !rig.installApplication(QStringLiteral("plainapp"), { QStringLiteral("idle") }).isEmpty()
        && !rig.installApplication(QStringLiteral("shut"), { QStringLiteral("idle") }).isEmpty()
        && QFile::setPermissions(apps + QStringLiteral("/shut/shut"),
                                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                     | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther)
        && rig.installStandIn(rig.root() + Outside, { QStringLiteral("idle") })
        && QDir().mkpath(apps + QStringLiteral("/linked"))
        && QFile::link(rig.root() + Outside, apps + QStringLiteral("/linked/linked"))
        && QFile::link(apps + QStringLiteral("/plainapp/plainapp"),
                       apps + QStringLiteral("/linked/inside"))
        && rig.start() && rig.waitForStarts(rig.dashboardDir(), 1);
}

void TestKRLauncherAppStart::refused_data()
{
    QTest::addColumn<QString>(
        "path"); // below the rig's root; "Applications" is home/root/Applications
    const QString apps = QStringLiteral("/home/root/Applications");
    QTest::newRow("missing") << apps + "/nosuch/nosuch";
    QTest::newRow("not executable by its owner") << apps + "/shut/shut";
    QTest::newRow("a directory") << apps + "/plainapp";
    QTest::newRow("outside the tree") << Outside;
    QTest::newRow("a link inside pointing outside") << apps + "/linked/linked";
    QTest::newRow("a .. escape") << apps + "/plainapp/../../../../outside/prog";
    QTest::newRow("the launcher itself") << apps + "/KRLauncher/KRLauncher";
    QTest::newRow("no path") << QString();
}

void TestKRLauncherAppStart::refused()
{
    QFETCH(QString, path);
    LauncherRig rig(QStringLiteral("refused-") + QTest::currentDataTag());
    QVERIFY(startLaidOut(rig));
    const QString given = path.isEmpty() ? QString() : rig.root() + path;
    QLocalSocket* client = rig.connectClient();
    QVERIFY(rig.send(client, ("appStart " + given).toUtf8()));

    QVERIFY(rig.waitForLog(QStringLiteral("\"Unable to start App:  \"") + given
                           + QStringLiteral("\" , can't find the application executable\"")));
    QVERIFY(rig.waitForStarts(rig.dashboardDir(), 2));
    QCOMPARE(rig.roundTrip(rig.connectClient()), QByteArray("userLoggedInIs"));
    QCOMPARE(rig.count(QStringLiteral("\"Launching ")), 2);
    QCOMPARE(rig.count(DashboardLaunch), 2);
    QVERIFY(rig.starts(rig.root() + QStringLiteral("/outside")).isEmpty());
    QVERIFY(rig.starts(rig.applicationsDir() + QStringLiteral("/shut")).isEmpty());
}

void TestKRLauncherAppStart::accepted_data()
{
    QTest::addColumn<QString>("path");
    const QString apps = QStringLiteral("/home/root/Applications");
    QTest::newRow("plain path") << apps + "/plainapp/plainapp";
    QTest::newRow("a link inside pointing inside") << apps + "/linked/inside";
    QTest::newRow("a .. that stays inside") << apps + "/shut/../plainapp/plainapp";
}

void TestKRLauncherAppStart::accepted()
{
    QFETCH(QString, path);
    LauncherRig rig(QStringLiteral("accepted-") + QTest::currentDataTag());
    QVERIFY(startLaidOut(rig));
    QVERIFY(rig.send(rig.connectClient(), ("appStart " + rig.root() + path).toUtf8()));

    const QString appDir = rig.applicationsDir() + QStringLiteral("/plainapp");
    QVERIFY(rig.waitForStarts(appDir, 1));
    QCOMPARE(rig.starts(appDir).first().argv0, QStringLiteral("./plainapp"));
    QCOMPARE(rig.count(QStringLiteral("Unable to start App")), 0);
    QCOMPARE(rig.starts(rig.dashboardDir()).size(), 1);
}

ORVANE_TEST_MAIN(TestKRLauncherAppStart)
#include "tst_krlauncher_appstart.moc"
