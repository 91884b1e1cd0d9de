/*
 * Converts the frame header between its wire bytes and plain fields; the parsing constructor and
 * serialize() share one set of offsets, so a layout change affects both directions.
 */
#include "glinkheader.h"

#include "crcstd32.h"

#include <QDateTime>
#include <QtEndian>

namespace {
constexpr int SizeOffset = 0;
constexpr int StreamOffset = 2;
constexpr int MsgIdOffset = 3;
constexpr int MsgTypeOffset = 4;
constexpr int TimeOffset = 5;
constexpr int ReservedBytes = 4;
} // namespace

GLinkHeader::GLinkHeader(QByteArray data)
{
    if (data.size() < HeaderBytes)
        return;
    QByteArray header = data.left(HeaderBytes);
    m_isCrcOk = CrcStd32::checkAndRemove(header);
    if (!m_isCrcOk)
        return;
    const auto* bytes = reinterpret_cast<const uchar*>(header.constData());
    size = qFromLittleEndian<quint16>(bytes + SizeOffset);
    stream = bytes[StreamOffset];
    msgId = bytes[MsgIdOffset];
    msgType = bytes[MsgTypeOffset];
    time = qFromLittleEndian<quint32>(bytes + TimeOffset);
}

// The header has nothing worth a log line of its own; frames are logged by
// the transports when something goes wrong.
void GLinkHeader::print() const { }

void GLinkHeader::printHeader() const { }

QByteArray GLinkHeader::serialize() const
{
    // Zero-filling these 13 bytes already writes the reserved field, so bytes 9 to 12 need no
    // store below.
    QByteArray header(HeaderBytes - CrcStd32::CrcBytes, '\0');
    auto* bytes = reinterpret_cast<uchar*>(header.data());
    qToLittleEndian<quint16>(size, bytes + SizeOffset);
    bytes[StreamOffset] = stream;
    bytes[MsgIdOffset] = msgId;
    bytes[MsgTypeOffset] = msgType;
    qToLittleEndian<quint32>(time, bytes + TimeOffset);
    static_assert(TimeOffset + 4 + ReservedBytes == GLinkHeader::HeaderBytes - CrcStd32::CrcBytes,
                  "header layout");
    // Must come after the last field is stored, because the CRC covers all 13 bytes; it brings the
    // header to 17.
    CrcStd32::add(header);
    return header;
}

quint32 GLinkHeader::timeStamp()
{
    // Wraps every 2^32 ms, about 49.7 days, so a smaller value does not prove an earlier frame.
    return quint32(quint64(QDateTime::currentMSecsSinceEpoch()) & 0xFFFFFFFFu);
}
