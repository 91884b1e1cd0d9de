#include "srecordline.h"

#include <QVarLengthArray>

namespace {

// Characters before the count byte's digits: 'S' and the type.
constexpr int PrefixLength = 2;
// Characters that are not part of the count-covered pairs: 'S', type, count.
constexpr int NonCountedLength = 4;
constexpr int MinimumByteCount = 3;
constexpr int ChecksumBytes = 1;
constexpr quint8 ChecksumTotal = 0xFF;

// Per record type: the smallest count byte it accepts and its address width.
struct TypeRule
{
    char type;
    SRecordLine::Kind kind;
    int minimumCount;
    int addressBytes;
};

constexpr TypeRule TypeRules[] = {
    { '0', SRecordLine::Kind::Header, 3, 0 }, { '1', SRecordLine::Kind::Data, 4, 2 },
    { '2', SRecordLine::Kind::Data, 5, 3 },   { '3', SRecordLine::Kind::Data, 6, 4 },
    { '7', SRecordLine::Kind::End, 3, 0 },    { '8', SRecordLine::Kind::End, 3, 0 },
    { '9', SRecordLine::Kind::End, 3, 0 },
};

// A line is read either from the file's bytes or from a Qt string; both
// give their characters as numbers here.
ushort code(QChar c)
{
    return c.unicode();
}

ushort code(char c)
{
    return uchar(c);
}

QChar character(QChar c)
{
    return c;
}

QChar character(char c)
{
    return QLatin1Char(c);
}

int hexDigit(ushort u)
{
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The byte whose two hexadecimal digits start at `position`; -1 when either is not one.
template<typename Text> int hexByte(const Text& line, int position)
{
    const int high = hexDigit(code(line.at(position)));
    const int low = hexDigit(code(line.at(position + 1)));
    if (high < 0 || low < 0)
        return -1;
    return high * 16 + low;
}

} // namespace

SRecordLine SRecordLine::failure(const QString& text)
{
    SRecordLine record;
    record.errorText = text;
    return record;
}

SRecordLine SRecordLine::parse(const QString& line, quint32 lineNumber)
{
    return parseText(line, lineNumber);
}

SRecordLine SRecordLine::parse(const QByteArray& line, quint32 lineNumber)
{
    return parseText(line, lineNumber);
}

template<typename Text> SRecordLine SRecordLine::parseText(const Text& line, quint32 lineNumber)
{
    if (line.isEmpty() || code(line.at(0)) != 'S')
        return failure(
            QStringLiteral("Illegal S-Record in line %1, missing record start").arg(lineNumber));

    // Integer division rounds toward zero, so a line of one to three
    // characters gives 0 or -1 here and is too short as well.
    const int byteCount = (line.size() - NonCountedLength) / 2;
    if (byteCount < MinimumByteCount)
        return failure(
            QStringLiteral("Illegal S-Record in line %1, record too short").arg(lineNumber));

    // The count byte and the byteCount bytes after it; characters after the
    // last pair are ignored.
    // A count byte holds at most 255, and longer lines fail the length check;
    // their pairs still count towards the checksum, which comes first.
    QVarLengthArray<quint8, 260> bytes;
    bytes.reserve(byteCount + 1);
    quint8 sum = 0;
    for (int i = 0; i <= byteCount; ++i) {
        const int value = hexByte(line, PrefixLength + 2 * i);
        if (value < 0)
            return failure(
                QStringLiteral("Illegal character in S-Record in line %1").arg(lineNumber));
        bytes.append(quint8(value));
        sum = quint8(sum + value);
    }
    if (sum != ChecksumTotal)
        return failure(QStringLiteral("Wrong S-Record Checksum in line %1").arg(lineNumber));
    if (bytes.at(0) != byteCount)
        return failure(QStringLiteral("Wrong S-Record length in line %1").arg(lineNumber));

    const QChar type = character(line.at(1));
    const TypeRule* rule = nullptr;
    for (const TypeRule& candidate : TypeRules) {
        if (type == QLatin1Char(candidate.type))
            rule = &candidate;
    }
    if (!rule) {
        return failure(QStringLiteral("Unsupported S-record type \"%1\" in line %2")
                           .arg(type)
                           .arg(lineNumber));
    }
    if (byteCount < rule->minimumCount)
        return failure(
            QStringLiteral("Illegal S-Record in line %1, record too short").arg(lineNumber));

    SRecordLine record;
    record.recordKind = rule->kind;
    record.typeCharacter = type;
    if (rule->kind != Kind::Data)
        return record;

    // bytes[0] is the count byte; the address follows it.
    quint32 address = 0;
    for (int i = 0; i < rule->addressBytes; ++i)
        address = (address << 8) | bytes.at(1 + i);
    record.recordAddress = address;
    const int dataStart = 1 + rule->addressBytes;
    const int dataLength = byteCount - rule->addressBytes - ChecksumBytes;
    record.recordData
        = QByteArray(reinterpret_cast<const char*>(bytes.constData()) + dataStart, dataLength);
    return record;
}
