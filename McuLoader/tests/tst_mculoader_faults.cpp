#include "bootloadersim.h"
#include "scenario.h"
#include "testmain.h"

#include <QtTest>

// The real McuLoader against a boot loader that misbehaves: synchronisation
// retries and resets, wrong versions and products, refused and unanswered
// commands, a refused write block, a corrupted read-back, slow erases, and
// the pins and ports that are not there. Every fatal end with its message.
// Built twice: the synchronisation rows (slow by nature: one-second
// time-outs and pauses) and all the others.

#ifndef FAULT_SYNC_ROWS
#error "FAULT_SYNC_ROWS must be 0 or 1"
#endif

namespace {

constexpr bool SyncRows = FAULT_SYNC_ROWS != 0;
constexpr int ResetPin = 20;
constexpr int BootPin = 21;
constexpr quint32 ImageAddress = 0x08000000;
const char* const NoPinsWarning = "W:IO pins not specified, automatic reset not possible";

const QStringList Connect = { "SYNC", "GET", "GET_ID" };
const QStringList ToErase = { "READ 0x08000000 2", "READ 0x1FFF0000 32", "WRITE 0xFFFF0000 2" };
const QStringList Program = { "WRITE 0x08000000 256", "WRITE 0x08000100 44", "READ 0x08000000 256",
                              "READ 0x08000100 44" };
const QStringList Whole = Connect + ToErase + QStringList { "EXTENDED_ERASE mass" } + Program;
const QStringList PinsStart = { "POWER RESET application", "PIN RESET bootloader" };

// A row's boot loader: device, protection, wiring and faults.
struct Target
{
    ChipModel::Kind kind = ChipModel::Kind::F76;
    ChipModel::Protection protection = ChipModel::Protection::None;
    bool pins = false;
    BootloaderConfig config;
};

} // namespace

Q_DECLARE_METATYPE(Target)

class TestMcuLoaderFaults : public QObject
{
    Q_OBJECT
private slots:
    void init() { root = Scenario::useRowDeviceRoot(); }
    void faults_data();
    void faults();
#if FAULT_SYNC_ROWS
    void syncRetriesAreReported_data();
    void syncRetriesAreReported();
#endif

private:
    QString root;
};

