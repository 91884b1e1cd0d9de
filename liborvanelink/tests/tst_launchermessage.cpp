#include "launchermessage.h"
#include "logcapture.h"
#include "testmain.h"

#include <QtTest>

class TestLauncherMessage : public QObject
{
    Q_OBJECT
private slots:
    void parsing_data();
    void parsing();
    void check_data();
    void check();
    void formatting_data();
    void formatting();
};

void TestLauncherMessage::parsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("data");
    QTest::newRow("command and path") << "appStart /a/b/app"
                                      << "appStart"
                                      << "/a/b/app";
    QTest::newRow("inner separators kept, outer dropped") << " userLogin  john  doe\n"
                                                          << "userLogin"
                                                          << "john  doe";
    QTest::newRow("tabs and newlines separate") << "userLogin\t\na\tb\r\n"
                                                << "userLogin"
                                                << "a\tb";
    QTest::newRow("heartbeat alone") << "heartbeat"
                                     << "heartbeat"
                                     << "";
    QTest::newRow("heartbeat with blanks around") << " heartbeat "
                                                  << "heartbeat"
                                                  << "";
    QTest::newRow("heartbeat with newline") << "heartbeat\n"
                                            << "heartbeat"
                                            << "";
    QTest::newRow("command with trailing blank only") << "userLogOut "
                                                      << "userLogOut"
                                                      << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("whitespace only") << " \t\n "
                                     << ""
                                     << "";
    QTest::newRow("path with a blank") << "appStart /apps/my app/run"
                                       << "appStart"
                                       << "/apps/my app/run";
    QTest::newRow("UTF-8 data") << QString::fromUtf8("userLogin J\xc3\xbcrgen") << "userLogin"
                                << QString::fromUtf8("J\xc3\xbcrgen");
}

void TestLauncherMessage::parsing()
{
    QFETCH(QString, text);
    QFETCH(QString, command);
    QFETCH(QString, data);
    LauncherMessage message(text);
    QCOMPARE(message.getCommand(), command);
    QCOMPARE(message.getData(), data);
}

void TestLauncherMessage::check_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("warning");
    const QString none;
    for (const QString& word : LauncherMessage::validCommands)
        QTest::newRow(qPrintable(word)) << word << true << none;
    QTest::newRow("heartbeat with blanks") << " heartbeat " << true << none;
    QTest::newRow("case matters") << "HeartBeat" << false
                                  << "launchermessage: No valid commands found!";
    QTest::newRow("prefix is not a command")
        << "appStar x" << false << "launchermessage: No valid commands found!";
    QTest::newRow("empty") << "" << false << "launchermessage: Command is missing!";
    QTest::newRow("whitespace") << "\n" << false << "launchermessage: Command is missing!";
}

void TestLauncherMessage::check()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, warning);
    LogCapture log;
    LauncherMessage message(text);
    QCOMPARE(message.hasValidCommand(), valid);
    QCOMPARE(log.messages(QtWarningMsg),
             warning.isEmpty() ? QStringList() : QStringList { warning });
}

void TestLauncherMessage::formatting_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("dataBack"); // after parsing the text at the other end
    QTest::newRow("no data, no trailing blank") << "userLoggedInIs"
                                                << ""
                                                << "userLoggedInIs"
                                                << "";
    QTest::newRow("path with a blank") << "appStart"
                                       << "/apps/my app/run"
                                       << "appStart /apps/my app/run"
                                       << "/apps/my app/run";
    QTest::newRow("outer whitespace of data is lost") << "userLogin"
                                                      << " a b "
                                                      << "userLogin  a b "
                                                      << "a b";
    QTest::newRow("whitespace-only data comes back empty") << "userLogOut"
                                                           << "  "
                                                           << "userLogOut   "
                                                           << "";
}

void TestLauncherMessage::formatting()
{
    QFETCH(QString, command);
    QFETCH(QString, data);
    QFETCH(QString, text);
    QFETCH(QString, dataBack);
    LauncherMessage message(command, data);
    QCOMPARE(message.getMessage(), text);
    LauncherMessage parsed(message.getMessage());
    QCOMPARE(parsed.getCommand(), command);
    QCOMPARE(parsed.getData(), dataBack);
}

ORVANE_TEST_MAIN(TestLauncherMessage)
#include "tst_launchermessage.moc"
