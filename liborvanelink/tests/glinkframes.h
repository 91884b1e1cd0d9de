/*
 * Builds complete frames as bytes, header first, then body, then CRC, and splits a byte stream
 * back into such frames. frameOf() does the assembly; ackOf() passes it an empty body, and
 * initBody() supplies a body for it.
 */
#pragma once

#include "crcstd32.h"
#include "glinkheader.h"
#include "glinkmessages.h"

#include <QByteArray>
#include <QList>

// G-link frames as a peer builds them, for the transport tests.
namespace GLinkFrames {

inline QByteArray frameOf(quint8 msgId, const QByteArray& body, quint8 msgType = GLINK_MSG_TYPE_MSG,
                          quint8 stream = 1)
{
    // The size field counts the body alone and is cut to 16 bits, so a body must stay within 65535
    // bytes.
    GLinkHeader header;
    header.size = quint16(body.size());
    header.stream = stream;
    header.msgId = msgId;
    header.msgType = msgType;
    header.time = 0x11223344;
    QByteArray frame = header.serialize() + body;
    CrcStd32::add(frame);
    return frame;
}

inline QByteArray ackOf(quint8 msgId, quint8 stream = 1)
{
    return frameOf(msgId, QByteArray(), GLINK_MSG_TYPE_ACK, stream);
}

inline QByteArray initBody(quint16 remoteId, quint16 baseId)
{
    GLinkInitMsg init;
    init.remoteId = remoteId;
    init.baseId = baseId;
    return init.serialize();
}

// Cuts whole frames off the front of `stream`; a partial frame stays.
inline QList<QByteArray> takeFrames(QByteArray& stream)
{
    QList<QByteArray> frames;
    while (stream.size() >= GLinkHeader::HeaderBytes) {
        const GLinkHeader header(stream);
        const int length = GLinkHeader::HeaderBytes + header.size + GLinkHeader::FrameCrcBytes;
        // A bad header CRC stops the loop with its bytes left in place.
        if (!header.m_isCrcOk || stream.size() < length)
            break;
        frames.append(stream.left(length));
        stream.remove(0, length);
    }
    return frames;
}

} // namespace GLinkFrames
