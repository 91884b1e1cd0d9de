#include "bootloadersim.h"
#include "scenario.h"
#include "testmain.h"

#include <QtTest>

// The real McuLoader against the simulated boot loader of one device class:
// each protection state, with and without reset and boot pins, each option
// letter. Checked: exit, the standard-error lines, the commands the boot
// loader saw, and its memory. Built once per device class, and for the
// slower STM32L47x once for the plain rows and once for the protected ones.

#if !defined(FLOW_DEVICE_L47) || !defined(FLOW_ROWS)
#error "FLOW_DEVICE_L47 (0 or 1) and FLOW_ROWS (1 plain, 2 protected, 3 both) must be defined"
#endif

namespace {

constexpr bool L47 = FLOW_DEVICE_L47 != 0;
constexpr bool PlainRows = (FLOW_ROWS & 1) != 0;
constexpr bool ProtectedRows = (FLOW_ROWS & 2) != 0;
constexpr ChipModel::Kind Kind = L47 ? ChipModel::Kind::L47 : ChipModel::Kind::F76;
constexpr int ResetPin = 20;
constexpr int BootPin = 21;
constexpr quint32 ImageAddress = 0x08000000;
constexpr int ImageSize = 300; // two blocks: 256 and 44 bytes (48 in the STM32L47x's double words)
constexpr int LastBlock = L47 ? 48 : 44;
const char* const NoPinsWarning = "W:IO pins not specified, automatic reset not possible";

QString deviceFlag()
{
    return L47 ? QStringLiteral("--stm32l47") : QStringLiteral("--stm32f76");
}

// What the boot loader sees, piece by piece.
const QStringList Connect = { "SYNC", "GET", "GET_ID" };
const QStringList Probe = { "READ 0x08000000 2" };
const QStringList ProbeRefused = { "NACK READ: read protection active" };
const QStringList OptionRead = L47 ? QStringList { "READ 0x1FFF7800 40", "READ 0x1FFFF808 32" }
                                   : QStringList { "READ 0x1FFF0000 32" };
const QStringList Voltage = L47 ? QStringList {} : QStringList { "WRITE 0xFFFF0000 2" };
const QStringList Erase = { "EXTENDED_ERASE mass" };
const QStringList Program
    = { "WRITE 0x08000000 256", QStringLiteral("WRITE 0x08000100 %1").arg(LastBlock),
        "READ 0x08000000 256", QStringLiteral("READ 0x08000100 %1").arg(LastBlock) };
const QStringList Restart = { "SYSTEM RESET bootloader", "SYNC" };
const QStringList ReadoutUnprotect = QStringList { "READOUT_UNPROTECT" } + Restart;
const QStringList WriteUnprotect = QStringList { "WRITE_UNPROTECT" } + Restart;
const QStringList SetReadProtection
    = { L47 ? "WRITE 0x1FFF7800 40 option bytes" : "WRITE 0x1FFF0000 32 option bytes",
        "SYSTEM RESET bootloader" };
const QStringList PinsStart = { "POWER RESET application", "PIN RESET bootloader" };
const QStringList PinsEnd = { "PIN RESET application" };

const QStringList Unprotected = Connect + Probe + OptionRead + Voltage + Erase + Program;

} // namespace

class TestMcuLoaderFlow : public QObject
{
    Q_OBJECT
private slots:
    void init() { root = Scenario::useRowDeviceRoot(); }
    void programming_data();
    void programming();
#if FLOW_ROWS & 1
    void debugLines();
#endif

private:
    QString root;
};

