#include "chipmodel.h"

#include <QStringList>

namespace {

constexpr int KiB = 1024;

constexpr quint32 RamBase = 0x20000000;

// STM32L47x/48x.
constexpr quint16 L47ProductId = 0x415;
constexpr int L47FlashSize = 1024 * KiB;
constexpr int L47PageSize = 2 * KiB;
constexpr int L47PagesPerBank = 256;
constexpr int L47RamSize = 96 * KiB;
constexpr quint32 L47SystemBase = 0x1FFF0000;
constexpr int L47SystemSize = 28 * KiB;
constexpr quint32 L47OtpBase = 0x1FFF7000;
constexpr int L47OtpSize = 1 * KiB;
constexpr quint32 L47OptionBank1Base = 0x1FFF7800;
constexpr quint32 L47OptionBank2Base = 0x1FFFF800;
constexpr int L47OptionBankSize = 40;
// Offsets inside each bank's option bytes (value word, then its complement).
constexpr int L47RdpOffset = 0;
constexpr int L47PcropStartOffset = 8; // 16-bit, little-endian
constexpr int L47PcropEndOffset = 16; // 16-bit, little-endian
constexpr int L47WrpAOffset = 24; // start page at +0, end page at +2
constexpr int L47WrpBOffset = 32;

// STM32F76x/77x, single-bank: 4 x 32 KiB, 1 x 128 KiB, 7 x 256 KiB.
constexpr quint16 F76ProductId = 0x451;
constexpr int F76RamSize = 512 * KiB;
constexpr quint32 F76SystemBase = 0x1FF00000;
constexpr int F76SystemSize = 60 * KiB;
constexpr quint32 F76OtpBase = 0x1FF0F000;
constexpr int F76OtpSize = 1056;
constexpr quint32 F76OptionBase = 0x1FFF0000;
constexpr int F76OptionSize = 32;
constexpr int F76RdpOffset = 1;
constexpr int F76WrpLowOffset = 8; // nWRP bits 0-7 (1 = sector not protected)
constexpr int F76WrpHighOffset = 9; // nWRP bits 8-11 in the low nibble
constexpr quint32 F76VoltageAddress = 0xFFFF0000;

// What the real chips take, typical figures, nanoseconds.
struct DeviceTiming
{
    int writeUnit; // bytes
    qint64 programUnitNs; // one write unit
    qint64 massEraseNs;
    struct PageErase
    {
        quint32 pageSize;
        qint64 ns;
    };
    PageErase pageErase[3];
    qint64 startupNs; // from reset until the boot loader hears its first 0x7F
};

constexpr qint64 Us = 1000;
constexpr qint64 Ms = 1000 * Us;

// STM32L47x/48x: DS10198 (STM32L476xx datasheet), "Flash memory
// characteristics": 64-bit programming time 81.69 us, page (2 KB) erase time
// 22.02 ms, mass erase time (one or two banks) 22.13 ms. Write unit: a double
// word, the flash's programming width with its ECC (RM0351).
// STM32F76x/77x: DS11532 (STM32F765xx/767xx/768Ax/769xx datasheet), "Flash
// memory programming", at x32 parallelism (supply 2.7 V to 3.6 V, the range
// the programmer selects): word programming time 16 us, sector erase 32 KB
// 250 ms, 128 KB 1 s, 256 KB 2 s, mass erase 16 s (a 2 MB STM32F767 takes
// "about 16 s" by the boot loader, ST community). Write unit: a word (AN3155).
// Start-up: AN2606 gives none for these two devices; its nearest published
// figure, the STM32F407's, is 74 to 85 ms; 100 ms is used for both.
constexpr DeviceTiming L47Timing
    = { 8, 81690, 22130 * Us, { { 2 * KiB, 22020 * Us }, { 0, 0 }, { 0, 0 } }, 100 * Ms };
constexpr DeviceTiming F76Timing
    = { 4,
        16 * Us,
        16000 * Ms,
        { { 32 * KiB, 250 * Ms }, { 128 * KiB, 1000 * Ms }, { 256 * KiB, 2000 * Ms } },
        100 * Ms };

constexpr quint8 RdpLevel0 = 0xAA;
constexpr quint8 RdpLevel1 = 0xBB; // any value but 0xAA and 0xCC
constexpr quint8 RdpLevel2 = 0xCC;

const char* const ProtectionNames[]
    = { "none",        "read",       "write",       "read-write", "pcrop",
        "pcrop-stuck", "read-stuck", "write-stuck", "level2" };

// Factory option bytes of one STM32L47x bank: USER/RDP, PCROP start and end
// (area empty: start above end), two WRP areas (empty: start 0xFF, end 0x00),
// each word followed by its complement.
QByteArray l47FactoryBank(bool first)
{
    return QByteArray::fromHex(first ? "aaf8efff55071000" : "ffffffffffffffff")
        + QByteArray::fromHex("ffffffff00000000" // PCROP start 0xFFFF
                              "00000000ffffffff" // PCROP end 0x0000
                              "ffff00ff0000ff00" // WRP area A
                              "ffff00ff0000ff00" // WRP area B
        );
}

QByteArray f76FactoryOptions()
{
    return QByteArray::fromHex("fdaa0255ffffffff" // USER, RDP and complements
                               "ffff0000ffffffff" // nWRP (all sectors free), nDBANK, nDBOOT
                               "80007fffffffffff" // BOOT_ADD0
                               "4000bfffffffffff" // BOOT_ADD1
    );
}

quint16 le16(const QByteArray& bytes, int offset)
{
    return quint16(quint8(bytes.at(offset)) | (quint8(bytes.at(offset + 1)) << 8));
}

void setLe16(QByteArray& bytes, int offset, quint16 value)
{
    bytes[offset] = char(value & 0xFF);
    bytes[offset + 1] = char(value >> 8);
}

} // namespace

