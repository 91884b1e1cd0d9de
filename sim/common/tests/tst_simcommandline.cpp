#include "simcommandline.h"
#include "testmain.h"

#include <QCommandLineParser>
#include <QtTest>

#include <limits>

using SimCommandLine::ParseResult;

// What the simulator programs share on their command lines: the one number
// parser and the parse step that does not end the process.
class TestSimCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void numbers_data();
    void numbers();
    void intNumbersRunFromZeroToMax_data();
    void intNumbersRunFromZeroToMax();
    void parseArguments_data();
    void parseArguments();
    void eachValueUntilTheFirstRefused();
    void readersRunUntilTheFirstRefusal();
};

void TestSimCommandLine::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("value");
    QTest::newRow("decimal") << "1147" << true << qint64(1147);
    QTest::newRow("negative decimal") << "-1" << true << qint64(-1);
    QTest::newRow("hexadecimal") << "0x08000010" << true << qint64(0x08000010);
    QTest::newRow("hexadecimal, capital X") << "0XfF" << true << qint64(255);
    QTest::newRow("leading zero is decimal") << "010" << true << qint64(10);
    QTest::newRow("largest qint64")
        << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("words") << "three" << false << qint64(0);
    QTest::newRow("trailing text") << "12ms" << false << qint64(0);
    QTest::newRow("a bare 0x") << "0x" << false << qint64(0);
    QTest::newRow("hexadecimal digits without 0x") << "ff" << false << qint64(0);
    QTest::newRow("sign inside hexadecimal") << "0x-5" << false << qint64(0);
    QTest::newRow("plus inside hexadecimal") << "0x+5" << false << qint64(0);
    QTest::newRow("beyond qint64") << "9223372036854775808" << false << qint64(0);
}

void TestSimCommandLine::numbers()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(qint64, value);
    qint64 parsed = 42;
    QCOMPARE(SimCommandLine::parseNumber(text, &parsed, std::numeric_limits<qint64>::min(),
                                         std::numeric_limits<qint64>::max()),
             accepted);
    // A refused number leaves the value as it was.
    QCOMPARE(parsed, accepted ? value : qint64(42));
}

void TestSimCommandLine::intNumbersRunFromZeroToMax_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("zero") << "0" << 255 << true;
    QTest::newRow("max") << "255" << 255 << true;
    QTest::newRow("max in hexadecimal") << "0xff" << 255 << true;
    QTest::newRow("above max") << "256" << 255 << false;
    QTest::newRow("negative") << "-1" << 255 << false;
    QTest::newRow("largest int") << "2147483647" << std::numeric_limits<int>::max() << true;
    QTest::newRow("beyond int") << "2147483648" << std::numeric_limits<int>::max() << false;
}

void TestSimCommandLine::intNumbersRunFromZeroToMax()
{
    QFETCH(QString, text);
    QFETCH(int, max);
    QFETCH(bool, accepted);
    int value = -7;
    QCOMPARE(SimCommandLine::parseNumber(text, &value, max), accepted);
    if (accepted)
        QCOMPARE(value, int(text.toLongLong(nullptr, 0)));
    else
        QCOMPARE(value, -7);
}

void TestSimCommandLine::parseArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << QStringList {} << int(ParseResult::Outcome::Run) << 0 << "";
    QTest::newRow("a value") << QStringList { "--port", "1" } << int(ParseResult::Outcome::Run) << 0
                             << "";
    QTest::newRow("unknown option")
        << QStringList { "--colour" } << int(ParseResult::Outcome::Refused) << 1
        << "sim: Unknown option 'colour'.";
    QTest::newRow("missing value") << QStringList { "--port" } << int(ParseResult::Outcome::Refused)
                                   << 1 << "sim: Missing value after '--port'.";
    QTest::newRow("help") << QStringList { "--help" } << int(ParseResult::Outcome::Help) << 0 << "";
}

void TestSimCommandLine::parseArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, outcome);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({ QStringLiteral("port"), QStringLiteral("A port."), QStringLiteral("n") });
    const ParseResult result = SimCommandLine::parseArguments(
        &parser, QStringList(QStringLiteral("sim")) + arguments, QStringLiteral("sim"));
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.exitCode, exitCode);
    if (result.outcome == ParseResult::Outcome::Help)
        QVERIFY(result.message.contains(QStringLiteral("--port <n>")));
    else
        QCOMPARE(result.message, message);
}

void TestSimCommandLine::eachValueUntilTheFirstRefused()
{
    QCommandLineParser parser;
    const QCommandLineOption id(QStringLiteral("id"), QStringLiteral("An id."),
                                QStringLiteral("id"));
    parser.addOption(id);
    QVERIFY(parser.parse({ "sim", "--id", "1", "--id", "x", "--id", "3" }));
    QStringList taken;
    const QString refusal
        = SimCommandLine::refusalOfEach(parser, id, QStringLiteral("sim"), [&](const QString& v) {
              int value = 0;
              if (!SimCommandLine::parseNumber(v, &value))
                  return false;
              taken << v;
              return true;
          });
    QCOMPARE(refusal, QStringLiteral("sim: bad --id x"));
    QCOMPARE(taken, QStringList({ "1" }));
}

void TestSimCommandLine::readersRunUntilTheFirstRefusal()
{
    QStringList ran;
    const QString refusal = SimCommandLine::firstRefusal({
        [&] {
            ran << "address";
            return QString();
        },
        [&] {
            ran << "port";
            return QStringLiteral("sim: --port takes 0 to 65535");
        },
        [&] {
            ran << "exit-after";
            return QStringLiteral("sim: --exit-after takes ms");
        },
    });
    QCOMPARE(refusal, QStringLiteral("sim: --port takes 0 to 65535"));
    QCOMPARE(ran, QStringList({ "address", "port" }));
    QCOMPARE(SimCommandLine::firstRefusal({ [] { return QString(); } }), QString());
}

ORVANE_TEST_MAIN(TestSimCommandLine)
#include "tst_simcommandline.moc"
