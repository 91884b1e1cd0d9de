/*
 * Keeps a register map and one pointer that both transfer directions share: a write sets the
 * pointer, and a later read starts wherever the last write left it. The mutex lets bus transfers
 * and direct register access come from different threads.
 */
#include "simi2cchip.h"

namespace {
constexpr char IdleByte = char(0xFF);
constexpr int WordBytes = 2;
} // namespace

SimI2cChip::SimI2cChip(quint8 address, QString name, ByteOrder order)
    : chipAddress(address)
    , chipName(std::move(name))
    , order(order)
{
}

int SimI2cChip::write(const QByteArray& bytes)
{
    QMutexLocker locker(&mutex);
    if (bytes.isEmpty())
        return 0;
    pointer = quint8(bytes.at(0));
    // Fewer than two data bytes move the pointer but change no register. Most significant first,
    // 00 85 DB puts 0x85DB in register 0; bytes after those are acknowledged but not stored.
    if (bytes.size() >= 1 + WordBytes) {
        const quint8 first = quint8(bytes.at(1));
        const quint8 second = quint8(bytes.at(2));
        const quint16 value = order == ByteOrder::MostSignificantFirst
            ? quint16(first << 8 | second)
            : quint16(second << 8 | first);
        registers[pointer] = value;
        ++writes[pointer];
    }
    // The chip acknowledges every byte it is sent.
    return bytes.size();
}

QByteArray SimI2cChip::read(int count)
{
    QMutexLocker locker(&mutex);
    const quint16 value = registers.value(pointer, 0);
    const char high = char(value >> 8);
    const char low = char(value & 0xFF);
    QByteArray word;
    if (order == ByteOrder::MostSignificantFirst)
        word.append(high).append(low);
    else
        word.append(low).append(high);

    // Count 1 gives only the word's first byte on the wire; count 4 gives the word and two idle
    // bytes.
    QByteArray out = word.left(count);
    while (out.size() < count)
        out.append(IdleByte);
    return out;
}

quint16 SimI2cChip::registerValue(quint8 reg) const
{
    QMutexLocker locker(&mutex);
    return registers.value(reg, 0);
}

// Leaves writes alone, so writeCount tells only of transfers made through write().
void SimI2cChip::setRegisterValue(quint8 reg, quint16 value)
{
    QMutexLocker locker(&mutex);
    registers[reg] = value;
}

int SimI2cChip::writeCount(quint8 reg) const
{
    QMutexLocker locker(&mutex);
    return writes.value(reg, 0);
}
