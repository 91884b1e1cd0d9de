/*
 * Checks the command line in three ways: what parse fills in with no arguments, what given options
 * become, and how refused ones are reported. The local parse helper puts the program name first
 * and supplies a device root from the environment unless a test passes another. deviceRoot and
 * refusals run once for each row of the table their _data partner builds, so a new case is a new
 * row.
 */
#include "i2csimcommandline.h"
#include "testmain.h"

#include <QtTest>

using SimCommandLine::ParseResult;

namespace {
const QString EnvironmentRoot = QStringLiteral("/tmp/env-root");

// The default environment root lets a test leave out --device-root; without a root even an empty
// command line is refused.
ParseResult parse(const QStringList& arguments, I2cSimOptions* options,
                  const QString& environmentRoot = EnvironmentRoot)
{
    return I2cSimCommandLine::parse(QStringList(QStringLiteral("orvane-i2c-sim")) + arguments,
                                    environmentRoot, options);
}
} // namespace

// orvane-i2c-sim's command line, read without serving anything: what each
// option becomes, and a row for each way an option is refused.
class TestI2cSimCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void chipsAndOutput();
    // Qt Test calls a _data slot before the slot it is named after and does not run it as a test
    // of its own.
    void deviceRoot_data();
    void deviceRoot();
    void refusals_data();
    void refusals();
};

void TestI2cSimCommandLine::defaults()
{
    I2cSimOptions options;
    const ParseResult result = parse({}, &options);
    // On a failure this prints the parser's own message.
    QVERIFY2(result.isRun(), qPrintable(result.message));
    QCOMPARE(options.root, EnvironmentRoot);
    QCOMPARE(options.busPath, QStringLiteral("/dev/i2c-2"));
    // Empty, not zero: main then calls no setter and the chip keeps its own value.
    QVERIFY(!options.stateOfCharge);
    QVERIFY(!options.averageCurrent);
    QVERIFY(!options.designCapacity);
    QVERIFY(!options.lightRaw);
    QVERIFY(options.absentAddresses.isEmpty());
    QVERIFY(!options.batteryCycle);
    QVERIFY(!options.log);
}

void TestI2cSimCommandLine::chipsAndOutput()
{
    I2cSimOptions options;
    // Numbers may be hexadecimal or decimal: 0x1770 is 6000 and 68 is 0x44. A repeated --absent
    // adds to the list instead of replacing the earlier address.
    const ParseResult result
        = parse({ "--bus", "/dev/i2c-5", "--state-of-charge", "55", "--average-current", "-900",
                  "--design-capacity", "0x1770", "--light-raw", "0x3123", "--absent", "0x2d",
                  "--absent", "68", "--battery-cycle", "--log" },
                &options);
    QVERIFY2(result.isRun(), qPrintable(result.message));
    QCOMPARE(options.busPath, QStringLiteral("/dev/i2c-5"));
    QCOMPARE(options.stateOfCharge, std::optional<int>(55));
    // The leading minus must be read as part of the value, not as the start of another option.
    QCOMPARE(options.averageCurrent, std::optional<int>(-900));
    QCOMPARE(options.designCapacity, std::optional<int>(6000));
    QCOMPARE(options.lightRaw, std::optional<quint16>(0x3123));
    QCOMPARE(options.absentAddresses, QVector<quint8>({ 0x2D, 0x44 }));
    QVERIFY(options.batteryCycle);
    QVERIFY(options.log);
}

void TestI2cSimCommandLine::deviceRoot_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environmentRoot");
    QTest::addColumn<QString>("root");
    QTest::newRow("from the environment") << QStringList {} << "/tmp/env"
                                          << "/tmp/env";
    QTest::newRow("the option before the environment")
        << QStringList { "--device-root", "/tmp/given" } << "/tmp/env"
        << "/tmp/given";
    QTest::newRow("an empty option leaves it to the environment")
        << QStringList { "--device-root", "" } << "/tmp/env"
        << "/tmp/env";
    // Cleaning drops the doubled slash and the dot, and lets .. cancel x. The null environment
    // shows that the option is enough by itself.
    QTest::newRow("cleaned") << QStringList { "--device-root", "/tmp//given/./x/.." } << QString()
                             << "/tmp/given";
}