ChipModel::ChipModel(Kind kind, Protection protection)
    : chipKind(kind)
{
    if (kind == Kind::L47) {
        flashBytes = QByteArray(L47FlashSize, char(ErasedByte));
        ram = QByteArray(L47RamSize, '\0');
        systemMemory = QByteArray(L47SystemSize, '\0');
        otp = QByteArray(L47OtpSize, char(ErasedByte));
        options = l47FactoryBank(true);
        optionsBank2 = l47FactoryBank(false);
        for (int i = 0; i < L47FlashSize / L47PageSize; ++i)
            pages.append({ quint32(i * L47PageSize), quint32(L47PageSize) });
    } else {
        flashBytes = QByteArray(2048 * KiB, char(ErasedByte));
        ram = QByteArray(F76RamSize, '\0');
        systemMemory = QByteArray(F76SystemSize, '\0');
        otp = QByteArray(F76OtpSize, char(ErasedByte));
        options = f76FactoryOptions();
        const quint32 sizes[] = { 32, 32, 32, 32, 128, 256, 256, 256, 256, 256, 256, 256 };
        quint32 offset = 0;
        for (quint32 size : sizes) {
            pages.append({ offset, size * KiB });
            offset += size * KiB;
        }
    }

    const bool l47 = kind == Kind::L47;
    const int rdpOffset = l47 ? L47RdpOffset : F76RdpOffset;
    switch (protection) {
    case Protection::None:
        break;
    case Protection::ReadStuck:
        stuckRead = true;
        Q_FALLTHROUGH();
    case Protection::Read:
        options[rdpOffset] = char(RdpLevel1);
        break;
    case Protection::ReadWrite:
        options[rdpOffset] = char(RdpLevel1);
        Q_FALLTHROUGH();
    case Protection::WriteStuck:
    case Protection::Write:
        stuckWrite = protection == Protection::WriteStuck;
        if (l47)
            setL47Area(options, L47WrpAOffset, 0x00, 0x0F); // pages 0-15
        else
            options[F76WrpLowOffset] = char(0xFE); // sector 0
        break;
    case Protection::PcropStuck:
        stuckPcrop = true;
        Q_FALLTHROUGH();
    case Protection::Pcrop:
        if (l47) {
            setLe16(options, L47PcropStartOffset, 0x0000);
            setLe16(options, L47PcropEndOffset, 0x0010);
        }
        break;
    case Protection::Level2:
        options[rdpOffset] = char(RdpLevel2);
        break;
    }
}

