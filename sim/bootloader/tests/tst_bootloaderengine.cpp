#include "bootloaderengine.h"
#include "chipmodel.h"
#include "testmain.h"

#include <QtTest>

// The simulated boot loader byte by byte, from the host's side: every
// command with its replies and log line, the chip's memory and protection
// rules, and each scripted fault.

Q_DECLARE_METATYPE(BootloaderConfig)

namespace {

struct Exchange
{
    QByteArray replies;
    int delayMs = 0; // sum of the delays before delayed replies
    int resets = 0;
};

// Feeds `input` byte by byte; a system reset restarts the boot loader as the
// simulator does when nothing drives the boot-mode line.
Exchange exchange(BootloaderEngine& engine, const QByteArray& input)
{
    Exchange result;
    for (const char byte : input) {
        const BootloaderEngine::Reply reply = engine.feed(quint8(byte));
        result.replies += reply.now + reply.later;
        if (!reply.later.isEmpty())
            result.delayMs += reply.laterDelayMs;
        if (reply.systemReset) {
            ++result.resets;
            engine.restart(true, QStringLiteral("SYSTEM"));
        }
    }
    return result;
}

BootloaderConfig faults(const std::function<void(BootloaderConfig::Faults&)>& set)
{
    BootloaderConfig config;
    set(config.faults);
    return config;
}

BootloaderConfig eraseForm(BootloaderConfig::EraseForm form)
{
    BootloaderConfig config;
    config.eraseForm = form;
    return config;
}

BootloaderConfig timed()
{
    BootloaderConfig config;
    config.timed = true;
    return config;
}

const char* const F76FactoryOptions
    = "fdaa0255ffffffff ffff0000ffffffff 80007fffffffffff 4000bfffffffffff";

} // namespace

class TestBootloaderEngine : public QObject
{
    Q_OBJECT
private slots:
    void commands_data();
    void commands();
    void protectionStates_data();
    void protectionStates();
    void optionBytesWriteRestartsTheBootloader();
    void readoutUnprotect_data();
    void readoutUnprotect();
    void resetLinesDecideWhatRuns();
    void faultNamesParse_data();
    void faultNamesParse();
};

