#include "bootloadersim.h"
#include "scenario.h"
#include "testmain.h"

#include <QtTest>

// McuLoader's command line and everything that ends it before the target is
// touched: usage errors, help and version, every fault of the S-record file
// with its line number, and the images it refuses to program at all.
class TestMcuLoaderCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void init() { root = Scenario::useRowDeviceRoot(); }
    void usageErrors_data();
    void usageErrors();
    void debugLinesComeBeforeTheUsageError();
    void helpAndVersion();
    void fileFaults_data();
    void fileFaults();
    void refusedImagesNeverReachTheTarget_data();
    void refusedImagesNeverReachTheTarget();
    void noDeviceRootNoPort();

private:
    QString root;
};

void TestMcuLoaderCommandLine::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no arguments") << QStringList();
    QTest::newRow("file and port, no device") << QStringList { "image.srec", "/dev/ttyBOOT" };
    QTest::newRow("device and file, no port") << QStringList { "--stm32f76", "image.srec" };
    QTest::newRow("device only") << QStringList { "--stm32l47" };
}

void TestMcuLoaderCommandLine::usageErrors()
{
    QFETCH(QStringList, arguments);
    const Scenario::Result result = Scenario::run(arguments);
    QVERIFY(result.finished);
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.messages, QStringList { "C:Usage error" });
    // The help text follows on standard error.
    QVERIFY(!result.otherLines.isEmpty());
    QVERIFY(result.otherLines.first().startsWith(QLatin1String("Usage: ")));
    QVERIFY(result.otherLines.contains(QStringLiteral("McuLoader V1.2 for KR-20 BU & RU")));
    QVERIFY(result.standardOutput.isEmpty());
}

void TestMcuLoaderCommandLine::debugLinesComeBeforeTheUsageError()
{
    const Scenario::Result result = Scenario::run({ "-d", "-r", "7", "-o", "Rx", "image.srec" });
    QVERIFY(result.finished && !result.crashed);
    QCOMPARE(result.exitCode, 1);
    const QStringList expected = {
        "D:Command line options:", "D:- Debug      : true",   "D:- Input file : \"\"",
        "D:- Serial port: \"\"",   "D:- Reset pin  : 7",      "D:- Boot pin   : 0",
        "D:- Device     : 0",      "D:- Options    : \"Rx\"", "C:Usage error",
    };
    QCOMPARE(result.messages, expected);
}

void TestMcuLoaderCommandLine::helpAndVersion()
{
    const Scenario::Result version = Scenario::run({ "--version" });
    QVERIFY(version.finished && !version.crashed);
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.standardOutput, QByteArray("McuLoader V1.2\n"));

    const Scenario::Result help = Scenario::run({ "--help" });
    QVERIFY(help.finished && !help.crashed);
    QCOMPARE(help.exitCode, 0);
    const QString text = QString::fromLocal8Bit(help.standardOutput);
    for (const char* part :
         { "McuLoader V1.2 for KR-20 BU & RU", "inputfile", "S-record input file.", "port",
           "Serial port name.", "-d", "Show debug messages.", "--stm32f76",
           "Select STM32F76xxx/77xxx device.", "--stm32l47", "Select STM32L47xxx/48xxx device.",
           "-r <reset>", "Reset pin <number>.", "-b <boot>", "Boot mode pin <number>.",
           "-o <option>", "Option byte flags <value>.", "-v, --version", "-h, --help" }) {
        QVERIFY2(text.contains(QLatin1String(part)), part);
    }
}

void TestMcuLoaderCommandLine::fileFaults_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QString>("fatal"); // %1: the file name

    const QByteArray head = Scenario::sRecordLine('0', QByteArray::fromHex("0000") + "head") + '\n';
    const QByteArray data
        = Scenario::sRecordLine('3', QByteArray::fromHex("08000000") + Scenario::pattern(16, 1))
        + '\n';
    const QByteArray more
        = Scenario::sRecordLine('3', QByteArray::fromHex("08000010") + Scenario::pattern(16, 2))
        + '\n';

    QTest::newRow("no such file") << QByteArray() << "Cannot open input file %1";
    QTest::newRow("S5 record on line 3") << head + data + "S5030001FB\n"
                                         << "Unsupported S-record type \"5\" in line 3";
    QTest::newRow("blank line at the end") << head + data + "\n"
                                           << "Illegal S-Record in line 3, missing record start";
    QByteArray badChecksum = data;
    badChecksum[badChecksum.size() - 2] = badChecksum.at(badChecksum.size() - 2) == '0' ? '1' : '0';
    QTest::newRow("checksum wrong on line 2")
        << head + badChecksum + more << "Wrong S-Record Checksum in line 2";
    QTest::newRow("CR LF file, fault on line 3")
        << QByteArray(head + data + data).replace("\n", "\r\n")
        << "Not sequential input data not supported in line 3";
    QTest::newRow("bad character on line 1")
        << QByteArray("S1130000285F245F2212226A0004242900Z8237C2A\n")
        << "Illegal character in S-Record in line 1";
}