bool ChipModel::parseKind(const QString& text, Kind* kind)
{
    if (text == QLatin1String("l47"))
        *kind = Kind::L47;
    else if (text == QLatin1String("f76"))
        *kind = Kind::F76;
    else
        return false;
    return true;
}

bool ChipModel::parseProtection(const QString& text, Protection* protection)
{
    const QStringList names = protectionNames();
    const int index = names.indexOf(text);
    if (index < 0)
        return false;
    *protection = Protection(index);
    return true;
}

QStringList ChipModel::protectionNames()
{
    QStringList names;
    for (const char* name : ProtectionNames)
        names.append(QLatin1String(name));
    return names;
}

quint16 ChipModel::productId() const
{
    return chipKind == Kind::L47 ? L47ProductId : F76ProductId;
}

void ChipModel::loadFlash(quint32 address, const QByteArray& bytes)
{
    const qint64 offset = qint64(address) - FlashBase;
    if (offset < 0 || offset + bytes.size() > flashBytes.size())
        return;
    flashBytes.replace(int(offset), bytes.size(), bytes);
}

QByteArray ChipModel::optionBytes() const
{
    return options + optionsBank2;
}

int ChipModel::readProtectionLevel() const
{
    const quint8 rdp = quint8(options.at(chipKind == Kind::L47 ? L47RdpOffset : F76RdpOffset));
    if (rdp == RdpLevel0)
        return 0;
    return rdp == RdpLevel2 ? 2 : 1;
}

bool ChipModel::pcropActive() const
{
    if (chipKind != Kind::L47)
        return false;
    for (const QByteArray* bank : { &options, &optionsBank2 }) {
        if (le16(*bank, L47PcropStartOffset) <= le16(*bank, L47PcropEndOffset))
            return true;
    }
    return false;
}

bool ChipModel::writeProtectionActive() const
{
    for (int page = 0; page < pages.size(); ++page) {
        if (pageProtected(page))
            return true;
    }
    return false;
}

bool ChipModel::pageProtected(int page) const
{
    if (chipKind == Kind::F76) {
        const quint16 notProtected = quint16(quint8(options.at(F76WrpLowOffset))
                                             | (quint8(options.at(F76WrpHighOffset)) & 0x0F) << 8);
        return (notProtected & (1u << page)) == 0;
    }
    const QByteArray& bank = page < L47PagesPerBank ? options : optionsBank2;
    const int inBank = page % L47PagesPerBank;
    for (int area : { L47WrpAOffset, L47WrpBOffset }) {
        const int start = quint8(bank.at(area));
        const int end = quint8(bank.at(area + 2));
        if (start <= end && inBank >= start && inBank <= end)
            return true;
    }
    return false;
}

void ChipModel::setL47Area(QByteArray& bank, int offset, quint8 start, quint8 end)
{
    bank[offset] = char(start);
    bank[offset + 2] = char(end);
    bank[offset + 4] = char(~start);
    bank[offset + 6] = char(~end);
}