void TestBootloaderEngine::commands_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("protection");
    QTest::addColumn<BootloaderConfig>("config");
    QTest::addColumn<QByteArray>("input"); // hex, blanks ignored
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<int>("delayMs");

    const int f76 = int(ChipModel::Kind::F76);
    const int l47 = int(ChipModel::Kind::L47);
    using P = ChipModel::Protection;
    const int none = int(P::None);
    const BootloaderConfig plain;

    QTest::newRow("sync") << f76 << none << plain << QByteArray("7f") << QByteArray("79")
                          << QStringList { "SYNC" } << 0;
    QTest::newRow("noise before sync ignored") << f76 << none << plain << QByteArray("00 55 aa 7f")
                                               << QByteArray("79") << QStringList { "SYNC" } << 0;
    QTest::newRow("after sync 0x7F is a command byte")
        << f76 << none << plain << QByteArray("7f 7f 80") << QByteArray("79 1f")
        << QStringList { "SYNC", "NACK 0x7F: unknown command" } << 0;
    QTest::newRow("second sync taken as a command with a bad complement")
        << f76 << none << plain << QByteArray("7f 7f 7f") << QByteArray("79 1f")
        << QStringList { "SYNC", "NACK 0x7F: bad complement" } << 0;
    QTest::newRow("bad complement")
        << f76 << none << plain << QByteArray("7f 00 00") << QByteArray("79 1f")
        << QStringList { "SYNC", "NACK GET: bad complement" } << 0;
    QTest::newRow("GET") << f76 << none << plain << QByteArray("7f 00ff")
                         << QByteArray("79 79 0b 31 00 01 02 11 21 31 44 63 73 82 92 79")
                         << QStringList { "SYNC", "GET" } << 0;
    QTest::newRow("GET with the legacy erase")
        << f76 << none << eraseForm(BootloaderConfig::EraseForm::Legacy) << QByteArray("7f 00ff")
        << QByteArray("79 79 0b 31 00 01 02 11 21 31 43 63 73 82 92 79")
        << QStringList { "SYNC", "GET" } << 0;
    QTest::newRow("GET without an erase")
        << f76 << none << eraseForm(BootloaderConfig::EraseForm::None) << QByteArray("7f 00ff")
        << QByteArray("79 79 0a 31 00 01 02 11 21 31 63 73 82 92 79")
        << QStringList { "SYNC", "GET" } << 0;
    QTest::newRow("GET VERSION") << f76 << none << plain << QByteArray("7f 01fe")
                                 << QByteArray("79 79 31 00 00 79")
                                 << QStringList { "SYNC", "GET_VERSION" } << 0;
    QTest::newRow("GET ID, STM32F76x")
        << f76 << none << plain << QByteArray("7f 02fd") << QByteArray("79 79 01 0451 79")
        << QStringList { "SYNC", "GET_ID" } << 0;
    QTest::newRow("GET ID, STM32L47x")
        << l47 << none << plain << QByteArray("7f 02fd") << QByteArray("79 79 01 0415 79")
        << QStringList { "SYNC", "GET_ID" } << 0;

    QTest::newRow("READ the STM32F76x option bytes")
        << f76 << none << plain << QByteArray("7f 11ee 1fff0000e0 1fe0")
        << QByteArray("79 79 79 79") + F76FactoryOptions
        << QStringList { "SYNC", "READ 0x1FFF0000 32" } << 0;
    QTest::newRow("READ with a wrong address checksum")
        << f76 << none << plain << QByteArray("7f 11ee 0800000000") << QByteArray("79 79 1f")
        << QStringList { "SYNC", "NACK READ: address checksum" } << 0;
    QTest::newRow("READ of an unmapped address")
        << f76 << none << plain << QByteArray("7f 11ee 3000000030") << QByteArray("79 79 1f")
        << QStringList { "SYNC", "NACK READ: address 0x30000000 not readable" } << 0;
    QTest::newRow("READ with a wrong count complement")
        << f76 << none << plain << QByteArray("7f 11ee 0800000008 0300")
        << QByteArray("79 79 79 1f") << QStringList { "SYNC", "NACK READ: count checksum" } << 0;
    QTest::newRow("READ past the end of the option bytes")
        << f76 << none << plain << QByteArray("7f 11ee 1fff0010f0 1fe0")
        << QByteArray("79 79 79 1f")
        << QStringList { "SYNC", "NACK READ: 32 bytes at 0x1FFF0010 not readable" } << 0;
    QTest::newRow("READ refused while read-protected")
        << f76 << int(P::Read) << plain << QByteArray("7f 11ee") << QByteArray("79 1f")
        << QStringList { "SYNC", "NACK READ: read protection active" } << 0;

    QTest::newRow("WRITE, then READ back")
        << f76 << none << plain
        << QByteArray("7f 31ce 0800000008 03deadbeef21 11ee 0800000008 03fc")
        << QByteArray("79 79 79 79 79 79 79 deadbeef")
        << QStringList { "SYNC", "WRITE 0x08000000 4", "READ 0x08000000 4" } << 0;
    QTest::newRow("WRITE with a wrong data checksum")
        << f76 << none << plain << QByteArray("7f 31ce 0800000008 03deadbeef22")
        << QByteArray("79 79 79 1f")
        << QStringList { "SYNC", "NACK WRITE: data checksum at 0x08000000" } << 0;
    QTest::newRow("WRITE over flash that is not erased")
        << f76 << none << plain
        << QByteArray("7f 31ce 0800000008 03deadbeef21 31ce 0800000008 03deadbeef21")
        << QByteArray("79 79 79 79 79 79 1f")
        << QStringList { "SYNC", "WRITE 0x08000000 4", "NACK WRITE: 0x08000000 not erased" } << 0;
    QTest::newRow("WRITE into a write-protected sector")
        << f76 << int(P::Write) << plain << QByteArray("7f 31ce 0800000008 03deadbeef21")
        << QByteArray("79 79 79 1f")
        << QStringList { "SYNC", "NACK WRITE: 0x08000000 write-protected" } << 0;
    QTest::newRow("WRITE past a write-protected STM32L47x page")
        << l47 << int(P::Write) << plain << QByteArray("7f 31ce 0800800088 07deadbeefdeadbeef07")
        << QByteArray("79 79 79 79") << QStringList { "SYNC", "WRITE 0x08008000 8" } << 0;
    QTest::newRow("WRITE of 3 bytes: the STM32F76x programs whole words")
        << f76 << none << plain << QByteArray("7f 31ce 0800000008 02deadbecf")
        << QByteArray("79 79 79 1f")
        << QStringList { "SYNC", "NACK WRITE: 3 bytes at 0x08000000 not in whole 4-byte units" }
        << 0;
    QTest::newRow("WRITE at an address off a word")
        << f76 << none << plain << QByteArray("7f 31ce 080000020a 03deadbeef21")
        << QByteArray("79 79 79 1f")
        << QStringList { "SYNC", "NACK WRITE: 4 bytes at 0x08000002 not in whole 4-byte units" }
        << 0;
    QTest::newRow("WRITE of one word: the STM32L47x programs whole double words")
        << l47 << none << plain << QByteArray("7f 31ce 0800000008 03deadbeef21")
        << QByteArray("79 79 79 1f")
        << QStringList { "SYNC", "NACK WRITE: 4 bytes at 0x08000000 not in whole 8-byte units" }
        << 0;
    QTest::newRow("WRITE into RAM is not held to the flash's unit")
        << l47 << none << plain << QByteArray("7f 31ce 2000100030 02deadbecf")
        << QByteArray("79 79 79 79") << QStringList { "SYNC", "WRITE 0x20001000 3" } << 0;
    QTest::newRow("voltage range on the STM32F76x")
        << f76 << none << plain << QByteArray("7f 31ce ffff000000 0103fffd")
        << QByteArray("79 79 79 79") << QStringList { "SYNC", "WRITE 0xFFFF0000 2" } << 0;
    QTest::newRow("no voltage range on the STM32L47x")
        << l47 << none << plain << QByteArray("7f 31ce ffff000000") << QByteArray("79 79 1f")
        << QStringList { "SYNC", "NACK WRITE: address 0xFFFF0000 not writable" } << 0;

    QTest::newRow("mass erase") << f76 << none << plain << QByteArray("7f 44bb ffff00")
                                << QByteArray("79 79 79")
                                << QStringList { "SYNC", "EXTENDED_ERASE mass" } << 0;
    QTest::newRow("mass erase refused under write protection")
        << f76 << int(P::Write) << plain << QByteArray("7f 44bb ffff00") << QByteArray("79 79 1f")
        << QStringList { "SYNC", "NACK EXTENDED_ERASE: mass refused" } << 0;
    QTest::newRow("STM32L47x pages 0 and 1")
        << l47 << none << plain << QByteArray("7f 44bb 0001 0000 0001 00") << QByteArray("79 79 79")
        << QStringList { "SYNC", "EXTENDED_ERASE pages 0-1" } << 0;
    QTest::newRow("page list with a wrong checksum")
        << l47 << none << plain << QByteArray("7f 44bb 0001 0000 0001 01") << QByteArray("79 79 1f")
        << QStringList { "SYNC", "NACK EXTENDED_ERASE: page list checksum" } << 0;
    QTest::newRow("STM32F76x sector 12 does not exist")
        << f76 << none << plain << QByteArray("7f 44bb 0000 000c 0c") << QByteArray("79 79 1f")
        << QStringList { "SYNC", "NACK EXTENDED_ERASE: pages 12 refused" } << 0;
    QTest::newRow("STM32L47x bank 1")
        << l47 << none << plain << QByteArray("7f 44bb fffe 01") << QByteArray("79 79 79")
        << QStringList { "SYNC", "EXTENDED_ERASE bank1" } << 0;
    QTest::newRow("legacy global erase")
        << f76 << none << eraseForm(BootloaderConfig::EraseForm::Legacy)
        << QByteArray("7f 43bc ff00") << QByteArray("79 79 79")
        << QStringList { "SYNC", "ERASE global" } << 0;
    QTest::newRow("legacy page erase")
        << f76 << none << eraseForm(BootloaderConfig::EraseForm::Legacy)
        << QByteArray("7f 43bc 01 0001 00") << QByteArray("79 79 79")
        << QStringList { "SYNC", "ERASE pages 0-1" } << 0;
    QTest::newRow("extended erase when only the legacy one is announced")
        << f76 << none << eraseForm(BootloaderConfig::EraseForm::Legacy) << QByteArray("7f 44bb")
        << QByteArray("79 1f") << QStringList { "SYNC", "NACK EXTENDED_ERASE: unknown command" }
        << 0;

    QTest::newRow("timed: the STM32L47x's mass erase and a double word take their datasheet times")
        << l47 << none << timed()
        << QByteArray("7f 44bb ffff00 31ce 0800000008 07deadbeefdeadbeef07")
        << QByteArray("79 79 79 79 79 79")
        << QStringList { "SYNC", "EXTENDED_ERASE mass in 22130 us", "WRITE 0x08000000 8 in 82 us" }
        << 0;
    QTest::newRow("timed: STM32F76x sectors 0 and 4 take 250 ms and 1 s")
        << f76 << none << timed() << QByteArray("7f 44bb 0001 0000 0004 05")
        << QByteArray("79 79 79")
        << QStringList { "SYNC", "EXTENDED_ERASE pages 0,4 in 1250000 us" } << 0;
    QTest::newRow("readout unprotect restarts the boot loader")
        << f76 << int(P::Read) << plain << QByteArray("7f 926d 7f") << QByteArray("79 79 79 79")
        << QStringList { "SYNC", "READOUT_UNPROTECT", "SYSTEM RESET bootloader", "SYNC" } << 0;
    QTest::newRow("write unprotect restarts the boot loader")
        << f76 << int(P::Write) << plain << QByteArray("7f 738c 7f") << QByteArray("79 79 79 79")
        << QStringList { "SYNC", "WRITE_UNPROTECT", "SYSTEM RESET bootloader", "SYNC" } << 0;
    QTest::newRow("write unprotect refused while read-protected")
        << f76 << int(P::Read) << plain << QByteArray("7f 738c") << QByteArray("79 1f")
        << QStringList { "SYNC", "NACK WRITE_UNPROTECT: read protection active" } << 0;
    QTest::newRow("readout protect")
        << f76 << none << plain << QByteArray("7f 827d") << QByteArray("79 79 79")
        << QStringList { "SYNC", "READOUT_PROTECT", "SYSTEM RESET bootloader" } << 0;
    QTest::newRow("write protect sectors 0 and 1")
        << f76 << none << plain << QByteArray("7f 639c 01 0001 00") << QByteArray("79 79 79")
        << QStringList { "SYNC", "WRITE_PROTECT 0-1", "SYSTEM RESET bootloader" } << 0;
    QTest::newRow("GO: the application does not hear the boot loader's commands")
        << f76 << none << plain << QByteArray("7f 21de 0800000008 7f 00ff")
        << QByteArray("79 79 79") << QStringList { "SYNC", "GO 0x08000000" } << 0;
    QTest::newRow("level 2: nothing answers")
        << f76 << int(P::Level2) << plain << QByteArray("7f 00ff") << QByteArray() << QStringList()
        << 0;

    QTest::newRow("fault: two syncs ignored")
        << f76 << none << faults([](BootloaderConfig::Faults& f) { f.silentSyncs = 2; })
        << QByteArray("7f 7f 7f") << QByteArray("79")
        << QStringList { "SYNC ignored", "SYNC ignored", "SYNC" } << 0;
    QTest::newRow("fault: 0x00 before the sync ACK")
        << f76 << none << faults([](BootloaderConfig::Faults& f) { f.earlyZeros = 1; })
        << QByteArray("7f") << QByteArray("00 79") << QStringList { "SYNC" } << 0;
    QTest::newRow("fault: sync answered with NACK, still unsynchronised")
        << f76 << none << faults([](BootloaderConfig::Faults& f) { f.syncReply = 0x1F; })
        << QByteArray("7f 7f") << QByteArray("1f 1f")
        << QStringList { "SYNC answered 0x1F", "SYNC answered 0x1F" } << 0;
    QTest::newRow("fault: GET not answered")
        << f76 << none << faults([](BootloaderConfig::Faults& f) { f.silentCommand = 0x00; })
        << QByteArray("7f 00ff") << QByteArray("79") << QStringList { "SYNC", "SILENT GET" } << 0;
    QTest::newRow("fault: GET ID answered with 0x5A")
        << f76 << none << faults([](BootloaderConfig::Faults& f) {
               f.replyCommand = 0x02;
               f.replyByte = 0x5A;
           })
        << QByteArray("7f 02fd") << QByteArray("79 5a")
        << QStringList { "SYNC", "GET_ID answered 0x5A" } << 0;
    QTest::newRow("fault: second write block refused")
        << f76 << none << faults([](BootloaderConfig::Faults& f) { f.nackWriteBlock = 2; })
        << QByteArray("7f 31ce 0800000008 03deadbeef21 31ce 080000040c 03deadbeef21")
        << QByteArray("79 79 79 79 79 79 1f")
        << QStringList { "SYNC", "WRITE 0x08000000 4",
                         "NACK WRITE: block 2 refused (scripted fault)" }
        << 0;
    QTest::newRow("fault: byte corrupted on read")
        << f76 << none
        << faults([](BootloaderConfig::Faults& f) { f.corruptReadAddress = 0x08000001; })
        << QByteArray("7f 11ee 0800000008 03fc") << QByteArray("79 79 79 79 ff00ffff")
        << QStringList { "SYNC", "READ 0x08000000 4" } << 0;
    QTest::newRow("fault: slow erase")
        << f76 << none << faults([](BootloaderConfig::Faults& f) { f.eraseDelayMs = 1500; })
        << QByteArray("7f 44bb ffff00") << QByteArray("79 79 79")
        << QStringList { "SYNC", "EXTENDED_ERASE mass" } << 1500;
    QTest::newRow("fault: slow write")
        << f76 << none << faults([](BootloaderConfig::Faults& f) { f.writeDelayMs = 700; })
        << QByteArray("7f 31ce 0800000008 03deadbeef21") << QByteArray("79 79 79 79")
        << QStringList { "SYNC", "WRITE 0x08000000 4" } << 700;
}