void TestMcuLoaderFlow::programming_data()
{
    QTest::addColumn<int>("protection");
    QTest::addColumn<bool>("pins");
    QTest::addColumn<QStringList>("extraArguments");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QStringList>("messages"); // all but debug
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("flashAfter"); // "image" alone, all "erased", or the "old" image
    QTest::addColumn<bool>("readProtectedAfter");

    using P = ChipModel::Protection;
    const QStringList warn = { NoPinsWarning };

    if (PlainRows) {
        QTest::newRow("unprotected, no pins") << int(P::None) << false << QStringList() << true
                                              << warn << Unprotected << "image" << false;
        QTest::newRow("unprotected, with pins")
            << int(P::None) << true << QStringList() << true << QStringList()
            << PinsStart + Unprotected + PinsEnd << "image" << false;
    }
    if (ProtectedRows) {
        QTest::newRow("read-protected: removal erases, no separate erase")
            << int(P::Read) << false << QStringList() << true << warn
            << Connect + ProbeRefused + ReadoutUnprotect + OptionRead + Voltage + Program << "image"
            << false;
        if (!L47) {
            QTest::newRow("write-protected")
                << int(P::Write) << false << QStringList() << true << warn
                << Connect + Probe + OptionRead + Voltage + WriteUnprotect + OptionRead + Erase
                    + Program
                << "image" << false;
        }
        QTest::newRow("read- and write-protected, with pins")
            << int(P::ReadWrite) << true << QStringList() << true << QStringList()
            << PinsStart + Connect + ProbeRefused + ReadoutUnprotect + OptionRead + Voltage
                + WriteUnprotect + OptionRead + Program + PinsEnd
            << "image" << false;
        if (L47) {
            QTest::newRow("proprietary-code area counts as read protection")
                << int(P::Pcrop) << false << QStringList() << true << warn
                << Connect + Probe + OptionRead + ReadoutUnprotect + OptionRead + Program << "image"
                << false;
            QTest::newRow("proprietary-code area that will not clear")
                << int(P::PcropStuck) << false << QStringList() << false
                << QStringList { NoPinsWarning, "F:Failed to remove target write protection" }
                << Connect + Probe + OptionRead + ReadoutUnprotect + OptionRead << "erased"
                << false;
        } else {
            QTest::newRow("write protection that will not clear")
                << int(P::WriteStuck) << false << QStringList() << false
                << QStringList { NoPinsWarning, "F:Failed to remove target write protection" }
                << Connect + Probe + OptionRead + Voltage + WriteUnprotect + OptionRead << "old"
                << false;
            QTest::newRow("read protection that will not clear")
                << int(P::ReadStuck) << false << QStringList() << false
                << QStringList { NoPinsWarning, "F:Expected ACK, Got NACK" }
                << Connect + ProbeRefused + ReadoutUnprotect + ProbeRefused << "old" << true;
        }
    }

    if (PlainRows) {
        QTest::newRow("-o r sets read protection after programming")
            << int(P::None) << false << QStringList { "-o", "r" } << true << warn
            << Unprotected + SetReadProtection << "image" << true;
        if (!L47) {
            QTest::newRow("-o R with pins, then the application starts")
                << int(P::None) << true << QStringList { "-o", "R" } << true << QStringList()
                << PinsStart + Unprotected + SetReadProtection + PinsEnd << "image" << true;
            QTest::newRow("-o xR: x warned about, R still set")
                << int(P::None) << false << QStringList { "-o", "xR" } << true
                << QStringList { NoPinsWarning, "W:Unsupported option 'x'" }
                << Unprotected + SetReadProtection << "image" << true;
            QTest::newRow("-o x alone writes no option bytes")
                << int(P::None) << false << QStringList { "-o", "x" } << true
                << QStringList { NoPinsWarning, "W:Unsupported option 'x'" } << Unprotected
                << "image" << false;
            QTest::newRow("-o with an empty value writes no option bytes")
                << int(P::None) << false << QStringList { "-o", "" } << true << warn << Unprotected
                << "image" << false;
            QTest::newRow("both device flags take the STM32F76x path")
                << int(P::None) << false << QStringList { "--stm32l47" } << true << warn
                << Unprotected << "image" << false;
        }
    }
}

