#include "bytehelpers.h"

#include "system/myassert.h"

#include <cstring>

namespace {
constexpr int BitsPerByte = 8;
constexpr int MaxFieldBytes = 4;
constexpr quint32 WordBits = 32;

quint8 byteAt(const QByteArray& data, int index)
{
    return index < data.size() ? static_cast<quint8>(data.at(index)) : 0;
}

// The first `count` bytes as one unsigned number (missing bytes read as 0).
quint64 readUnsigned(const QByteArray& data, int count, bool BE)
{
    quint64 value = 0;
    for (int i = 0; i < count; ++i) {
        const int index = BE ? i : count - 1 - i;
        value = (value << BitsPerByte) | byteAt(data, index);
    }
    return value;
}

void appendLittleEndian(QByteArray& data, quint32 value, int count)
{
    for (int i = 0; i < count; ++i)
        data.append(static_cast<char>((value >> (BitsPerByte * i)) & 0xFF));
}
} // namespace

void appendUint16(QByteArray& data, const quint16 value)
{
    appendLittleEndian(data, value, 2);
}

void appendInt16(QByteArray& data, const qint16 value)
{
    appendLittleEndian(data, static_cast<quint16>(value), 2);
}

void appendUint32(QByteArray& data, const quint32 value)
{
    appendLittleEndian(data, value, 4);
}

void appendInt32(QByteArray& data, const qint32 value)
{
    appendLittleEndian(data, static_cast<quint32>(value), 4);
}

quint16 toUint16(const QByteArray& data, bool BE)
{
    return static_cast<quint16>(readUnsigned(data, 2, BE));
}

qint16 toInt16(const QByteArray& data, bool BE)
{
    return static_cast<qint16>(toUint16(data, BE));
}

quint32 toUint32(const QByteArray& data, bool BE)
{
    return static_cast<quint32>(readUnsigned(data, 4, BE));
}

qint32 toInt32(const QByteArray& data, bool BE)
{
    return static_cast<qint32>(toUint32(data, BE));
}

quint8 toUint8(const QByteArray& data)
{
    ORVANE_ASSERT(data.size() == 1);
    return byteAt(data, 0);
}

qint8 toInt8(const QByteArray& data)
{
    ORVANE_ASSERT(data.size() == 1);
    return static_cast<qint8>(byteAt(data, 0));
}

unsigned char toUnsignedChar(const QByteArray& data)
{
    return byteAt(data, 0);
}

char toChar(const QByteArray& data)
{
    return static_cast<char>(byteAt(data, 0));
}

float toFloat(const QByteArray& data, bool BE)
{
    const quint32 bits = toUint32(data, BE);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double toDouble(const QByteArray& data, bool BE)
{
    const quint64 bits = readUnsigned(data, 8, BE);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QByteArray reverseQBytearray(const QByteArray& data)
{
    QByteArray reversed;
    reversed.reserve(data.size());
    for (int i = data.size() - 1; i >= 0; --i)
        reversed.append(data.at(i));
    return reversed;
}

bool getBitValue(const QByteArray& data, quint32 bitNumber, bool BE)
{
    const int size = data.size();
    ORVANE_ASSERT(size >= 1 && size <= MaxFieldBytes);
    ORVANE_ASSERT(bitNumber < static_cast<quint32>(BitsPerByte * size));
    const int byteIndex = BE ? size - 1 - static_cast<int>(bitNumber / BitsPerByte)
                             : static_cast<int>(bitNumber / BitsPerByte);
    return (byteAt(data, byteIndex) >> (bitNumber % BitsPerByte)) & 1U;
}

quint32 getUintFromBits(const quint32 inputData, quint32 startBit, quint32 bitFieldLen)
{
    if (startBit >= WordBits || bitFieldLen == 0)
        return 0;
    const quint32 shifted = inputData >> startBit;
    if (bitFieldLen >= WordBits)
        return shifted;
    return shifted & ((1U << bitFieldLen) - 1U);
}

qint32 getIntFromBits(const QByteArray inputData, quint32 startBit, quint32 bitFieldLen, bool BE)
{
    const int size = inputData.size();
    ORVANE_ASSERT(size >= 1 && size <= MaxFieldBytes);
    const quint32 fieldBits = static_cast<quint32>(BitsPerByte * size);
    ORVANE_ASSERT(startBit < fieldBits);
    ORVANE_ASSERT(bitFieldLen <= fieldBits && startBit + bitFieldLen <= fieldBits);
    if (bitFieldLen == 0)
        return 0;
    const QByteArray field = BE ? reverseQBytearray(inputData) : inputData;
    const quint32 number = static_cast<quint32>(readUnsigned(field, size, false));
    const quint32 kept = getUintFromBits(number, startBit, bitFieldLen);
    const quint32 topAligned = kept << (WordBits - bitFieldLen);
    // Arithmetic shift of the top-aligned field puts its sign back in place.
    return static_cast<qint32>(topAligned) >> (WordBits - bitFieldLen);
}