void TestBootloaderEngine::commands()
{
    QFETCH(int, kind);
    QFETCH(int, protection);
    QFETCH(BootloaderConfig, config);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, replies);
    QFETCH(QStringList, log);
    QFETCH(int, delayMs);

    ChipModel chip { ChipModel::Kind(kind), ChipModel::Protection(protection) };
    BootloaderEngine engine(&chip, config);
    const Exchange result = exchange(engine, QByteArray::fromHex(input));
    QCOMPARE(result.replies.toHex(), QByteArray::fromHex(replies).toHex());
    QCOMPARE(engine.log(), log);
    QCOMPARE(result.delayMs, delayMs);
}

void TestBootloaderEngine::protectionStates_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("protection");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("writeProtected");
    QTest::addColumn<bool>("pcrop");

    const int f76 = int(ChipModel::Kind::F76);
    const int l47 = int(ChipModel::Kind::L47);
    QTest::newRow("F76 none") << f76 << "none" << 0 << false << false;
    QTest::newRow("F76 read") << f76 << "read" << 1 << false << false;
    QTest::newRow("F76 write") << f76 << "write" << 0 << true << false;
    QTest::newRow("F76 read-write") << f76 << "read-write" << 1 << true << false;
    QTest::newRow("F76 level2") << f76 << "level2" << 2 << false << false;
    QTest::newRow("L47 none") << l47 << "none" << 0 << false << false;
    QTest::newRow("L47 read-stuck") << l47 << "read-stuck" << 1 << false << false;
    QTest::newRow("L47 write-stuck") << l47 << "write-stuck" << 0 << true << false;
    QTest::newRow("L47 pcrop") << l47 << "pcrop" << 0 << false << true;
    QTest::newRow("L47 pcrop-stuck") << l47 << "pcrop-stuck" << 0 << false << true;
}

