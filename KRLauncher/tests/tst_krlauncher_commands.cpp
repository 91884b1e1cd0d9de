#include "launcherrig.h"
#include "testenv.h"
#include "testmain.h"

#include <QtTest>

// The launcher protocol against the real launcher: every command, several
// messages in one write, a second client taking over, and each way a child
// ends followed by exactly one start of the dashboard.
class TestKRLauncherCommands : public QObject
{
    Q_OBJECT
private slots:
    void currentUser();
    void heartbeatAnswerIsTimed();
    void unrecognizedMessages_data();
    void unrecognizedMessages();
    void everyBufferedTextIsHandled_data();
    void everyBufferedTextIsHandled();
    void secondClientTakesOver();
    void appStartReplacesTheDashboard();
    void appCloseBringsTheDashboardBack();
    void childEndStartsTheDashboardOnce_data();
    void childEndStartsTheDashboardOnce();
};

namespace {
const QString DashboardLaunch = QStringLiteral("\"Launching \"kr_dashboard_gui\"\"");

// Sets the rig up with an idle dashboard and waits for its start.
bool startWithDashboard(LauncherRig& rig)
{
    return rig.installDashboard() && rig.start() && rig.waitForStarts(rig.dashboardDir(), 1);
}
} // namespace

void TestKRLauncherCommands::currentUser()
{
    LauncherRig rig(QStringLiteral("user"));
    QVERIFY(startWithDashboard(rig));
    QLocalSocket* client = rig.connectClient();
    QVERIFY(client);

    QCOMPARE(rig.roundTrip(client), QByteArray("userLoggedInIs"));
    QVERIFY(rig.send(client, "userLogin ann"));
    QCOMPARE(rig.roundTrip(client), QByteArray("userLoggedInIs ann"));
    QVERIFY(rig.send(client, "userLogOut someone else"));
    QCOMPARE(rig.roundTrip(client), QByteArray("userLoggedInIs"));
    QVERIFY(rig.send(client, "userLogin Ann  Marie"));
    QCOMPARE(rig.roundTrip(client), QByteArray("userLoggedInIs Ann  Marie"));
    QVERIFY(rig.waitForLog(QStringLiteral("\"Message read: \"userLogin Ann  Marie\"\"")));
    // Nothing of this touched the dashboard.
    QCOMPARE(rig.starts(rig.dashboardDir()).size(), 1);
    QCOMPARE(rig.count(QStringLiteral("Stopping")), 0);
}

void TestKRLauncherCommands::heartbeatAnswerIsTimed()
{
    LauncherRig rig(QStringLiteral("heartbeat-answer"));
    QVERIFY(startWithDashboard(rig));
    QLocalSocket* client = rig.connectClient();
    QVERIFY(rig.send(client, "heartbeat"));
    QVERIFY(rig.waitForLog(QStringLiteral("\"Heartbeat response time is: ")));
    QVERIFY(rig.hasLine(
        QRegularExpression(QStringLiteral(":\"Heartbeat response time is: \\d+ milliseconds\"$"))));
}

void TestKRLauncherCommands::unrecognizedMessages_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("logged");
    QTest::newRow("appStartFailed") << QByteArray("appStartFailed") << "\"appStartFailed\"";
    QTest::newRow("appCloseAll") << QByteArray("appCloseAll") << "\"appCloseAll\"";
    QTest::newRow("notify with data") << QByteArray("notify x") << "\"notify x\"";
    QTest::newRow("wrong case") << QByteArray("AppClose") << "\"AppClose\"";
    QTest::newRow("unknown word") << QByteArray("reboot now") << "\"reboot now\"";
    QTest::newRow("only whitespace") << QByteArray(" \t ") << "\"\"";
}

