#include "stmisp.h"

#include <QThread>
#include <QtGlobal>

#include <cctype>
#include <initializer_list>
#include <utility>

namespace {

constexpr quint8 SupportedBootloaderVersion = 0x31;
// Probed to learn whether the flash is read-protected.
constexpr quint32 FlashStart = 0x08000000;

// The chip table: what differs between the two microcontroller classes.
struct DeviceInfo
{
    StmDeviceType type;
    quint16 productId;
    // Time the boot loader takes to start after a reset, ms.
    unsigned long bootWaitMs;
    quint32 flashBase;
    quint32 flashSize; // largest flash of the class, bytes
    // WRITE MEMORY's unit, bytes: every block starts on a multiple of it and
    // holds a multiple of it. The boot loader refuses anything else, and by
    // then the flash has already been erased.
    int writeUnit;
};

// Write units:
// - STM32F76x/77x: 4, a 32-bit word. AN3155 ("USART protocol used in the
//   STM32 bootloader"), Write Memory command: the number of bytes written is
//   a multiple of 4; AN2662 (the first STM32s' boot loader) states the rule
//   whole: "Write operations to FLASH/SRAM must be word aligned, if less data
//   are written the remaining bytes should be filled by 0xFF".
// - STM32L47x/48x: 8, a 64-bit double word. RM0351 (the family's reference
//   manual), "Flash program and erase operations": the flash is programmed
//   72 bits at a time, a double word with its 8 ECC bits, and a double word
//   is written only once after an erase; so the boot loader can program
//   whole, aligned double words only.
constexpr DeviceInfo Devices[] = {
    { STM32L47XXX, 0x415, 2600, FlashStart, 1024 * 1024, 8 },
    { STM32F76XXX, 0x451, 300, FlashStart, 2048 * 1024, 4 },
};

const DeviceInfo* deviceInfo(StmDeviceType type)
{
    for (const DeviceInfo& info : Devices) {
        if (info.type == type)
            return &info;
    }
    return nullptr;
}

// STM32L47x/48x option bytes: 40 bytes of bank 1, then 32 bytes of bank 2.
constexpr quint32 L47OptionBank1Address = 0x1FFF7800;
constexpr int L47OptionBank1Size = 40;
constexpr quint32 L47OptionBank2Address = 0x1FFFF808;
constexpr int L47OptionBank2Size = 32;
constexpr int L47RdpOffset = 0;
constexpr int L47UserTopOffset = 3;

// STM32F76x/77x option bytes.
constexpr quint32 F76OptionAddress = 0x1FFF0000;
constexpr int F76OptionSize = 32;
constexpr int F76RdpOffset = 1;
constexpr int F76WrpLowOffset = 8; // nWRP bits 0-7, 1 = sector not protected
constexpr int F76WrpHighOffset = 9; // nWRP bits 8-11 in the low nibble
constexpr quint8 F76WrpHighMask = 0x0F;

constexpr quint8 RdpLevel0 = 0xAA;
constexpr quint8 RdpLevel1 = 0x00;
constexpr quint8 Erased = 0xFF;
constexpr quint8 Cleared = 0x00;

// The boot loader's supply-voltage range setting (STM32F76x): WRITE MEMORY of
// range 3 (2.7 V to 3.6 V) to this address.
constexpr quint32 VoltageRangeAddress = 0xFFFF0000;
constexpr const char* VoltageRange3V3 = "03ff";

using ByteRule = std::pair<int, quint8>;

bool bytesAre(const QByteArray& bytes, std::initializer_list<ByteRule> rules)
{
    for (const ByteRule& rule : rules) {
        if (rule.first >= bytes.size() || quint8(bytes.at(rule.first)) != rule.second)
            return false;
    }
    return true;
}

} // namespace

QString StmIsp::imageFitError(StmDeviceType type, quint32 address, qint64 size)
{
    const DeviceInfo* info = deviceInfo(type);
    if (!info)
        return QStringLiteral("Unsupported product MCU class");
    const quint64 first = address;
    const quint64 end = first + quint64(qMax<qint64>(size, 0));
    const quint64 flashEnd = quint64(info->flashBase) + info->flashSize;
    if (size > 0 && first >= info->flashBase && end <= flashEnd)
        return QString();
    return QString::asprintf("Image 0x%08llX-0x%08llX does not fit the flash of the selected "
                             "device (0x%08llX-0x%08llX)",
                             first, end - 1, quint64(info->flashBase), flashEnd - 1);
}

StmIsp::Block StmIsp::alignToWriteUnit(quint32 address, const QByteArray& data, int unit)
{
    Block block { address, data };
    if (unit <= 1 || data.isEmpty())
        return block;
    const quint32 mask = quint32(unit - 1);
    const int before = int(address & mask);
    const int total = before + data.size();
    const int after = (unit - total % unit) % unit;
    block.address = address - quint32(before);
    block.data = QByteArray(before, char(ErasedFill)) + data + QByteArray(after, char(ErasedFill));
    return block;
}

int StmIsp::writeUnit(StmDeviceType type)
{
    const DeviceInfo* info = deviceInfo(type);
    return info ? info->writeUnit : 0;
}