void TestBootloaderEngine::protectionStates()
{
    QFETCH(int, kind);
    QFETCH(QString, protection);
    QFETCH(int, level);
    QFETCH(bool, writeProtected);
    QFETCH(bool, pcrop);

    ChipModel::Protection state = ChipModel::Protection::None;
    QVERIFY(ChipModel::parseProtection(protection, &state));
    const ChipModel chip(ChipModel::Kind(kind), state);
    QCOMPARE(chip.readProtectionLevel(), level);
    QCOMPARE(chip.writeProtectionActive(), writeProtected);
    QCOMPARE(chip.pcropActive(), pcrop);
    QCOMPARE(chip.optionBytes().size(), kind == int(ChipModel::Kind::L47) ? 80 : 32);
}

void TestBootloaderEngine::optionBytesWriteRestartsTheBootloader()
{
    ChipModel chip(ChipModel::Kind::F76);
    BootloaderEngine engine(&chip, BootloaderConfig());
    QByteArray options = QByteArray::fromHex(F76FactoryOptions);
    options[1] = char(0x00); // read-protection level 1
    QByteArray block;
    block.append(char(options.size() - 1));
    block.append(options);
    quint8 checksum = 0;
    for (const char byte : block)
        checksum ^= quint8(byte);
    block.append(char(checksum));

    const Exchange result = exchange(
        engine, QByteArray::fromHex("7f 31ce 1fff0000e0") + block + QByteArray::fromHex("7f 11ee"));
    QCOMPARE(result.replies.toHex(), QByteArray("79797979791f"));
    QCOMPARE(result.resets, 1);
    QCOMPARE(chip.readProtectionLevel(), 1);
    QCOMPARE(engine.log(),
             (QStringList { "SYNC", "WRITE 0x1FFF0000 32 option bytes", "SYSTEM RESET bootloader",
                            "SYNC", "NACK READ: read protection active" }));
}

