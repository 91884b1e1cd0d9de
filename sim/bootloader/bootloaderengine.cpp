#include "bootloaderengine.h"

#include <algorithm>

namespace {

constexpr quint8 CmdGet = 0x00;
constexpr quint8 CmdGetVersion = 0x01;
constexpr quint8 CmdGetId = 0x02;
constexpr quint8 CmdRead = 0x11;
constexpr quint8 CmdGo = 0x21;
constexpr quint8 CmdWrite = 0x31;
constexpr quint8 CmdErase = 0x43;
constexpr quint8 CmdExtendedErase = 0x44;
constexpr quint8 CmdWriteProtect = 0x63;
constexpr quint8 CmdWriteUnprotect = 0x73;
constexpr quint8 CmdReadoutProtect = 0x82;
constexpr quint8 CmdReadoutUnprotect = 0x92;

constexpr int AddressBytes = 5; // four address bytes, MSB first, and their XOR
constexpr quint8 GlobalErase = 0xFF;
constexpr quint16 MassErase = 0xFFFF;
constexpr quint16 Bank1Erase = 0xFFFE;
constexpr quint16 Bank2Erase = 0xFFFD;
constexpr quint16 FirstSpecialErase = 0xFFF0;
// GET VERSION's two option bytes, kept for compatibility and always 0.
constexpr char GetVersionOptionBytes[] = { 0, 0 };

quint8 xorOf(const QByteArray& bytes, int from, int to)
{
    quint8 value = 0;
    for (int i = from; i < to; ++i)
        value ^= quint8(bytes.at(i));
    return value;
}

// "0-3,7" for a sorted list of numbers.
QString ranges(const QVector<int>& numbers)
{
    QStringList parts;
    for (int i = 0; i < numbers.size();) {
        int j = i;
        while (j + 1 < numbers.size() && numbers.at(j + 1) == numbers.at(j) + 1)
            ++j;
        parts.append(i == j ? QString::number(numbers.at(i))
                            : QStringLiteral("%1-%2").arg(numbers.at(i)).arg(numbers.at(j)));
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

QString hex32(quint32 value)
{
    return QString::asprintf("0x%08X", value);
}

QString hex8(int value)
{
    return QString::asprintf("0x%02X", value & 0xFF);
}

} // namespace

BootloaderEngine::BootloaderEngine(ChipModel* chip, const BootloaderConfig& config)
    : chip(chip)
    , config(config)
    , silentSyncsLeft(config.faults.silentSyncs)
{
    if (chip->readProtectionLevel() == 2)
        currentState = State::Disabled;
}

QString BootloaderEngine::commandName(quint8 code)
{
    switch (code) {
    case CmdGet:
        return QStringLiteral("GET");
    case CmdGetVersion:
        return QStringLiteral("GET_VERSION");
    case CmdGetId:
        return QStringLiteral("GET_ID");
    case CmdRead:
        return QStringLiteral("READ");
    case CmdGo:
        return QStringLiteral("GO");
    case CmdWrite:
        return QStringLiteral("WRITE");
    case CmdErase:
        return QStringLiteral("ERASE");
    case CmdExtendedErase:
        return QStringLiteral("EXTENDED_ERASE");
    case CmdWriteProtect:
        return QStringLiteral("WRITE_PROTECT");
    case CmdWriteUnprotect:
        return QStringLiteral("WRITE_UNPROTECT");
    case CmdReadoutProtect:
        return QStringLiteral("READOUT_PROTECT");
    case CmdReadoutUnprotect:
        return QStringLiteral("READOUT_UNPROTECT");
    default:
        return hex8(code);
    }
}

QVector<quint8> BootloaderEngine::announcedCommands() const
{
    QVector<quint8> codes = { CmdGet, CmdGetVersion, CmdGetId, CmdRead, CmdGo, CmdWrite };
    if (config.eraseForm == BootloaderConfig::EraseForm::Extended)
        codes.append(CmdExtendedErase);
    else if (config.eraseForm == BootloaderConfig::EraseForm::Legacy)
        codes.append(CmdErase);
    codes += { CmdWriteProtect, CmdWriteUnprotect, CmdReadoutProtect, CmdReadoutUnprotect };
    codes += config.extraCommands;
    return codes;
}

void BootloaderEngine::record(const QString& line)
{
    entries.append(line);
    if (onLog)
        onLog(line);
}

void BootloaderEngine::restart(bool bootloader, const QString& cause)
{
    collected.clear();
    handler = nullptr;
    if (chip->readProtectionLevel() == 2) {
        currentState = State::Disabled;
        record(cause + QStringLiteral(" RESET disabled"));
        return;
    }
    currentState = bootloader ? State::WaitSync : State::Application;
    record(cause
           + (bootloader ? QStringLiteral(" RESET bootloader")
                         : QStringLiteral(" RESET application")));
}

void BootloaderEngine::holdInReset()
{
    currentState = State::HeldInReset;
    collected.clear();
    handler = nullptr;
}

void BootloaderEngine::expect(int total, Handler next, const QByteArray& prefix)
{
    currentState = State::Collect;
    collected = prefix;
    expectedCount = total;
    handler = next;
}

BootloaderEngine::Reply BootloaderEngine::nack(const QString& reason)
{
    record(QStringLiteral("NACK %1: %2").arg(commandName(command), reason));
    currentState = State::Command;
    Reply reply;
    reply.now.append(char(Nack));
    return reply;
}

BootloaderEngine::Reply BootloaderEngine::feed(quint8 byte)
{
    Reply reply;
    switch (currentState) {
    case State::HeldInReset:
    case State::Application:
    case State::Disabled:
        return reply;
    case State::WaitSync:
        // Until synchronised, the boot loader only looks for 0x7F.
        if (byte != SyncByte)
            return reply;
        if (silentSyncsLeft > 0) {
            --silentSyncsLeft;
            record(QStringLiteral("SYNC ignored"));
            return reply;
        }
        reply.now.fill('\0', config.faults.earlyZeros);
        if (config.faults.syncReply >= 0) {
            reply.now.append(char(config.faults.syncReply));
            record(QStringLiteral("SYNC answered ") + hex8(config.faults.syncReply));
            return reply;
        }
        reply.now.append(char(Ack));
        record(QStringLiteral("SYNC"));
        currentState = State::Command;
        return reply;
    case State::Command:
        command = byte;
        currentState = State::Complement;
        return reply;
    case State::Complement:
        currentState = State::Command;
        if (byte != quint8(~command))
            return nack(QStringLiteral("bad complement"));
        return dispatch(command);
    case State::Collect:
        collected.append(char(byte));
        if (collected.size() < expectedCount)
            return reply;
        const Handler current = handler;
        const QByteArray bytes = collected;
        currentState = State::Command;
        handler = nullptr;
        return (this->*current)(bytes);
    }
    return reply;
}

BootloaderEngine::Reply BootloaderEngine::dispatch(quint8 code)
{
    const BootloaderConfig::Faults& faults = config.faults;
    Reply reply;
    if (!announcedCommands().contains(code))
        return nack(QStringLiteral("unknown command"));
    if (faults.silentCommand == code) {
        record(QStringLiteral("SILENT %1").arg(commandName(code)));
        return reply;
    }
    if (faults.replyCommand == code) {
        record(commandName(code) + QStringLiteral(" answered ") + hex8(faults.replyByte));
        reply.now.append(char(faults.replyByte));
        return reply;
    }

    const bool needsUnprotected = code == CmdRead || code == CmdWrite || code == CmdGo
        || code == CmdErase || code == CmdExtendedErase || code == CmdWriteProtect
        || code == CmdWriteUnprotect;
    if (needsUnprotected && chip->readProtectionLevel() != 0)
        return nack(QStringLiteral("read protection active"));

    reply.now.append(char(Ack));
    switch (code) {
    case CmdGet: {
        const QVector<quint8> codes = announcedCommands();
        reply.now.append(char(codes.size())); // bytes that follow, less one
        reply.now.append(char(config.version));
        for (quint8 c : codes)
            reply.now.append(char(c));
        reply.now.append(char(Ack));
        record(QStringLiteral("GET"));
        return reply;
    }
    case CmdGetVersion:
        reply.now.append(char(config.version));
        reply.now.append(GetVersionOptionBytes, sizeof(GetVersionOptionBytes));
        reply.now.append(char(Ack));
        record(QStringLiteral("GET_VERSION"));
        return reply;
    case CmdGetId: {
        const quint16 id = config.productId >= 0 ? quint16(config.productId) : chip->productId();
        reply.now.append(char(1)); // bytes that follow, less one
        reply.now.append(char(id >> 8));
        reply.now.append(char(id & 0xFF));
        reply.now.append(char(Ack));
        record(QStringLiteral("GET_ID"));
        return reply;
    }
    case CmdRead:
        expect(AddressBytes, &BootloaderEngine::onReadAddress);
        return reply;
    case CmdWrite:
        expect(AddressBytes, &BootloaderEngine::onWriteAddress);
        return reply;
    case CmdGo:
        expect(AddressBytes, &BootloaderEngine::onGoAddress);
        return reply;
    case CmdErase:
        expect(1, &BootloaderEngine::onEraseCount);
        return reply;
    case CmdExtendedErase:
        expect(2, &BootloaderEngine::onExtendedEraseCount);
        return reply;
    case CmdWriteProtect:
        expect(1, &BootloaderEngine::onWriteProtectCount);
        return reply;
    case CmdWriteUnprotect:
        chip->writeUnprotect();
        record(QStringLiteral("WRITE_UNPROTECT"));
        reply.later.append(char(Ack));
        reply.laterDelayMs = faults.eraseDelayMs;
        reply.systemReset = true;
        return reply;
    case CmdReadoutProtect:
        chip->readoutProtect();
        record(QStringLiteral("READOUT_PROTECT"));
        reply.now.append(char(Ack));
        reply.systemReset = true;
        return reply;
    case CmdReadoutUnprotect:
        // Mass-erases the flash, then clears the protection and restarts.
        chip->readoutUnprotect();
        reply.busyNs = config.timed ? chip->massEraseNs() : 0;
        record(QStringLiteral("READOUT_UNPROTECT") + took(reply.busyNs));
        reply.later.append(char(Ack));
        reply.laterDelayMs = faults.eraseDelayMs;
        reply.systemReset = true;
        return reply;
    default:
        return nack(QStringLiteral("not handled"));
    }
}

bool BootloaderEngine::addressValid(const QByteArray& bytes, quint32* value) const
{
    if (xorOf(bytes, 0, 4) != quint8(bytes.at(4)))
        return false;
    *value = quint32(quint8(bytes.at(0))) << 24 | quint32(quint8(bytes.at(1))) << 16
        | quint32(quint8(bytes.at(2))) << 8 | quint32(quint8(bytes.at(3)));
    return true;
}

BootloaderEngine::Reply BootloaderEngine::onReadAddress(const QByteArray& bytes)
{
    if (!addressValid(bytes, &address))
        return nack(QStringLiteral("address checksum"));
    if (!chip->isReadable(address, 1))
        return nack(QStringLiteral("address %1 not readable").arg(hex32(address)));
    expect(2, &BootloaderEngine::onReadCount);
    Reply reply;
    reply.now.append(char(Ack));
    return reply;
}

BootloaderEngine::Reply BootloaderEngine::onReadCount(const QByteArray& bytes)
{
    const quint8 n = quint8(bytes.at(0));
    if (quint8(bytes.at(1)) != quint8(~n))
        return nack(QStringLiteral("count checksum"));
    const int length = n + 1;
    if (!chip->isReadable(address, length))
        return nack(QStringLiteral("%1 bytes at %2 not readable").arg(length).arg(hex32(address)));
    QByteArray data = chip->read(address, length);
    const qint64 corrupt = config.faults.corruptReadAddress;
    if (corrupt >= address && corrupt < qint64(address) + length)
        data[int(corrupt - address)] = char(~quint8(data.at(int(corrupt - address))));
    record(QStringLiteral("READ %1 %2").arg(hex32(address)).arg(length));
    Reply reply;
    reply.now.append(char(Ack));
    reply.now.append(data);
    return reply;
}

BootloaderEngine::Reply BootloaderEngine::onWriteAddress(const QByteArray& bytes)
{
    if (!addressValid(bytes, &address))
        return nack(QStringLiteral("address checksum"));
    if (!chip->isWritableAddress(address))
        return nack(QStringLiteral("address %1 not writable").arg(hex32(address)));
    expect(1, &BootloaderEngine::onWriteCount);
    Reply reply;
    reply.now.append(char(Ack));
    return reply;
}

BootloaderEngine::Reply BootloaderEngine::onWriteCount(const QByteArray& bytes)
{
    count = quint8(bytes.at(0)) + 1;
    // The count byte (part of the checksum), the data and the checksum.
    expect(1 + count + 1, &BootloaderEngine::onWriteData, bytes);
    return Reply();
}

BootloaderEngine::Reply BootloaderEngine::onWriteData(const QByteArray& bytes)
{
    // bytes: count byte, data, checksum.
    if (xorOf(bytes, 0, bytes.size() - 1) != quint8(bytes.at(bytes.size() - 1)))
        return nack(QStringLiteral("data checksum at %1").arg(hex32(address)));
    ++writeBlocks;
    if (config.faults.nackWriteBlock == writeBlocks)
        return nack(QStringLiteral("block %1 refused (scripted fault)").arg(writeBlocks));
    const QByteArray data = bytes.mid(1, count);
    Reply reply;
    switch (chip->write(address, data)) {
    case ChipModel::WriteResult::Written:
        reply.busyNs = config.timed ? chip->programNs(address, count) : 0;
        record(QStringLiteral("WRITE %1 %2").arg(hex32(address)).arg(count) + took(reply.busyNs));
        reply.later.append(char(Ack));
        reply.laterDelayMs = config.faults.writeDelayMs;
        return reply;
    case ChipModel::WriteResult::OptionsWritten:
        // The boot loader restarts to load the new option bytes.
        record(QStringLiteral("WRITE %1 %2 option bytes").arg(hex32(address)).arg(count));
        reply.now.append(char(Ack));
        reply.systemReset = true;
        return reply;
    case ChipModel::WriteResult::NotErased:
        return nack(QStringLiteral("%1 not erased").arg(hex32(address)));
    case ChipModel::WriteResult::WriteProtected:
        return nack(QStringLiteral("%1 write-protected").arg(hex32(address)));
    case ChipModel::WriteResult::Unaligned:
        return nack(QStringLiteral("%1 bytes at %2 not in whole %3-byte units")
                        .arg(count)
                        .arg(hex32(address))
                        .arg(chip->writeUnit()));
    case ChipModel::WriteResult::BadAddress:
        break;
    }
    return nack(QStringLiteral("%1 bytes at %2 not writable").arg(count).arg(hex32(address)));
}

BootloaderEngine::Reply BootloaderEngine::onGoAddress(const QByteArray& bytes)
{
    if (!addressValid(bytes, &address))
        return nack(QStringLiteral("address checksum"));
    if (!chip->isExecutable(address))
        return nack(QStringLiteral("address %1 not executable").arg(hex32(address)));
    record(QStringLiteral("GO %1").arg(hex32(address)));
    currentState = State::Application;
    Reply reply;
    reply.now.append(char(Ack));
    return reply;
}

QString BootloaderEngine::took(qint64 busyNs) const
{
    if (!config.timed)
        return QString();
    return QStringLiteral(" in %1 us").arg((busyNs + 500) / 1000);
}

BootloaderEngine::Reply BootloaderEngine::erased(bool ok, const QString& what, qint64 busyNs)
{
    if (!ok)
        return nack(what + QStringLiteral(" refused"));
    Reply reply;
    reply.busyNs = config.timed ? busyNs : 0;
    record(commandName(command) + QLatin1Char(' ') + what + took(reply.busyNs));
    reply.later.append(char(Ack));
    reply.laterDelayMs = config.faults.eraseDelayMs;
    return reply;
}

BootloaderEngine::Reply BootloaderEngine::onEraseCount(const QByteArray& bytes)
{
    const quint8 n = quint8(bytes.at(0));
    if (n == GlobalErase) {
        expect(1, &BootloaderEngine::onEraseGlobal);
        return Reply();
    }
    // The count byte, n + 1 page numbers and the checksum.
    expect(1 + (n + 1) + 1, &BootloaderEngine::onErasePages, bytes);
    return Reply();
}

BootloaderEngine::Reply BootloaderEngine::onEraseGlobal(const QByteArray& bytes)
{
    if (quint8(bytes.at(0)) != 0x00)
        return nack(QStringLiteral("global erase checksum"));
    return erased(chip->massErase(), QStringLiteral("global"), chip->massEraseNs());
}

BootloaderEngine::Reply BootloaderEngine::onErasePages(const QByteArray& bytes)
{
    // bytes: count byte, page numbers, checksum.
    if (xorOf(bytes, 0, bytes.size() - 1) != quint8(bytes.at(bytes.size() - 1)))
        return nack(QStringLiteral("page list checksum"));
    QVector<int> numbers;
    for (int i = 1; i < bytes.size() - 1; ++i)
        numbers.append(quint8(bytes.at(i)));
    std::sort(numbers.begin(), numbers.end());
    return erased(chip->erasePages(numbers), QStringLiteral("pages ") + ranges(numbers),
                  chip->eraseNs(numbers));
}

BootloaderEngine::Reply BootloaderEngine::onExtendedEraseCount(const QByteArray& bytes)
{
    const quint16 n = quint16(quint8(bytes.at(0)) << 8 | quint8(bytes.at(1)));
    if (n >= FirstSpecialErase) {
        expect(2 + 1, &BootloaderEngine::onExtendedEraseSpecial, bytes);
    } else {
        // Two bytes per page, then the checksum over everything.
        expect(2 + 2 * (n + 1) + 1, &BootloaderEngine::onExtendedErasePages, bytes);
    }
    return Reply();
}

BootloaderEngine::Reply BootloaderEngine::onExtendedEraseSpecial(const QByteArray& bytes)
{
    if (xorOf(bytes, 0, 2) != quint8(bytes.at(2)))
        return nack(QStringLiteral("special erase checksum"));
    const quint16 n = quint16(quint8(bytes.at(0)) << 8 | quint8(bytes.at(1)));
    switch (n) {
    case MassErase:
        return erased(chip->massErase(), QStringLiteral("mass"), chip->massEraseNs());
    case Bank1Erase:
        return erased(chip->eraseBank(1), QStringLiteral("bank1"), chip->bankEraseNs());
    case Bank2Erase:
        return erased(chip->eraseBank(2), QStringLiteral("bank2"), chip->bankEraseNs());
    default:
        return nack(QString::asprintf("special erase 0x%04X", n));
    }
}

BootloaderEngine::Reply BootloaderEngine::onExtendedErasePages(const QByteArray& bytes)
{
    if (xorOf(bytes, 0, bytes.size() - 1) != quint8(bytes.at(bytes.size() - 1)))
        return nack(QStringLiteral("page list checksum"));
    QVector<int> numbers;
    for (int i = 2; i + 1 < bytes.size() - 1; i += 2)
        numbers.append(quint8(bytes.at(i)) << 8 | quint8(bytes.at(i + 1)));
    std::sort(numbers.begin(), numbers.end());
    return erased(chip->erasePages(numbers), QStringLiteral("pages ") + ranges(numbers),
                  chip->eraseNs(numbers));
}

BootloaderEngine::Reply BootloaderEngine::onWriteProtectCount(const QByteArray& bytes)
{
    expect(1 + (quint8(bytes.at(0)) + 1) + 1, &BootloaderEngine::onWriteProtectSectors, bytes);
    return Reply();
}

BootloaderEngine::Reply BootloaderEngine::onWriteProtectSectors(const QByteArray& bytes)
{
    if (xorOf(bytes, 0, bytes.size() - 1) != quint8(bytes.at(bytes.size() - 1)))
        return nack(QStringLiteral("sector list checksum"));
    QVector<int> numbers;
    for (int i = 1; i < bytes.size() - 1; ++i)
        numbers.append(quint8(bytes.at(i)));
    std::sort(numbers.begin(), numbers.end());
    chip->writeProtect(numbers);
    record(QStringLiteral("WRITE_PROTECT ") + ranges(numbers));
    Reply reply;
    reply.now.append(char(Ack));
    reply.systemReset = true;
    return reply;
}
