#include "baseunitframereader.h"

BaseUnitFrameReader::Result BaseUnitFrameReader::next(Frame* frame)
{
    if (pending.size() < BaseUnitCodec::HeaderBytes)
        return Result::NeedMore;
    BaseUnitHeader header;
    if (!BaseUnitCodec::decodeHeader(pending, &header)) {
        frame->raw = pending;
        pending.clear();
        return Result::HeaderCrcError;
    }
    const int frameBytes = BaseUnitCodec::HeaderBytes + header.size + BaseUnitCodec::CrcBytes;
    if (pending.size() < frameBytes)
        return Result::NeedMore;
    frame->raw = pending.left(frameBytes);
    if (!BaseUnitCodec::frameCrcOk(frame->raw)) {
        frame->raw = pending;
        pending.clear();
        return Result::FrameCrcError;
    }
    pending.remove(0, frameBytes);
    frame->header = header;
    frame->body = frame->raw.mid(BaseUnitCodec::HeaderBytes, header.size);
    return Result::Frame;
}