void StmIsp::connect(const QString& port, StmDeviceType type, quint32 reset, quint32 boot)
{
    targetDevice = type;
    erased = false;
    qDebug("Connecting...");
    target.closePort();
    target.openPort(port, reset, boot);
    openDevice();

    const quint8 version = target.getBootloaderVersion();
    if (version != SupportedBootloaderVersion)
        qFatal("Unexpected boot loader version: %d.%d", version >> 4, version & 0x0F);

    const quint16 productId = target.getProductId();
    const DeviceInfo* info = deviceInfo(targetDevice);
    if (!info)
        qFatal("Unsupported product MCU class");
    if (productId != info->productId)
        qFatal("Wrong product ID from target: 0x%X", productId);
}

void StmIsp::openDevice()
{
    const DeviceInfo* info = deviceInfo(targetDevice);
    if (!info)
        qFatal("Unsupported product MCU class");
    QThread::msleep(info->bootWaitMs);
    target.open();
}

void StmIsp::readOptionBytes()
{
    readProtected = false;
    writeProtected = false;
    switch (targetDevice) {
    case STM32L47XXX: {
        QByteArray bank2;
        target.read(L47OptionBank1Address, optionBytes, L47OptionBank1Size);
        target.read(L47OptionBank2Address, bank2, L47OptionBank2Size);
        optionBytes.append(bank2);
        // Level 0 and both proprietary-code areas empty (start above end).
        readProtected = !bytesAre(optionBytes,
                                  { { L47RdpOffset, RdpLevel0 },
                                    { 8, Erased },
                                    { 16, Cleared },
                                    { 40, Erased },
                                    { 48, Cleared } });
        // Every write-protection area empty: start 0xFF, end 0x00.
        writeProtected = !bytesAre(optionBytes,
                                   { { 24, Erased },
                                     { 26, Cleared },
                                     { 32, Erased },
                                     { 34, Cleared },
                                     { 56, Erased },
                                     { 58, Cleared },
                                     { 64, Erased },
                                     { 66, Cleared } });
        break;
    }
    case STM32F76XXX:
        target.read(F76OptionAddress, optionBytes, F76OptionSize);
        readProtected = !bytesAre(optionBytes, { { F76RdpOffset, RdpLevel0 } });
        writeProtected
            = !(bytesAre(optionBytes, { { F76WrpLowOffset, Erased } })
                && optionBytes.size() > F76WrpHighOffset
                && (quint8(optionBytes.at(F76WrpHighOffset)) & F76WrpHighMask) == F76WrpHighMask);
        break;
    default:
        qFatal("Unsupported product MCU class");
    }
}

void StmIsp::erase()
{
    if (!target.isReadEnabled(FlashStart))
        readProtected = true;
    else
        readOptionBytes();

    if (readProtected) {
        qDebug("Removing read protection...");
        target.removeReadProtection(); // mass-erases the flash as well
        openDevice();
        erased = true;
        readOptionBytes();
    }

    switch (targetDevice) {
    case STM32F76XXX:
        programStm32TargetVoltage3V3();
        break;
    case STM32L47XXX:
        break;
    default:
        qFatal("Unsupported product MCU class");
    }

    if (writeProtected) {
        qDebug("Removing write protection...");
        target.removeWriteProtection();
        openDevice();
        readOptionBytes();
    }
    if (readProtected || writeProtected)
        qFatal("Failed to remove target write protection");

    if (!erased) {
        qDebug("Erasing device...");
        target.eraseDevice();
        erased = true;
    }
}

void StmIsp::programStm32TargetVoltage3V3()
{
    target.write(VoltageRangeAddress, QByteArray::fromHex(VoltageRange3V3));
}

void StmIsp::programFlash(quint32 address, const QByteArray& data)
{
    if (!erased)
        qFatal("Target is not erased. Programming aborted");
    const DeviceInfo* info = deviceInfo(targetDevice);
    if (!info)
        qFatal("Unsupported product MCU class");
    // The added bytes are the erased value, so the flash around the image
    // stays as the erase left it; what is verified is what was written.
    const Block block = alignToWriteUnit(address, data, info->writeUnit);
    target.write(block.address, block.data);
    target.verify(block.address, block.data);
    erased = false;
}

void StmIsp::programOptionBytes(const QByteArray& options)
{
    bool readProtect = false;
    for (const char letter : options) {
        if (std::toupper(static_cast<unsigned char>(letter)) == 'R')
            readProtect = true;
        else
            qWarning("Unsupported option '%c'", letter);
    }
    if (readProtect) {
        qDebug("Setting options");
        writeOptionBytes(true);
    }
}

void StmIsp::writeOptionBytes(bool readProtect)
{
    if (readProtect) {
        switch (targetDevice) {
        case STM32L47XXX:
            if (optionBytes.size() < L47OptionBank1Size)
                qFatal("StmIsp::writeOptionBytes: option bytes were not read");
            optionBytes[L47RdpOffset] = char(RdpLevel1);
            optionBytes[L47UserTopOffset] = char(Erased);
            target.write(L47OptionBank1Address, optionBytes.left(L47OptionBank1Size));
            break;
        case STM32F76XXX:
            if (optionBytes.size() < F76OptionSize)
                qFatal("StmIsp::writeOptionBytes: option bytes were not read");
            optionBytes[F76RdpOffset] = char(RdpLevel1);
            target.write(F76OptionAddress, optionBytes.left(F76OptionSize));
            break;
        default:
            qFatal("Unsupported product MCU class");
        }
    }
    readProtected = true;
}

void StmIsp::disconnect()
{
    target.closePort();
    targetDevice = STM_UNKNOWN;
    optionBytes.clear();
}
