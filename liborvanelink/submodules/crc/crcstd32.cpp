#include "crcstd32.h"

#include <array>

namespace {

constexpr std::array<quint32, 256> makeTable()
{
    std::array<quint32, 256> table {};
    for (quint32 index = 0; index < 256; ++index) {
        quint32 value = index << 24;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x80000000u) ? (value << 1) ^ CrcStd32::Polynomial : (value << 1);
        table[index] = value;
    }
    return table;
}

constexpr std::array<quint32, 256> Table = makeTable();
static_assert(Table[1] == CrcStd32::Polynomial, "CRC table entry 1 is the polynomial");

} // namespace

const quint32 CrcStd32::CRCTABLE[256] = {
#define ROW(i)                                                                                     \
    Table[i], Table[i + 1], Table[i + 2], Table[i + 3], Table[i + 4], Table[i + 5], Table[i + 6],  \
        Table[i + 7]
    ROW(0),   ROW(8),   ROW(16),  ROW(24),  ROW(32),  ROW(40),  ROW(48),  ROW(56),
    ROW(64),  ROW(72),  ROW(80),  ROW(88),  ROW(96),  ROW(104), ROW(112), ROW(120),
    ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168), ROW(176), ROW(184),
    ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
};

quint32 CrcStd32::calculate(const char* data, int length, quint32 crc)
{
    const auto* bytes = reinterpret_cast<const quint8*>(data);
    for (int i = 0; i < length; ++i)
        crc = (crc << 8) ^ CRCTABLE[((crc >> 24) ^ bytes[i]) & 0xFFu];
    return crc;
}

void CrcStd32::add(QByteArray& data)
{
    const quint32 crc = calculate(data.constData(), data.size());
    const char bytes[CrcBytes] = { char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc) };
    data.append(bytes, CrcBytes);
}

void CrcStd32::remove(QByteArray& data)
{
    if (data.size() >= CrcBytes)
        data.chop(CrcBytes);
}

bool CrcStd32::check(const QByteArray& data)
{
    if (data.isEmpty())
        return false;
    return calculate(data.constData(), data.size()) == 0;
}

bool CrcStd32::checkAndRemove(QByteArray& data)
{
    const bool ok = check(data);
    remove(data);
    return ok;
}