void TestI2cSimCommandLine::deviceRoot()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, environmentRoot);
    QFETCH(QString, root);
    I2cSimOptions options;
    QVERIFY(parse(arguments, &options, environmentRoot).isRun());
    QCOMPARE(options.root, root);
}

void TestI2cSimCommandLine::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environmentRoot");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QString root = EnvironmentRoot;
    // Shared by the rows that leave no usable root: none given, the machine's own, or a relative
    // one.
    const QString noRoot = QStringLiteral("orvane-i2c-sim: give a device root other than \"/\" "
                                          "(--device-root or ORVANE_DEVICE_ROOT)");
    // An option the parser does not know ends with exit code 1; the rows below, with a bad value
    // or root, expect 2.
    QTest::newRow("unknown option")
        << QStringList { "--loud" } << root << 1 << "orvane-i2c-sim: Unknown option 'loud'.";
    QTest::newRow("no device root") << QStringList {} << QString() << 2 << noRoot;
    // The environment holds a good root here, yet a refused option does not fall back to it as an
    // empty one does.
    QTest::newRow("the machine's own root")
        << QStringList { "--device-root", "/" } << root << 2 << noRoot;
    // This cleans to "/", so the comparison with the machine's root has to come after the
    // cleaning.
    QTest::newRow("the root by another name")
        << QStringList { "--device-root", "//tmp/.." } << root << 2 << noRoot;
    QTest::newRow("the current directory") << QStringList {} << "." << 2 << noRoot;
    QTest::newRow("a relative bus path") << QStringList { "--bus", "dev/i2c-2" } << root << 2
                                         << "orvane-i2c-sim: the bus path must be absolute";
    // Begins with a slash, so a test for that alone would let it through; joined to the root it
    // would name /tmp/etc/i2c.
    QTest::newRow("a bus path out of the root")
        << QStringList { "--bus", "/../etc/i2c" } << root << 2
        << "orvane-i2c-sim: the bus path must be absolute";
    QTest::newRow("charge above 100") << QStringList { "--state-of-charge", "101" } << root << 2
                                      << "orvane-i2c-sim: --state-of-charge takes 0 to 100";
    // Text that is no number gets the same message as a number out of range.
    QTest::newRow("charge not a number") << QStringList { "--state-of-charge", "full" } << root << 2
                                         << "orvane-i2c-sim: --state-of-charge takes 0 to 100";
    QTest::newRow("current beyond 16 bits")
        << QStringList { "--average-current", "-40000" } << root << 2
        << "orvane-i2c-sim: --average-current takes -32768 to 32767";
    QTest::newRow("negative capacity") << QStringList { "--design-capacity", "-1" } << root << 2
                                       << "orvane-i2c-sim: --design-capacity takes 0 to 65535";
    // 0x10000 is 65536, one past the largest 16-bit value.
    QTest::newRow("light word beyond 16 bits")
        << QStringList { "--light-raw", "0x10000" } << root << 2
        << "orvane-i2c-sim: --light-raw takes 0 to 65535";
    // 0x80 is one past 0x7F. The message repeats the argument as typed, not its numeric value.
    QTest::newRow("address beyond 7 bits") << QStringList { "--absent", "0x80" } << root << 2
                                           << "orvane-i2c-sim: not a 7-bit address: 0x80";
    QTest::newRow("address not a number") << QStringList { "--absent", "gauge" } << root << 2
                                          << "orvane-i2c-sim: not a 7-bit address: gauge";
}

void TestI2cSimCommandLine::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, environmentRoot);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    I2cSimOptions options;
    // A marker that no row's arguments could produce, so a parser that sets the root before
    // refusing is caught by the last comparison.
    options.root = QStringLiteral("untouched");
    const ParseResult result = parse(arguments, &options, environmentRoot);
    QCOMPARE(result.outcome, ParseResult::Outcome::Refused);
    // The whole text is compared, so a change of wording in the parser has to be made in the table
    // too.
    QCOMPARE(result.message, message);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(options.root, QStringLiteral("untouched"));
}

ORVANE_TEST_MAIN(TestI2cSimCommandLine)
#include "tst_i2csimcommandline.moc"