void TestMcuLoaderFaults::faults_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<QStringList>("arguments"); // before the file and the port
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("fatal"); // empty: the run succeeds
    QTest::addColumn<QStringList>("messages"); // all but debug
    QTest::addColumn<QStringList>("log");

    const QStringList f76 = { "--stm32f76" };
    const QStringList f76Pins = { "--stm32f76", "-r", "20", "-b", "21" };
    const QString port = QStringLiteral("/dev/ttyBOOT");
    auto fatalMessages = [](const QString& fatal, bool pins = false) {
        QStringList list;
        if (!pins)
            list << NoPinsWarning;
        return list << QStringLiteral("F:") + fatal;
    };

    if (SyncRows) {
        Target t;
        t.pins = true;
        t.config.faults.silentSyncs = 3;
        QTest::newRow("sync: three attempts unanswered, reset before each retry")
            << t << f76Pins << port << "Unrecognized device: 0x00, reset and try again"
            << fatalMessages("Unrecognized device: 0x00, reset and try again", true)
            << PinsStart
                + QStringList { "SYNC ignored", "PIN RESET bootloader", "SYNC ignored",
                                "PIN RESET bootloader", "SYNC ignored" };

        t = Target();
        t.protection = ChipModel::Protection::Level2;
        QTest::newRow("read-protection level 2: the boot loader never answers")
            << t << f76 << port << "Unrecognized device: 0x00, reset and try again"
            << fatalMessages("Unrecognized device: 0x00, reset and try again") << QStringList();

        t = Target();
        t.config.faults.earlyZeros = 1;
        QTest::newRow("one 0x00 before the sync ACK is read past")
            << t << f76 << port << QString() << QStringList { NoPinsWarning } << Whole;

        t = Target();
        t.config.faults.earlyZeros = 2;
        QTest::newRow("two 0x00 before the sync ACK")
            << t << f76 << port << "Unrecognized device: 0x00, reset and try again"
            << fatalMessages("Unrecognized device: 0x00, reset and try again")
            << QStringList { "SYNC" };

        t = Target();
        t.config.faults.syncReply = 0x1F;
        QTest::newRow("sync answered with NACK")
            << t << f76 << port << "Unrecognized device: 0x1F, reset and try again"
            << fatalMessages("Unrecognized device: 0x1F, reset and try again")
            << QStringList { "SYNC answered 0x1F" };

        return;
    }

    Target t;
    t.config.version = 0x30;
    QTest::newRow("boot loader version 3.0")
        << t << f76 << port << "Unexpected boot loader version: 3.0"
        << fatalMessages("Unexpected boot loader version: 3.0") << QStringList { "SYNC", "GET" };

    t = Target();
    QTest::newRow("STM32L47x selected, STM32F76x answers")
        << t << QStringList { "--stm32l47" } << port << "Wrong product ID from target: 0x451"
        << fatalMessages("Wrong product ID from target: 0x451") << Connect;

    t = Target();
    t.kind = ChipModel::Kind::L47;
    QTest::newRow("STM32F76x selected, STM32L47x answers")
        << t << f76 << port << "Wrong product ID from target: 0x415"
        << fatalMessages("Wrong product ID from target: 0x415") << Connect;

    t = Target();
    t.config.productId = 0x999;
    QTest::newRow("unknown product")
        << t << f76 << port << "Wrong product ID from target: 0x999"
        << fatalMessages("Wrong product ID from target: 0x999") << Connect;

    t = Target();
    t.config.faults.replyCommand = 0x00;
    t.config.faults.replyByte = 0x1F;
    QTest::newRow("GET refused") << t << f76 << port << "Expected ACK, Got NACK"
                                 << fatalMessages("Expected ACK, Got NACK")
                                 << QStringList { "SYNC", "GET answered 0x1F" };

    t = Target();
    t.config.faults.replyCommand = 0x00;
    t.config.faults.replyByte = 0x5A;
    QTest::newRow("GET answered with garbage")
        << t << f76 << port << "Expected ACK, Got 5A" << fatalMessages("Expected ACK, Got 5A")
        << QStringList { "SYNC", "GET answered 0x5A" };

    t = Target();
    t.config.faults.silentCommand = 0x02;
    QTest::newRow("GET ID not answered")
        << t << f76 << port << "No reply from target" << fatalMessages("No reply from target")
        << QStringList { "SYNC", "GET", "SILENT GET_ID" };

    t = Target();
    t.config.extraCommands = { 0x32 };
    QTest::newRow("GET announces an unknown command")
        << t << f76 << port << "Unsupported command: 0x32"
        << fatalMessages("Unsupported command: 0x32") << QStringList { "SYNC", "GET" };

    t = Target();
    t.config.eraseForm = BootloaderConfig::EraseForm::None;
    QTest::newRow("no erase command announced")
        << t << f76 << port << "Erase device command not allowed"
        << fatalMessages("Erase device command not allowed") << Connect + ToErase;

    t = Target();
    t.config.eraseForm = BootloaderConfig::EraseForm::Legacy;
    QTest::newRow("only the legacy erase: global erase FF 00")
        << t << f76 << port << QString() << QStringList { NoPinsWarning }
        << Connect + ToErase + QStringList { "ERASE global" } + Program;

    t = Target();
    t.config.faults.nackWriteBlock = 3; // the voltage setting is the first write
    QTest::newRow("second image block refused")
        << t << f76 << port << "Expected ACK, Got NACK" << fatalMessages("Expected ACK, Got NACK")
        << Connect + ToErase
            + QStringList { "EXTENDED_ERASE mass", "WRITE 0x08000000 256",
                            "NACK WRITE: block 3 refused (scripted fault)" };

    t = Target();
    t.config.faults.corruptReadAddress = 0x08000123;
    QTest::newRow("byte corrupted on read-back: verify error at its address")
        << t << f76 << port << "Verify error at address 0x08000123"
        << fatalMessages("Verify error at address 0x08000123") << Whole;

    t = Target();
    t.config.faults.eraseDelayMs = 1500;
    t.config.faults.writeDelayMs = 1100;
    QTest::newRow("erase and writes slower than the reply time-out")
        << t << f76 << port << QString() << QStringList { NoPinsWarning } << Whole;

    t = Target();
    t.protection = ChipModel::Protection::Read;
    t.config.faults.eraseDelayMs = 1500;
    QTest::newRow("readout unprotect slower than the reply time-out")
        << t << f76 << port << QString() << QStringList { NoPinsWarning }
        << Connect
            + QStringList { "NACK READ: read protection active",
                            "READOUT_UNPROTECT",
                            "SYSTEM RESET bootloader",
                            "SYNC",
                            "READ 0x1FFF0000 32",
                            "WRITE 0xFFFF0000 2" }
            + Program;

    t = Target();
    QTest::newRow("pins given, no GPIO tree")
        << t << f76Pins << port << "Unable to open GPIO exports"
        << fatalMessages("Unable to open GPIO exports", true) << QStringList();

    t = Target();
    t.pins = true;
    QTest::newRow("boot pin not wired") << t << QStringList { "--stm32f76", "-r", "20", "-b", "22" }
                                        << port << "Unable to configure GPIO pin 22"
                                        << fatalMessages("Unable to configure GPIO pin 22", true)
                                        << QStringList { "POWER RESET application" };

    t = Target();
    QTest::newRow("only the reset pin given: no automatic reset")
        << t << QStringList { "--stm32f76", "-r", "20" } << port << QString()
        << QStringList { NoPinsWarning } << Whole;

    t = Target();
    QTest::newRow("pin numbers that are not numbers mean no pins")
        << t << QStringList { "--stm32f76", "-r", "twenty", "-b", "21" } << port << QString()
        << QStringList { NoPinsWarning } << Whole;

    t = Target();
    QTest::newRow("port name without /dev")
        << t << f76 << "ttyBOOT" << QString() << QStringList { NoPinsWarning } << Whole;

    t = Target();
    QTest::newRow("port missing") << t << f76 << "/dev/ttyNONE"
                                  << "Unable to open serialport \"/dev/ttyNONE\""
                                  << QStringList { "F:Unable to open serialport \"/dev/ttyNONE\"" }
                                  << QStringList();
}

