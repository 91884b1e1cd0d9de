#include "mcucodec.h"

namespace {
constexpr quint32 CrcPolynomial = 0x04C11DB7u;
constexpr quint32 CrcPreset = 0xFFFFFFFFu;
constexpr int ClassShift = 6;
constexpr quint32 DamagedCrcBit = 0x00000100u; // one bit of the CRC's third byte
} // namespace

quint32 McuCodec::crc(const QByteArray& bytes)
{
    quint32 reg = CrcPreset;
    for (const char c : bytes) {
        reg ^= quint32(quint8(c)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x80000000u) ? (reg << 1) ^ CrcPolynomial : reg << 1;
    }
    return reg;
}

QByteArray McuCodec::message(quint8 messageClass, quint8 packetNumber, quint8 serviceId,
                             const QByteArray& payload)
{
    QByteArray bytes;
    bytes.append(char(quint8(messageClass << ClassShift) | (packetNumber & PacketNumberMask)));
    bytes.append(char(serviceId));
    bytes.append(payload);
    return bytes;
}

QByteArray McuCodec::message(const McuMessage& m)
{
    return message(m.messageClass, m.packetNumber, m.serviceId, m.payload);
}

QByteArray McuCodec::frame(const QByteArray& messageBytes, bool damageCrc)
{
    quint32 value = crc(messageBytes);
    if (damageCrc)
        value ^= DamagedCrcBit;
    QByteArray body = messageBytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        body.append(char(quint8(value >> shift)));

    QByteArray wire;
    wire.append(char(Start));
    for (const char c : body) {
        const quint8 byte = quint8(c);
        switch (byte) {
        case Start:
        case End:
        case Escape:
            wire.append(char(Escape));
            wire.append(char(byte ^ EscapeXor));
            break;
        default:
            wire.append(c);
        }
    }
    wire.append(char(End));
    return wire;
}

McuCodec::Decoded McuCodec::decode(const QByteArray& line)
{
    Decoded result;
    const int start = line.lastIndexOf(char(Start));
    if (start < 0)
        return result;
    result.startFound = true;
    result.noiseBytes = start;

    QByteArray body;
    bool escaped = false;
    for (int i = start + 1; i < line.size(); ++i) {
        const quint8 byte = quint8(line.at(i));
        if (escaped) {
            body.append(char(byte ^ EscapeXor));
            escaped = false;
        } else if (byte == End) {
            break;
        } else if (byte == Escape) {
            escaped = true;
        } else {
            body.append(char(byte));
        }
    }
    if (body.size() < CrcBytes)
        return result;
    const QByteArray messageBytes = body.left(body.size() - CrcBytes);
    quint32 carried = 0;
    for (int i = body.size() - CrcBytes; i < body.size(); ++i)
        carried = (carried << 8) | quint8(body.at(i));
    result.crcOk = crc(messageBytes) == carried;
    result.messageBytes = messageBytes;
    return result;
}

bool McuCodec::parse(const QByteArray& messageBytes, McuMessage* message)
{
    if (messageBytes.size() < HeaderBytes)
        return false;
    const quint8 control = quint8(messageBytes.at(0));
    message->messageClass = control >> ClassShift;
    message->packetNumber = control & PacketNumberMask;
    message->serviceId = quint8(messageBytes.at(1));
    message->payload = messageBytes.mid(HeaderBytes);
    return true;
}
