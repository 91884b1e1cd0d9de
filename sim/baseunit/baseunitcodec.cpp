/*
 * Builds and takes apart the base unit's messages as byte arrays. A frame is a header with its own
 * CRC, then the body, then a CRC over everything before it; message() and ack() fill in a header
 * and leave the assembly to frame(). Numbers are little-endian, but the CRCs go out high byte
 * first, which lets a receiver check a block by running the CRC over it, CRC included, and
 * expecting 0. The functions keep no state between calls.
 */
#include "baseunitcodec.h"

#include <QDateTime>

#include <array>

namespace {

constexpr quint32 CrcPolynomial = 0x04C11DB7u;
constexpr quint32 CrcPreset = 0xFFFFFFFFu;
constexpr quint32 DamageBit = 0x01u; // flipped in the last byte of a CRC
constexpr quint8 PeriodicOriginEg = 0;
constexpr quint8 PeriodicOriginEc = 1;

// The register after shifting four message bits through it, for each nibble.
constexpr std::array<quint32, 16> makeNibbleTable()
{
    std::array<quint32, 16> table {};
    for (quint32 nibble = 0; nibble < 16; ++nibble) {
        quint32 reg = nibble << 28;
        // Nibble 1 starts as 0x10000000; three shifts bring its bit to the top and the fourth
        // shifts it out, leaving the polynomial, so entry 1 is 0x04C11DB7. Entry 0 is 0.
        for (int bit = 0; bit < 4; ++bit)
            reg = (reg & 0x80000000u) ? (reg << 1) ^ CrcPolynomial : reg << 1;
        table[nibble] = reg;
    }
    return table;
}
constexpr std::array<quint32, 16> NibbleTable = makeNibbleTable();

void putLe16(QByteArray* bytes, quint16 value)
{
    bytes->append(char(value & 0xFF));
    bytes->append(char(value >> 8));
}

void putLe32(QByteArray* bytes, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes->append(char((value >> shift) & 0xFF));
}

// Bytes 34 12 give 0x1234. If fewer than two bytes are left the result is 0, not half a value, so
// short input needs no check by the caller. The quint8 casts keep a byte of 0x80 or more from
// being sign-extended.
quint16 le16(const QByteArray& bytes, int offset)
{
    if (offset + 2 > bytes.size())
        return 0;
    return quint16(quint8(bytes.at(offset)) | (quint8(bytes.at(offset + 1)) << 8));
}

quint32 le32(const QByteArray& bytes, int offset)
{
    return quint32(le16(bytes, offset)) | (quint32(le16(bytes, offset + 2)) << 16);
}

// Works on its own copy, so the caller's array is unchanged. `index` must lie inside the array;
// both callers check the size first.
QByteArray flipLastBit(QByteArray bytes, int index)
{
    bytes[index] = char(quint8(bytes.at(index)) ^ DamageBit);
    return bytes;
}

} // namespace

QString BaseUnitCodec::msgIdName(quint8 msgId)
{
    switch (msgId) {
    case Heartbeat:
        return QStringLiteral("HEARTBEAT");
    case Init:
        return QStringLiteral("INIT");
    case InitAck:
        return QStringLiteral("INITACK");
    case Cmd:
        return QStringLiteral("CMD");
    case PeriodicData:
        return QStringLiteral("PERIODIC_DATA");
    case ServiceForward:
        return QStringLiteral("SERVICE_FORWARD");
    case PowerOff:
        return QStringLiteral("POWER_OFF");
    case MachineStop:
        return QStringLiteral("M_STOP");
    case BaseStatus:
        return QStringLiteral("BASE_STATUS");
    case FallbackDeinit:
        return QStringLiteral("FALLBACK_DEINIT");
    }
    // An unknown id is shown as its number: 200 gives "ID 200".
    return QStringLiteral("ID %1").arg(msgId);
}

quint32 BaseUnitCodec::crc(const QByteArray& bytes)
{
    quint32 reg = CrcPreset;
    for (const char c : bytes) {
        const quint8 byte = quint8(c);
        // Takes the byte's high nibble first, then the low one: the register's top four bits,
        // XORed with the nibble, select the table entry. The order matters, since the CRC is
        // defined from the highest bit down.
        reg = (reg << 4) ^ NibbleTable[(reg >> 28) ^ (byte >> 4)];
        reg = (reg << 4) ^ NibbleTable[(reg >> 28) ^ (byte & 0x0F)];
    }
    return reg;
}

void BaseUnitCodec::appendCrc(QByteArray* bytes)
{
    // Computed before anything is appended, so it covers exactly the bytes that precede it.
    const quint32 value = crc(*bytes);
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes->append(char((value >> shift) & 0xFF));
}

QByteArray BaseUnitCodec::encodeHeader(const BaseUnitHeader& header)
{
    QByteArray bytes;
    bytes.reserve(HeaderBytes);
    putLe16(&bytes, header.size);
    bytes.append(char(header.stream));
    bytes.append(char(header.msgId));
    bytes.append(char(header.msgType));
    putLe32(&bytes, header.time);
    putLe32(&bytes, 0); // reserved
    appendCrc(&bytes);
    return bytes;
}

// Looks only at the first HeaderBytes bytes, so a buffer with the body behind the header can be
// passed. On failure `header` is left as it was.
bool BaseUnitCodec::decodeHeader(const QByteArray& bytes, BaseUnitHeader* header)
{
    if (bytes.size() < HeaderBytes)
        return false;
    const QByteArray head = bytes.left(HeaderBytes);
    if (crc(head) != 0) // a block followed by its own CRC leaves the register at 0
        return false;
    header->size = le16(head, 0);
    header->stream = quint8(head.at(2));
    header->msgId = quint8(head.at(3));
    header->msgType = quint8(head.at(4));
    header->time = le32(head, 5);
    return true;
}