void TestMcuLoaderCommandLine::fileFaults()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, fatal);

    const QString file = root + QStringLiteral("/image.srec");
    if (!content.isNull())
        QVERIFY(Scenario::writeFile(file, content));
    const Scenario::Result result = Scenario::run({ "--stm32f76", file, "/dev/ttyBOOT" });
    QVERIFY(result.finished);
    QVERIFY(result.crashed);
    QCOMPARE(result.messages, QStringList { QStringLiteral("F:") + fatal.arg(file) });
}

void TestMcuLoaderCommandLine::refusedImagesNeverReachTheTarget_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("fatal"); // %1: the file name

    const QByteArray sixteen = Scenario::pattern(16, 3);
    QTest::newRow("only header and end records")
        << "--stm32f76"
        << QByteArray(Scenario::sRecordLine('0', QByteArray::fromHex("0000") + "head")
                      + "\nS9030000FC\n")
        << "No data records in input file %1";
    QTest::newRow("empty file") << "--stm32l47" << QByteArray("")
                                << "No data records in input file %1";
    QTest::newRow("image past the end of the STM32F76x flash")
        << "--stm32f76"
        << Scenario::sRecordFile(0x08000000, sixteen) + Scenario::sRecordFile(0x08200000, sixteen)
        << "Image 0x08000000-0x0820000F does not fit the flash of the selected device "
           "(0x08000000-0x081FFFFF)";
    QTest::newRow("1.5 MiB image for an STM32L47x")
        << "--stm32l47"
        << Scenario::sRecordFile(0x08000000, sixteen) + Scenario::sRecordFile(0x08180000, sixteen)
        << "Image 0x08000000-0x0818000F does not fit the flash of the selected device "
           "(0x08000000-0x080FFFFF)";
    QTest::newRow("S1 image at address 0")
        << "--stm32f76" << Scenario::sRecordFile(0x0000, sixteen, 1)
        << "Image 0x00000000-0x0000000F does not fit the flash of the selected device "
           "(0x08000000-0x081FFFFF)";
    QTest::newRow("image in RAM") << "--stm32l47" << Scenario::sRecordFile(0x20000000, sixteen)
                                  << "Image 0x20000000-0x2000000F does not fit the flash of the "
                                     "selected device (0x08000000-0x080FFFFF)";
}

void TestMcuLoaderCommandLine::refusedImagesNeverReachTheTarget()
{
    QFETCH(QString, device);
    QFETCH(QByteArray, content);
    QFETCH(QString, fatal);

    BootloaderSim::Options options;
    options.timing = false; // time does not matter here
    options.kind
        = device == QLatin1String("--stm32l47") ? ChipModel::Kind::L47 : ChipModel::Kind::F76;
    BootloaderSim sim(options);
    QVERIFY(sim.start());
    sim.chip().loadFlash(0x08000000, Scenario::pattern(64, 4));
    const QByteArray before = sim.chip().flash();

    const QString file = root + QStringLiteral("/image.srec");
    QVERIFY(Scenario::writeFile(file, content));
    const Scenario::Result result = Scenario::run({ device, file, "/dev/ttyBOOT" });
    QVERIFY(result.finished);
    QVERIFY(result.crashed);
    QCOMPARE(result.messages, QStringList { QStringLiteral("F:") + fatal.arg(file) });
    // Refused before connecting: the boot loader heard nothing, the old image is intact.
    QVERIFY(sim.commandLog().isEmpty());
    QVERIFY(sim.chip().flash() == before);
}

void TestMcuLoaderCommandLine::noDeviceRootNoPort()
{
    BootloaderSim::Options options;
    options.timing = false; // time does not matter here
    BootloaderSim sim(options);
    QVERIFY(sim.start());
    const QString file = root + QStringLiteral("/image.srec");
    QVERIFY(Scenario::writeFile(file, Scenario::sRecordFile(0x08000000, Scenario::pattern(16, 5))));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("ORVANE_DEVICE_ROOT"));
    const Scenario::Result result
        = Scenario::run({ "--stm32f76", file, "/dev/ttyBOOT" }, 90000, environment);
    QVERIFY(result.finished && result.crashed);
    QCOMPARE(result.messages,
             (QStringList {
                 "W:McuSeam: no device root set (ORVANE_DEVICE_ROOT), refusing to use /dev/ttyBOOT",
                 "F:Unable to open serialport \"/dev/ttyBOOT\"" }));
    QVERIFY(sim.commandLog().isEmpty());
}

ORVANE_TEST_MAIN(TestMcuLoaderCommandLine)
#include "tst_mculoader_cmdline.moc"