void TestMcuLoaderFaults::faults()
{
    QFETCH(Target, target);
    QFETCH(QStringList, arguments);
    QFETCH(QString, port);
    QFETCH(QString, fatal);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, log);

    BootloaderSim::Options options;
    options.timing = false; // time does not matter here
    options.kind = target.kind;
    options.protection = target.protection;
    options.config = target.config;
    if (target.pins) {
        options.resetPin = ResetPin;
        options.bootPin = BootPin;
    }
    BootloaderSim sim(options);
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));

    const QByteArray image = Scenario::pattern(300, 5);
    const QString file = root + QStringLiteral("/image.srec");
    QVERIFY(Scenario::writeFile(file, Scenario::sRecordFile(ImageAddress, image)));

    const Scenario::Result result = Scenario::run(arguments + QStringList { file, port });
    QVERIFY(result.finished);
    if (fatal.isEmpty()) {
        QVERIFY2(!result.crashed && result.exitCode == 0, result.standardError.constData());
        QCOMPARE(sim.chip().flash().left(image.size()), image);
    } else {
        QVERIFY2(result.crashed, "a fatal message aborts the program");
    }
    QCOMPARE(result.visible(), messages);
    QVERIFY2(result.debug().isEmpty(), "debug lines only with -d");
    QCOMPARE(sim.commandLog(), log);
}

#if FAULT_SYNC_ROWS
void TestMcuLoaderFaults::syncRetriesAreReported_data()
{
    QTest::addColumn<bool>("pins");
    QTest::addColumn<int>("silentSyncs");
    QTest::addColumn<QStringList>("logStart");

    QTest::newRow("one retry, with pins: reset into the boot loader")
        << true << 1
        << PinsStart + QStringList { "SYNC ignored", "PIN RESET bootloader", "SYNC", "GET" };
    QTest::newRow("two retries, no pins: nothing to reset")
        << false << 2 << QStringList { "SYNC ignored", "SYNC ignored", "SYNC", "GET" };
}

void TestMcuLoaderFaults::syncRetriesAreReported()
{
    QFETCH(bool, pins);
    QFETCH(int, silentSyncs);
    QFETCH(QStringList, logStart);

    BootloaderSim::Options options;
    options.timing = false; // time does not matter here
    options.config.faults.silentSyncs = silentSyncs;
    if (pins) {
        options.resetPin = ResetPin;
        options.bootPin = BootPin;
    }
    BootloaderSim sim(options);
    QVERIFY(sim.start());
    const QString file = root + QStringLiteral("/image.srec");
    QVERIFY(
        Scenario::writeFile(file, Scenario::sRecordFile(ImageAddress, Scenario::pattern(16, 6))));

    QStringList arguments = { "-d", "--stm32f76", file, "/dev/ttyBOOT" };
    if (pins)
        arguments << "-r" << QString::number(ResetPin) << "-b" << QString::number(BootPin);
    const Scenario::Result result = Scenario::run(arguments);
    QVERIFY(result.finished && !result.crashed);
    QCOMPARE(result.exitCode, 0);
    const QStringList debug = result.debug();
    QCOMPARE(debug.count(QStringLiteral("No ACK on INIT_CON, retrying...")), silentSyncs);
    QCOMPARE(debug.count(QStringLiteral("Target open OK")), 1);
    // Retries come between opening the port and the first answer.
    QVERIFY(debug.indexOf(QStringLiteral("No ACK on INIT_CON, retrying..."))
            > debug.indexOf(QStringLiteral("Opened serial port: /dev/ttyBOOT")));
    QVERIFY(debug.lastIndexOf(QStringLiteral("No ACK on INIT_CON, retrying..."))
            < debug.indexOf(QStringLiteral("Target open OK")));
    QCOMPARE(sim.commandLog().mid(0, logStart.size()), logStart);
}
#endif

ORVANE_TEST_MAIN(TestMcuLoaderFaults)
#include "tst_mculoader_faults.moc"