void TestKRLauncherCommands::unrecognizedMessages()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, logged);
    LauncherRig rig(QStringLiteral("unrecognized-") + QTest::currentDataTag());
    QVERIFY(startWithDashboard(rig));
    QLocalSocket* client = rig.connectClient();
    QVERIFY(rig.send(client, text));
    QVERIFY(rig.waitForLog(QStringLiteral("\"Unrecognized message read: ") + logged + '"'));
    QCOMPARE(rig.roundTrip(client), QByteArray("userLoggedInIs"));
    QCOMPARE(rig.starts(rig.dashboardDir()).size(), 1);
    QCOMPARE(rig.count(QStringLiteral("Stopping")), 0);
}

void TestKRLauncherCommands::everyBufferedTextIsHandled_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("two lines in one write")
        << QByteArray("userLogin ann\nuserGetCurrent") << QByteArray("userLoggedInIs ann");
    QTest::newRow("three lines, the last ended too")
        << QByteArray("userLogin ann\nuserLogOut ann\nuserGetCurrent\n")
        << QByteArray("userLoggedInIs");
    QTest::newRow("text after a NUL is dropped")
        << QByteArray("userLogin bob") + '\0' + QByteArray("appClose\nuserGetCurrent")
        << QByteArray("userLoggedInIs bob");
    QTest::newRow("UTF-8 data") << QByteArray("userLogin J\xc3\xb6rg\nuserGetCurrent")
                                << QByteArray("userLoggedInIs J\xc3\xb6rg");
}

void TestKRLauncherCommands::everyBufferedTextIsHandled()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, answer);
    LauncherRig rig(QStringLiteral("buffered-") + QTest::currentDataTag());
    QVERIFY(startWithDashboard(rig));
    QLocalSocket* client = rig.connectClient();
    QVERIFY(rig.send(client, text));
    QCOMPARE(rig.receive(client), answer);
    QCOMPARE(rig.count(QStringLiteral("Stopping")), 0);
}

void TestKRLauncherCommands::secondClientTakesOver()
{
    LauncherRig rig(QStringLiteral("takeover"));
    QVERIFY(startWithDashboard(rig));
    QLocalSocket* first = rig.connectClient();
    QVERIFY(first);
    QVERIFY(rig.send(first, "userLogin ann"));
    QCOMPARE(rig.roundTrip(first), QByteArray("userLoggedInIs ann"));

    QLocalSocket* second = rig.connectClient();
    QVERIFY(second);
    QTRY_COMPARE_WITH_TIMEOUT(first->state(), QLocalSocket::UnconnectedState, LauncherRig::WaitMs);
    // The user survives the change of connection.
    QCOMPARE(rig.roundTrip(second), QByteArray("userLoggedInIs ann"));
}