const QVector<ChipModel::Region>& ChipModel::regions() const
{
    static const QVector<Region> l47 = {
        { FlashBase, &ChipModel::flashBytes, true },
        { RamBase, &ChipModel::ram, true },
        { L47SystemBase, &ChipModel::systemMemory, false },
        { L47OtpBase, &ChipModel::otp, false },
        { L47OptionBank1Base, &ChipModel::options, true },
        { L47OptionBank2Base, &ChipModel::optionsBank2, true },
    };
    static const QVector<Region> f76 = {
        { FlashBase, &ChipModel::flashBytes, true },        { RamBase, &ChipModel::ram, true },
        { F76SystemBase, &ChipModel::systemMemory, false }, { F76OtpBase, &ChipModel::otp, false },
        { F76OptionBase, &ChipModel::options, true },
    };
    return chipKind == Kind::L47 ? l47 : f76;
}

const ChipModel::Region* ChipModel::regionOf(quint32 address, int length) const
{
    for (const Region& region : regions()) {
        const quint64 end = quint64(region.start) + quint64((this->*region.bytes).size());
        if (address >= region.start && quint64(address) + quint64(qMax(length, 1)) <= end)
            return &region;
    }
    return nullptr;
}

bool ChipModel::isReadable(quint32 address, int length) const
{
    return regionOf(address, length) != nullptr;
}

QByteArray ChipModel::read(quint32 address, int length) const
{
    const Region* region = regionOf(address, length);
    if (!region)
        return QByteArray();
    return (this->*region->bytes).mid(int(address - region->start), length);
}

bool ChipModel::isWritableAddress(quint32 address) const
{
    if (chipKind == Kind::F76 && address == F76VoltageAddress)
        return true;
    const Region* region = regionOf(address, 1);
    return region && region->writable;
}

bool ChipModel::isExecutable(quint32 address) const
{
    const Region* region = regionOf(address, 1);
    return region && (region->bytes == &ChipModel::flashBytes || region->bytes == &ChipModel::ram);
}

static const DeviceTiming& timingOf(ChipModel::Kind kind)
{
    return kind == ChipModel::Kind::L47 ? L47Timing : F76Timing;
}

int ChipModel::writeUnit() const
{
    return timingOf(chipKind).writeUnit;
}

qint64 ChipModel::massEraseNs() const
{
    return timingOf(chipKind).massEraseNs;
}

qint64 ChipModel::eraseNs(const QVector<int>& numbers) const
{
    qint64 total = 0;
    for (int page : numbers) {
        if (page < 0 || page >= pages.size())
            continue;
        for (const DeviceTiming::PageErase& erase : timingOf(chipKind).pageErase) {
            if (erase.pageSize == pages.at(page).size)
                total += erase.ns;
        }
    }
    return total;
}

qint64 ChipModel::bankEraseNs() const
{
    QVector<int> bank;
    for (int i = 0; i < L47PagesPerBank && i < pages.size(); ++i)
        bank.append(i);
    return eraseNs(bank);
}

qint64 ChipModel::programNs(quint32 address, int length) const
{
    const Region* region = regionOf(address, length);
    if (!region || region->bytes != &ChipModel::flashBytes)
        return 0;
    const DeviceTiming& timing = timingOf(chipKind);
    return qint64((length + timing.writeUnit - 1) / timing.writeUnit) * timing.programUnitNs;
}

qint64 ChipModel::startupNs() const
{
    return timingOf(chipKind).startupNs;
}

ChipModel::WriteResult ChipModel::write(quint32 address, const QByteArray& bytes)
{
    if (chipKind == Kind::F76 && address == F76VoltageAddress) {
        voltage = quint8(bytes.at(0));
        return WriteResult::Written;
    }
    const Region* region = regionOf(address, bytes.size());
    if (!region || !region->writable)
        return WriteResult::BadAddress;
    const int offset = int(address - region->start);
    if (region->bytes == &ChipModel::flashBytes) {
        // The flash programs whole units; the boot loader refuses the rest.
        const int unit = writeUnit();
        if (address % quint32(unit) != 0 || bytes.size() % unit != 0)
            return WriteResult::Unaligned;
        for (int i = 0; i < bytes.size(); ++i) {
            if (pageProtected(pageOf(quint32(offset + i))))
                return WriteResult::WriteProtected;
            if (quint8(flashBytes.at(offset + i)) != ErasedByte)
                return WriteResult::NotErased;
        }
    }
    (this->*region->bytes).replace(offset, bytes.size(), bytes);
    const bool optionArea
        = region->bytes == &ChipModel::options || region->bytes == &ChipModel::optionsBank2;
    return optionArea ? WriteResult::OptionsWritten : WriteResult::Written;
}