QByteArray BaseUnitCodec::frame(BaseUnitHeader header, const QByteArray& body)
{
    // Counts the body alone, without header or CRCs, and replaces whatever the caller had set. The
    // field has 16 bits, so a body may have at most 65535 bytes.
    header.size = quint16(body.size());
    QByteArray bytes = encodeHeader(header);
    bytes.append(body);
    // Runs over the header and its CRC as well. Those leave the register at 0, so with an empty
    // body, as in an ack, the four bytes added here are all zero.
    appendCrc(&bytes);
    return bytes;
}

QByteArray BaseUnitCodec::message(quint8 msgId, const QByteArray& body, quint32 time)
{
    BaseUnitHeader header;
    header.stream = streamFor(msgId);
    header.msgId = msgId;
    header.msgType = TypeMsg;
    header.time = time;
    return frame(header, body);
}

// Unlike message(), which derives the stream from the id, this takes it from the caller.
QByteArray BaseUnitCodec::ack(quint8 msgId, quint8 stream, quint32 time)
{
    BaseUnitHeader header;
    header.stream = stream;
    header.msgId = msgId;
    header.msgType = TypeAck;
    header.time = time;
    return frame(header, QByteArray());
}

bool BaseUnitCodec::frameCrcOk(const QByteArray& frame)
{
    return frame.size() >= CrcBytes && crc(frame) == 0;
}

QByteArray BaseUnitCodec::withBadFrameCrc(QByteArray frame)
{
    return frame.isEmpty() ? frame : flipLastBit(frame, frame.size() - 1);
}

// Damages the last byte of the header's CRC. The frame CRC covers that byte too, so frameCrcOk()
// also fails on the result.
QByteArray BaseUnitCodec::withBadHeaderCrc(QByteArray frame)
{
    return frame.size() < HeaderBytes ? frame : flipLastBit(frame, HeaderBytes - 1);
}

quint32 BaseUnitCodec::timeStamp()
{
    // Keeps the low 32 bits of the milliseconds, so the value wraps to 0 about every 49.7 days;
    // later does not always mean larger.
    return quint32(QDateTime::currentMSecsSinceEpoch() & 0xFFFFFFFF);
}

// Accepts a body of any length and reports no error: what is missing reads as 0. With 3 bytes both
// versions are read, but remoteId is 0 because only one of its two bytes is there.
BaseUnitInit BaseUnitCodec::decodeInit(const QByteArray& body)
{
    BaseUnitInit init;
    init.majVersion = body.size() > 0 ? quint8(body.at(0)) : 0;
    init.minVersion = body.size() > 1 ? quint8(body.at(1)) : 0;
    init.remoteId = le16(body, 2);
    init.baseId = le16(body, 4);
    init.digest = body.mid(6, DigestBytes);
    // Pads a short digest with zeros to DigestBytes; mid() has already cut a longer one.
    init.digest.append(QByteArray(DigestBytes - init.digest.size(), '\0'));
    return init;
}

QByteArray BaseUnitCodec::encodeInit(const BaseUnitInit& init)
{
    QByteArray body;
    body.append(char(init.majVersion));
    body.append(char(init.minVersion));
    putLe16(&body, init.remoteId);
    putLe16(&body, init.baseId);
    QByteArray digest = init.digest.left(DigestBytes);
    digest.append(QByteArray(DigestBytes - digest.size(), '\0'));
    body.append(digest);
    return body;
}

QByteArray BaseUnitCodec::encodeInitAck(quint16 code, const QByteArray& text)
{
    QByteArray body;
    putLe16(&body, code);
    const QByteArray cut = text.left(InitAckTextBytes);
    body.append(cut);
    // Pads to a fixed length. A text that fills the field completely has no NUL after it, which
    // decodeInitAck() allows for.
    body.append(QByteArray(InitAckTextBytes - cut.size(), '\0'));
    return body;
}

bool BaseUnitCodec::decodeInitAck(const QByteArray& body, quint16* code, QByteArray* text)
{
    if (body.size() < 2)
        return false;
    *code = le16(body, 0);
    *text = body.mid(2);
    // The text ends at the first NUL, or at the end of the body if there is none.
    const int zero = text->indexOf('\0');
    if (zero >= 0)
        text->truncate(zero);
    return true;
}

QByteArray BaseUnitCodec::periodicEg(const QByteArray& table)
{
    return QByteArray(1, char(PeriodicOriginEg)) + table;
}

QList<QByteArray> BaseUnitCodec::periodicEcBlocks(const QByteArray& table)
{
    QList<QByteArray> blocks;
    int block = 0;
    int offset = 0;
    // The loop runs at least once, so an empty table still gives one block, with no data after its
    // five leading bytes. A table of exactly two blocks' length gives two, one byte more gives
    // three.
    do {
        QByteArray body(1, char(PeriodicOriginEc));
        // The size of the whole table, the same in each block, not the length of this piece.
        putLe16(&body, quint16(table.size()));
        // Numbered from 0 in a single byte, so the numbers are distinct for up to 256 blocks.
        body.append(char(block));
        body.append('\0'); // reserved
        body.append(table.mid(offset, EcBlockBytes));
        blocks.append(body);
        offset += EcBlockBytes;
        ++block;
    } while (offset < table.size());
    return blocks;
}
