#include "bootloadersimcommandline.h"
#include "testmain.h"

#include <QtTest>

using SimCommandLine::ParseResult;

namespace {
ParseResult parse(const QStringList& arguments, BootloaderSimOptions* options)
{
    return BootloaderSimCommandLine::parse(
        QStringList(QStringLiteral("bootloader-sim")) + arguments, options);
}
} // namespace

// bootloader-sim's command line, read without starting anything: what each
// option becomes, and a row for each way an option is refused.
class TestBootloaderSimCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void everyOption();
    void hexNumbers_data();
    void hexNumbers();
    void refusals_data();
    void refusals();
};

void TestBootloaderSimCommandLine::defaults()
{
    BootloaderSimOptions options;
    const ParseResult result = parse({}, &options);
    QVERIFY2(result.isRun(), qPrintable(result.message));
    QCOMPARE(options.sim.kind, ChipModel::Kind::F76);
    QCOMPARE(options.sim.protection, ChipModel::Protection::None);
    QCOMPARE(options.sim.portPath, QStringLiteral("/dev/ttyBOOT"));
    QCOMPARE(options.sim.resetPin, 0);
    QCOMPARE(options.sim.bootPin, 0);
    QVERIFY(options.sim.timing);
    QCOMPARE(options.sim.config.version, quint8(0x31));
    QCOMPARE(options.sim.config.productId, -1);
    QCOMPARE(options.sim.config.eraseForm, BootloaderConfig::EraseForm::Extended);
    QVERIFY(options.sim.config.extraCommands.isEmpty());
    QVERIFY(options.logFile.isEmpty());
    QVERIFY(options.dumpFile.isEmpty());
    QVERIFY(!options.verbose);
}

void TestBootloaderSimCommandLine::everyOption()
{
    BootloaderSimOptions options;
    const ParseResult result = parse({ "--device",
                                       "l47",
                                       "--protection",
                                       "read",
                                       "--port",
                                       "/dev/ttyPROGRAM",
                                       "--reset-pin",
                                       "40",
                                       "--boot-pin",
                                       "41",
                                       "--bootloader-version",
                                       "0x22",
                                       "--product-id",
                                       "415",
                                       "--erase",
                                       "legacy",
                                       "--extra-command",
                                       "0x82",
                                       "--extra-command",
                                       "a1",
                                       "--fault",
                                       "early-zeros=1",
                                       "--fault",
                                       "corrupt-read=0x08000010",
                                       "--log",
                                       "/tmp/commands.log",
                                       "--dump",
                                       "/tmp/flash.bin",
                                       "--no-timing",
                                       "--verbose" },
                                     &options);
    QVERIFY2(result.isRun(), qPrintable(result.message));
    QCOMPARE(options.sim.kind, ChipModel::Kind::L47);
    QCOMPARE(options.sim.protection, ChipModel::Protection::Read);
    QCOMPARE(options.sim.portPath, QStringLiteral("/dev/ttyPROGRAM"));
    QCOMPARE(options.sim.resetPin, 40);
    QCOMPARE(options.sim.bootPin, 41);
    QVERIFY(!options.sim.timing);
    QCOMPARE(options.sim.config.version, quint8(0x22));
    QCOMPARE(options.sim.config.productId, 0x415);
    QCOMPARE(options.sim.config.eraseForm, BootloaderConfig::EraseForm::Legacy);
    QCOMPARE(options.sim.config.extraCommands, QVector<quint8>({ 0x82, 0xA1 }));
    QCOMPARE(options.sim.config.faults.earlyZeros, 1);
    QCOMPARE(options.sim.config.faults.corruptReadAddress, qint64(0x08000010));
    QCOMPARE(options.logFile, QStringLiteral("/tmp/commands.log"));
    QCOMPARE(options.dumpFile, QStringLiteral("/tmp/flash.bin"));
    QVERIFY(options.verbose);
}

// Version, product id and command codes are hexadecimal, "0x" or not.
void TestBootloaderSimCommandLine::hexNumbers_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("value");
    QTest::newRow("bare hex digits") << "31" << true << 0x31;
    QTest::newRow("with 0x") << "0x40" << true << 0x40;
    QTest::newRow("with 0X and capitals") << "0XFF" << true << 0xFF;
    QTest::newRow("above a byte") << "100" << false << 0;
    QTest::newRow("negative") << "-1" << false << 0;
    QTest::newRow("sign after 0x") << "0x-1" << false << 0;
    QTest::newRow("plus sign") << "+31" << false << 0;
    QTest::newRow("not hexadecimal") << "3g" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
}

void TestBootloaderSimCommandLine::hexNumbers()
{
    QFETCH(QString, version);
    QFETCH(bool, accepted);
    QFETCH(int, value);
    BootloaderSimOptions options;
    const ParseResult result = parse({ "--bootloader-version", version }, &options);
    QCOMPARE(result.isRun(), accepted);
    if (accepted)
        QCOMPARE(int(options.sim.config.version), value);
    else
        QCOMPARE(result.message, QStringLiteral("bootloader-sim: bad version"));
}

void TestBootloaderSimCommandLine::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option")
        << QStringList { "--loud" } << 1 << "bootloader-sim: Unknown option 'loud'.";
    QTest::newRow("unknown device")
        << QStringList { "--device", "h7" } << 2 << "bootloader-sim: unknown device \"h7\"";
    QTest::newRow("unknown protection") << QStringList { "--protection", "some" } << 2
                                        << "bootloader-sim: unknown protection \"some\"";
    QTest::newRow("reset pin not a number")
        << QStringList { "--reset-pin", "PA1" } << 2 << "bootloader-sim: bad reset pin \"PA1\"";
    QTest::newRow("negative boot pin")
        << QStringList { "--boot-pin", "-1" } << 2 << "bootloader-sim: bad boot pin \"-1\"";
    QTest::newRow("product id beyond 16 bits")
        << QStringList { "--product-id", "10000" } << 2 << "bootloader-sim: bad product id";
    QTest::newRow("unknown erase form")
        << QStringList { "--erase", "mass" } << 2 << "bootloader-sim: unknown erase form \"mass\"";
    QTest::newRow("command code beyond a byte") << QStringList { "--extra-command", "0x100" } << 2
                                                << "bootloader-sim: bad command code \"0x100\"";
    QTest::newRow("fault without a value")
        << QStringList { "--fault", "early-zeros" } << 2
        << "bootloader-sim: fault \"early-zeros\" is not name=number";
    QTest::newRow("unknown fault") << QStringList { "--fault", "explode=1" } << 2
                                   << "bootloader-sim: unknown fault \"explode\"; known: "
            + BootloaderConfig::faultNames().join(QLatin1String(", "));
}

void TestBootloaderSimCommandLine::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    BootloaderSimOptions options;
    options.verbose = true;
    const ParseResult result = parse(arguments, &options);
    QCOMPARE(result.outcome, ParseResult::Outcome::Refused);
    QCOMPARE(result.message, message);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY(options.verbose);
}

ORVANE_TEST_MAIN(TestBootloaderSimCommandLine)
#include "tst_bootloadersimcommandline.moc"
