#include "identityserver.h"
#include "testmain.h"

#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

namespace {
constexpr int WaitMs = 10000;
}

// The program identity-sim from the outside: what it prints, sends and
// refuses.
class TestIdentitySimProgram : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void sendsAndRecords();
    void closesAndEnds();
    void refusesABadOption();

private:
    bool waitForOutput(QProcess* program, const QString& part);

    QString output;
};

// Reads the program's output as it comes.
bool TestIdentitySimProgram::waitForOutput(QProcess* program, const QString& part)
{
    return QTest::qWaitFor(
        [&] {
            output += QString::fromUtf8(program->readAllStandardOutput());
            return output.contains(part);
        },
        WaitMs);
}

void TestIdentitySimProgram::init()
{
    output.clear();
}

void TestIdentitySimProgram::sendsAndRecords()
{
    QProcess program;
    program.start(QStringLiteral(IDENTITY_SIM_PROGRAM),
                  { QStringLiteral("--send"), QStringLiteral("100:ping\\nhello\\n") });
    QVERIFY(program.waitForStarted());
    QVERIFY(waitForOutput(&program, QStringLiteral("identity-sim: listening on ")));

    QLocalSocket client;
    client.connectToServer(QString::fromLatin1(IdentityServer::DefaultName));
    QVERIFY(client.waitForConnected(WaitMs));
    client.write("register");
    client.flush();
    QVERIFY(waitForOutput(&program, QStringLiteral("received \"register\"")));
    QByteArray got;
    QTRY_COMPARE_WITH_TIMEOUT(got += client.readAll(), QByteArray("ping\nhello\n"), WaitMs);
    QVERIFY(waitForOutput(&program, QStringLiteral("sent \"ping\\nhello\\n\" to 1 client(s)")));
    QVERIFY(output.contains(QStringLiteral("client connected")));

    program.terminate();
    QVERIFY(program.waitForFinished(WaitMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestIdentitySimProgram::closesAndEnds()
{
    QProcess program;
    program.start(QStringLiteral(IDENTITY_SIM_PROGRAM),
                  { QStringLiteral("--close-at"), QStringLiteral("0"),
                    QStringLiteral("--exit-after"), QStringLiteral("60000") });
    QVERIFY(program.waitForStarted());
    QVERIFY(waitForOutput(&program, QStringLiteral("identity-sim: listening on ")));
    QLocalSocket client;
    client.connectToServer(QString::fromLatin1(IdentityServer::DefaultName));
    QVERIFY(client.waitForConnected(WaitMs));
    QVERIFY(client.state() == QLocalSocket::UnconnectedState || client.waitForDisconnected(WaitMs));
    QVERIFY(waitForOutput(&program, QStringLiteral("closing 1 connection(s)")));
    QVERIFY(waitForOutput(&program, QStringLiteral("client disconnected")));
    program.terminate();
    QVERIFY(program.waitForFinished(WaitMs));
    QCOMPARE(program.exitCode(), 0);
}

void TestIdentitySimProgram::refusesABadOption()
{
    QProcess program;
    program.start(QStringLiteral(IDENTITY_SIM_PROGRAM),
                  { QStringLiteral("--send"), QStringLiteral("soon:ping") });
    QVERIFY(program.waitForFinished(WaitMs));
    QCOMPARE(program.exitCode(), 2);
    QCOMPARE(program.readAllStandardError(), QByteArray("identity-sim: bad --send soon:ping\n"));
    QVERIFY(program.readAllStandardOutput().isEmpty());
}

ORVANE_TEST_MAIN(TestIdentitySimProgram)
#include "tst_identitysimprogram.moc"
