#pragma once

#include "mcumessage.h"

#include <QByteArray>

// The microcontroller's own framing: header, CRC-32/MPEG-2 (computed bit by
// bit here, on purpose unlike the library's table) and byte stuffing.
// Pure functions, no state.
class McuCodec
{
public:
    McuCodec() = delete;

    static constexpr quint8 Start = 0x82;
    static constexpr quint8 End = 0x0A;
    static constexpr quint8 Escape = 0x90;
    static constexpr quint8 EscapeXor = 0x80;
    static constexpr int CrcBytes = 4;
    static constexpr int HeaderBytes = 2;
    static constexpr quint8 PacketNumberMask = 0x3F; // packet numbers run 0..63

    // CRC-32/MPEG-2 of `bytes`.
    static quint32 crc(const QByteArray& bytes);
    // Header and payload: byte 0 = class * 64 + packet number, byte 1 = service id.
    static QByteArray message(quint8 messageClass, quint8 packetNumber, quint8 serviceId,
                              const QByteArray& payload);
    static QByteArray message(const McuMessage& message);
    // The wire form of a message: start byte, stuffed message and CRC (most
    // significant byte first), end byte. `damageCrc` flips one CRC bit.
    static QByteArray frame(const QByteArray& messageBytes, bool damageCrc = false);
    static QByteArray encode(const McuMessage& message)
    {
        return frame(McuCodec::message(message));
    }

    struct Decoded
    {
        bool startFound = false;
        bool crcOk = false;
        int noiseBytes = 0; // bytes before the last start byte
        QByteArray messageBytes; // header and payload, without the CRC
    };
    // Reads one line as the firmware does: everything up to the last start
    // byte is noise, the rest is unstuffed up to the end byte, then the CRC
    // is checked and removed.
    static Decoded decode(const QByteArray& line);
    // The header fields and payload of a message; false when shorter than its header.
    static bool parse(const QByteArray& messageBytes, McuMessage* message);
};