void TestMcuLoaderFlow::programming()
{
    QFETCH(int, protection);
    QFETCH(bool, pins);
    QFETCH(QStringList, extraArguments);
    QFETCH(bool, succeeds);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, log);
    QFETCH(QString, flashAfter);
    QFETCH(bool, readProtectedAfter);

    BootloaderSim::Options options;
    options.timing = false; // time does not matter here
    options.kind = Kind;
    options.protection = ChipModel::Protection(protection);
    if (pins) {
        options.resetPin = ResetPin;
        options.bootPin = BootPin;
    }
    BootloaderSim sim(options);
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    // An old image that must not survive.
    sim.chip().loadFlash(ImageAddress, Scenario::pattern(4096, 99));
    sim.chip().loadFlash(ImageAddress + 0x80000, Scenario::pattern(1024, 98));
    const QByteArray optionsBefore = sim.chip().optionBytes();

    const QByteArray image = Scenario::pattern(ImageSize, 1);
    const QString file = root + QStringLiteral("/image.srec");
    QVERIFY(Scenario::writeFile(file, Scenario::sRecordFile(ImageAddress, image)));

    QStringList arguments = { deviceFlag(), file, QStringLiteral("/dev/ttyBOOT") };
    if (pins)
        arguments << "-r" << QString::number(ResetPin) << "-b" << QString::number(BootPin);
    arguments += extraArguments;
    const Scenario::Result result = Scenario::run(arguments);

    QVERIFY(result.finished);
    if (succeeds) {
        QVERIFY2(!result.crashed && result.exitCode == 0, result.standardError.constData());
    } else {
        QVERIFY(result.crashed);
    }
    QCOMPARE(result.visible(), messages);
    QVERIFY2(result.debug().isEmpty(), "debug lines only with -d");
    // The last reset arrives through the GPIO files after McuLoader has gone.
    QTRY_VERIFY_WITH_TIMEOUT(sim.commandLog().size() >= log.size(), 5000);
    QCOMPARE(sim.commandLog(), log);

    QByteArray expectedFlash(sim.chip().flashSize(), char(0xFF));
    if (flashAfter == QLatin1String("image")) {
        expectedFlash.replace(0, image.size(), image);
    } else if (flashAfter == QLatin1String("old")) {
        expectedFlash.replace(0, 4096, Scenario::pattern(4096, 99));
        expectedFlash.replace(0x80000, 1024, Scenario::pattern(1024, 98));
    }
    QVERIFY(sim.chip().flash() == expectedFlash);

    QCOMPARE(sim.chip().readProtectionLevel(), readProtectedAfter ? 1 : 0);
    if (readProtectedAfter && succeeds) {
        // Only the protection level changes: level 1 is 0x00 in the RDP byte.
        QByteArray expectedOptions = optionsBefore;
        if (L47) {
            expectedOptions[0] = char(0x00);
            expectedOptions[3] = char(0xFF);
        } else {
            expectedOptions[1] = char(0x00);
        }
        QCOMPARE(sim.chip().optionBytes().toHex(), expectedOptions.toHex());
    }
}

#if FLOW_ROWS & 1
void TestMcuLoaderFlow::debugLines()
{
    BootloaderSim::Options options;
    options.timing = false; // time does not matter here
    options.kind = Kind;
    BootloaderSim sim(options);
    QVERIFY(sim.start());
    const QString file = root + QStringLiteral("/image.srec");
    QVERIFY(Scenario::writeFile(
        file, Scenario::sRecordFile(ImageAddress, Scenario::pattern(ImageSize, 2))));

    const Scenario::Result result = Scenario::run({ "-d", deviceFlag(), file, "/dev/ttyBOOT" });
    QVERIFY(result.finished && !result.crashed);
    QCOMPARE(result.exitCode, 0);

    QStringList messages = result.messages;
    // Pseudo-terminals have no modem lines; that is noted, and not fatal.
    const int modemLines = messages.indexOf(QRegularExpression(QStringLiteral(
        "^D:StmTarget::openPort: cannot set break, DTR or RTS .*, going on without$")));
    QVERIFY(modemLines >= 0);
    messages.removeAt(modemLines);

    QStringList expected = {
        "D:Command line options:",
        "D:- Debug      : true",
        QStringLiteral("D:- Input file : \"%1\"").arg(file),
        "D:- Serial port: \"/dev/ttyBOOT\"",
        "D:- Reset pin  : 0",
        "D:- Boot pin   : 0",
        L47 ? "D:- Device     : 1" : "D:- Device     : 2",
        "D:- Options    : \"\"",
        QStringLiteral("D:Processing input file: \"%1\"").arg(file),
        "D:Setting file offset to : 0x08000000",
        "D:File read, image size is: 300 Bytes",
        "D:Connecting...",
        "D:Opened serial port: /dev/ttyBOOT",
        NoPinsWarning,
        "D:Target open OK",
        "D:Get target version: 0x31",
        L47 ? "D:Get signature: 0x0415" : "D:Get signature: 0x0451",
        "D:Checking read enabled on address 0x08000000",
        "D:Read enabled: Yes",
    };
    if (L47) {
        expected += { "D:Read data at 0x1FFF7800, size 40", "D:Read done",
                      "D:Read data at 0x1FFFF808, size 32", "D:Read done" };
    } else {
        expected += { "D:Read data at 0x1FFF0000, size 32", "D:Read done",
                      "D:Write data at 0xFFFF0000, size 2", "D:Write done" };
    }
    // The aligned sizes: 300 bytes are 75 words but 37.5 double words.
    const int written = 256 + LastBlock;
    expected += { "D:Erasing device...",
                  "D:Erase device",
                  QStringLiteral("D:Write data at 0x08000000, size %1").arg(written),
                  "D:Write done",
                  QStringLiteral("D:Verify data at 0x08000000, size %1").arg(written),
                  "D:Verify OK",
                  "D:Close serial port" };
    QCOMPARE(messages, expected);
}
#endif

ORVANE_TEST_MAIN(TestMcuLoaderFlow)
#include "tst_mculoader_flow.moc"
