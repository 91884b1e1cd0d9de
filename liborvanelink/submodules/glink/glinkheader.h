#pragma once

#include "glinkdata.h"

#include <QByteArray>
#include <QtGlobal>

// The 17-byte header in front of every G-link frame.
//
// Wire layout (little-endian):
//   0  2  size     body bytes that follow the header
//   2  1  stream   1 for every message but CMD (0)
//   3  1  msgId    a GLinkMsgId
//   4  1  msgType  a GLinkMsgType
//   5  4  time     sender's clock, low 32 bits of ms since 1970-01-01 UTC
//   9  4  reserved 0, never read
//  13  4  CRC-32/MPEG-2 over bytes 0..12, most significant byte first
//
// A frame is header, body and a CRC over both (header CRC included). Because
// the header ends with its own CRC, the register is 0 after it, so a frame
// with an empty or all-zero body ends in 00 00 00 00.
// A pure codec: no I/O, safe in any thread.
class GLinkHeader : public GLinkData
{
public:
    static constexpr int HeaderBytes = 17;
    static constexpr int FrameCrcBytes = 4;

    // m_isCrcOk false; the caller fills the fields before serializing.
    GLinkHeader() = default;
    // Parses the first 17 bytes of `data`. m_isCrcOk tells whether 17 bytes
    // with a correct header CRC were there; only then are the fields read,
    // otherwise they stay 0 and carry no meaning.
    explicit GLinkHeader(QByteArray data);

    void print() const override;
    void printHeader() const;
    QByteArray serialize() const override;

    // Now, in ms since 1970-01-01 UTC, cut to its low 32 bits.
    static quint32 timeStamp();

    quint16 size = 0;
    quint8 stream = 0;
    quint8 msgId = 0;
    quint8 msgType = 0;
    quint32 time = 0;
    bool m_isCrcOk = false;
};