void TestBootloaderEngine::readoutUnprotect_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("protection");
    QTest::addColumn<int>("levelAfter");
    QTest::addColumn<bool>("pcropAfter");
    QTest::addColumn<bool>("flashErased");

    using P = ChipModel::Protection;
    const int f76 = int(ChipModel::Kind::F76);
    const int l47 = int(ChipModel::Kind::L47);
    QTest::newRow("level 1 cleared, flash erased") << f76 << int(P::Read) << 0 << false << true;
    QTest::newRow("level 1 that will not clear") << f76 << int(P::ReadStuck) << 1 << false << false;
    QTest::newRow("proprietary-code area cleared") << l47 << int(P::Pcrop) << 0 << false << true;
    QTest::newRow("proprietary-code area that stays")
        << l47 << int(P::PcropStuck) << 0 << true << true;
}

void TestBootloaderEngine::readoutUnprotect()
{
    QFETCH(int, kind);
    QFETCH(int, protection);
    QFETCH(int, levelAfter);
    QFETCH(bool, pcropAfter);
    QFETCH(bool, flashErased);

    ChipModel chip { ChipModel::Kind(kind), ChipModel::Protection(protection) };
    chip.loadFlash(ChipModel::FlashBase + 0x100, QByteArray(64, 'x'));
    const QByteArray before = chip.flash();
    BootloaderEngine engine(&chip, BootloaderConfig());
    const Exchange result = exchange(engine, QByteArray::fromHex("7f 926d"));
    QCOMPARE(result.replies.toHex(), QByteArray("797979"));
    QCOMPARE(result.resets, 1);
    QCOMPARE(chip.readProtectionLevel(), levelAfter);
    QCOMPARE(chip.pcropActive(), pcropAfter);
    if (flashErased)
        QVERIFY(chip.flash() == QByteArray(chip.flashSize(), char(0xFF)));
    else
        QVERIFY(chip.flash() == before);
}