void TestKRLauncherCommands::appStartReplacesTheDashboard()
{
    LauncherRig rig(QStringLiteral("appstart"));
    // The application stays off the socket: a client of its own would take
    // over from the one that asks below, whichever connects last.
    const QString app
        = rig.installApplication(QStringLiteral("plainapp"), { QStringLiteral("idle") });
    QVERIFY(startWithDashboard(rig));
    const qint64 dashboard = rig.starts(rig.dashboardDir()).first().pid;
    QLocalSocket* client = rig.connectClient();
    QVERIFY(rig.send(client, "userLogin ann"));
    // Each message goes alone, as the library's client sends them.
    QCOMPARE(rig.roundTrip(client), QByteArray("userLoggedInIs ann"));
    QVERIFY(rig.send(client, "appStart " + app.toUtf8()));

    const QString appDir = QFileInfo(app).absolutePath();
    QVERIFY(rig.waitForStarts(appDir, 1));
    const LauncherRig::Start start = rig.starts(appDir).first();
    QCOMPARE(start.argv0, QStringLiteral("./plainapp"));
    QCOMPARE(start.workingDirectory, QFileInfo(appDir).canonicalFilePath());
    QCOMPARE(start.parentPid, rig.launcherPid());
    // The dashboard was stopped and reaped first, and its connection closed.
    QVERIFY(LauncherRig::processGone(dashboard));
    QCOMPARE(rig.count(QStringLiteral("\"Stopping \"kr_dashboard_gui\"\"")), 1);
    QCOMPARE(rig.count(QStringLiteral("\"Sending SIGTERM\"")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QLocalSocket::UnconnectedState, LauncherRig::WaitMs);
    QVERIFY(rig.waitForLog(QStringLiteral("\"Launching \"plainapp\"\"")));
    QCOMPARE(rig.starts(rig.dashboardDir()).size(), 1);

    // The user is still known to whoever asks next.
    QLocalSocket* next = rig.connectClient();
    QCOMPARE(rig.roundTrip(next), QByteArray("userLoggedInIs ann"));
}

void TestKRLauncherCommands::appCloseBringsTheDashboardBack()
{
    LauncherRig rig(QStringLiteral("appclose"));
    const QString app
        = rig.installApplication(QStringLiteral("plainapp"), { QStringLiteral("idle") });
    QVERIFY(startWithDashboard(rig));
    QVERIFY(rig.send(rig.connectClient(), "appStart " + app.toUtf8()));
    const QString appDir = QFileInfo(app).absolutePath();
    QVERIFY(rig.waitForStarts(appDir, 1));
    const qint64 appPid = rig.starts(appDir).first().pid;

    QVERIFY(rig.send(rig.connectClient(), "appClose"));
    QVERIFY(rig.waitForStarts(rig.dashboardDir(), 2));
    QVERIFY(LauncherRig::processGone(appPid));
    QCOMPARE(rig.count(QStringLiteral("\"Stopping \"plainapp\"\"")), 1);
    QCOMPARE(rig.starts(appDir).size(), 1);
}

void TestKRLauncherCommands::childEndStartsTheDashboardOnce_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("logged");

    QTest::newRow("exit code 3") << QStringList { QStringLiteral("exit 3") }
                                 << "\"\"plainapp\"  Exited with exit code:  3\"";
    QTest::newRow("exit code 0") << QStringList { QStringLiteral("exit 0") }
                                 << "\"\"plainapp\"  Exited normally\"";
    QTest::newRow("crash") << QStringList { QStringLiteral("crash") }
                           << "\"\"plainapp\"  Failed with error:  QProcess::Crashed\"";
    QTest::newRow("failed start")
        << QStringList() << "\"\"plainapp\"  Failed with error:  QProcess::FailedToStart\"";
}

void TestKRLauncherCommands::childEndStartsTheDashboardOnce()
{
    QFETCH(QStringList, actions);
    QFETCH(QString, logged);
    LauncherRig rig(QStringLiteral("end-") + QTest::currentDataTag());
    QString app;
    if (actions.isEmpty()) {
        // Executable, but the kernel cannot run it: its interpreter is missing.
        app = rig.applicationsDir() + QStringLiteral("/plainapp/plainapp");
        QVERIFY(TestEnv::writeFile(app, "#!/no/such/interpreter\n"));
        QVERIFY(QFile::setPermissions(app, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    } else {
        app = rig.installApplication(QStringLiteral("plainapp"), actions);
    }
    QVERIFY(startWithDashboard(rig));
    QVERIFY(rig.send(rig.connectClient(), "appStart " + app.toUtf8()));

    QVERIFY(rig.waitForLog(logged));
    QVERIFY(rig.waitForStarts(rig.dashboardDir(), 2));
    // Everything the launcher did about the end came before it answers this.
    QCOMPARE(rig.roundTrip(rig.connectClient()), QByteArray("userLoggedInIs"));
    QCOMPARE(rig.count(DashboardLaunch), 2);
    QCOMPARE(rig.starts(rig.dashboardDir()).size(), 2);
    QCOMPARE(rig.count(QStringLiteral("\"Launching \"plainapp\"\"")), 1);
    if (!actions.isEmpty())
        QVERIFY(LauncherRig::processGone(rig.starts(QFileInfo(app).absolutePath()).first().pid));
    QCOMPARE(rig.count(QStringLiteral("\"Sending SIGTERM\"")), 1); // the dashboard's only
}

ORVANE_TEST_MAIN(TestKRLauncherCommands)
#include "tst_krlauncher_commands.moc"
