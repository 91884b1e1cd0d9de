#pragma once

#include "baseunitcodec.h"

#include <QByteArray>

// Cuts G-link frames out of a byte stream received in pieces of any size.
// A frame is a header, `size` body bytes and the frame CRC. After a header
// or frame CRC error the stream cannot be trusted any more: every pending
// byte is dropped. Plain class, no I/O.
class BaseUnitFrameReader
{
public:
    enum class Result { NeedMore, Frame, HeaderCrcError, FrameCrcError };

    struct Frame
    {
        BaseUnitHeader header;
        QByteArray body;
        QByteArray raw; // the whole frame as received
    };

    void append(const QByteArray& bytes) { pending.append(bytes); }
    // The next complete frame, if any. `frame->raw` is also set on a frame
    // CRC error (the bytes that were dropped first).
    Result next(Frame* frame);
    int pendingBytes() const { return pending.size(); }
    void clear() { pending.clear(); }

private:
    QByteArray pending;
};