int ChipModel::pageOf(quint32 flashOffset) const
{
    for (int page = 0; page < pages.size(); ++page) {
        if (flashOffset >= pages.at(page).offset
            && flashOffset < pages.at(page).offset + pages.at(page).size)
            return page;
    }
    return -1;
}

void ChipModel::erasePage(int page)
{
    const Page& p = pages.at(page);
    flashBytes.replace(int(p.offset), int(p.size), QByteArray(int(p.size), char(ErasedByte)));
}

bool ChipModel::massErase()
{
    if (writeProtectionActive())
        return false;
    flashBytes.fill(char(ErasedByte));
    return true;
}

bool ChipModel::eraseBank(int bank)
{
    if (chipKind != Kind::L47 || (bank != 1 && bank != 2))
        return false;
    QVector<int> numbers;
    for (int i = 0; i < L47PagesPerBank; ++i)
        numbers.append((bank - 1) * L47PagesPerBank + i);
    return erasePages(numbers);
}

bool ChipModel::erasePages(const QVector<int>& numbers)
{
    for (int page : numbers) {
        if (page < 0 || page >= pages.size() || pageProtected(page))
            return false;
    }
    for (int page : numbers)
        erasePage(page);
    return true;
}

void ChipModel::readoutUnprotect()
{
    if (stuckRead)
        return;
    flashBytes.fill(char(ErasedByte));
    if (chipKind == Kind::F76) {
        options[F76RdpOffset] = char(RdpLevel0);
        return;
    }
    options[L47RdpOffset] = char(RdpLevel0);
    if (!stuckPcrop) {
        for (QByteArray* bank : { &options, &optionsBank2 }) {
            setLe16(*bank, L47PcropStartOffset, 0xFFFF);
            setLe16(*bank, L47PcropEndOffset, 0x0000);
        }
    }
}

void ChipModel::readoutProtect()
{
    options[chipKind == Kind::L47 ? L47RdpOffset : F76RdpOffset] = char(RdpLevel1);
}

void ChipModel::writeUnprotect()
{
    if (stuckWrite)
        return;
    if (chipKind == Kind::F76) {
        options[F76WrpLowOffset] = char(0xFF);
        options[F76WrpHighOffset] = char(quint8(options.at(F76WrpHighOffset)) | 0x0F);
        return;
    }
    for (QByteArray* bank : { &options, &optionsBank2 }) {
        setL47Area(*bank, L47WrpAOffset, 0xFF, 0x00);
        setL47Area(*bank, L47WrpBOffset, 0xFF, 0x00);
    }
}

void ChipModel::writeProtect(const QVector<int>& numbers)
{
    if (numbers.isEmpty())
        return;
    if (chipKind == Kind::F76) {
        for (int sector : numbers) {
            if (sector < 8)
                options[F76WrpLowOffset]
                    = char(quint8(options.at(F76WrpLowOffset)) & ~(1u << sector));
            else if (sector < 12)
                options[F76WrpHighOffset]
                    = char(quint8(options.at(F76WrpHighOffset)) & ~(1u << (sector - 8)));
        }
        return;
    }
    // One area per bank covering the lowest to the highest page asked for.
    int low = L47PagesPerBank;
    int high = -1;
    for (int page : numbers) {
        if (page >= 0 && page < L47PagesPerBank) {
            low = qMin(low, page);
            high = qMax(high, page);
        }
    }
    if (high >= 0)
        setL47Area(options, L47WrpAOffset, quint8(low), quint8(high));
}