void TestBootloaderEngine::resetLinesDecideWhatRuns()
{
    ChipModel chip;
    BootloaderEngine engine(&chip, BootloaderConfig());
    engine.holdInReset();
    QCOMPARE(exchange(engine, QByteArray::fromHex("7f")).replies, QByteArray());
    engine.restart(false, QStringLiteral("PIN"));
    QCOMPARE(engine.state(), BootloaderEngine::State::Application);
    QCOMPARE(exchange(engine, QByteArray::fromHex("7f")).replies, QByteArray());
    engine.restart(true, QStringLiteral("PIN"));
    QCOMPARE(exchange(engine, QByteArray::fromHex("7f")).replies.toHex(), QByteArray("79"));
    // A reset in the middle of a command starts over.
    exchange(engine, QByteArray::fromHex("11ee 0800"));
    engine.restart(true, QStringLiteral("PIN"));
    QCOMPARE(exchange(engine, QByteArray::fromHex("7f 02fd")).replies.toHex(),
             QByteArray("797901045179"));
    QCOMPARE(engine.log(),
             (QStringList { "PIN RESET application", "PIN RESET bootloader", "SYNC",
                            "PIN RESET bootloader", "SYNC", "GET_ID" }));
}

void TestBootloaderEngine::faultNamesParse_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("decimal") << "silent-syncs=2" << true;
    QTest::newRow("hexadecimal") << "corrupt-read=0x08000010" << true;
    QTest::newRow("unknown name") << "explode=1" << false;
    QTest::newRow("no value") << "silent-syncs" << false;
    QTest::newRow("not a number") << "nack-write-block=three" << false;
}

void TestBootloaderEngine::faultNamesParse()
{
    QFETCH(QString, spec);
    QFETCH(bool, accepted);
    BootloaderConfig config;
    QString error;
    QCOMPARE(config.parseFault(spec, &error), accepted);
    QCOMPARE(error.isEmpty(), accepted);
    if (spec == QLatin1String("corrupt-read=0x08000010"))
        QCOMPARE(config.faults.corruptReadAddress, qint64(0x08000010));
}

ORVANE_TEST_MAIN(TestBootloaderEngine)
#include "tst_bootloaderengine.moc"
