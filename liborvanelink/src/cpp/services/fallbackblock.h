#pragma once

#include <QByteArray>
#include <QtGlobal>

// The blocks in which the G-link tunnel (internal-link service 5) carries
// G-link frames between the main processor and the microcontroller, in both
// directions. Bytes in, values out; no state, any thread.
//
// Data block:
//   bytes 0-1   remaining length, unsigned 16-bit little-endian: the bytes of
//               the frame not yet transferred, this block's data included
//   bytes 2..   the next data bytes of the frame; at most 250 in the blocks
//               the main processor sends, any number in received ones
// Request (microcontroller to main processor only): an empty payload, asking
//               for the next block.
// A one-byte payload from the microcontroller means nothing and is ignored.
//
// A frame of n bytes travels as ceil(n / 250) blocks with remaining lengths
// n, n - 250, n - 500, ...; the block whose data reach its remaining length
// is the last one.
namespace FallbackBlock {

constexpr int LengthBytes = 2;
constexpr int MaxDataBytes = 250;
// The remaining length has 16 bits: no longer frame can be carried.
constexpr int MaxFrameBytes = 0xFFFF;

// The G-link header begins size (2 bytes), stream (1), msgId (1), msgType
// (1); the tunnel reads only msgType, to tell acknowledgements from messages.
constexpr int GLinkMsgTypeOffset = 4;
constexpr quint8 GLinkMsgTypeAck = 1;

enum class PayloadKind {
    Request, // empty
    Ignored, // one byte
    Block // two bytes or more
};
PayloadKind kindOf(const QByteArray& payload);

// Whether a G-link frame is an acknowledgement frame (msgType 1); a frame too
// short to hold the msgType byte counts as a message frame.
bool isAcknowledgementFrame(const QByteArray& frame);

// The next block of `rest`, the unsent rest of a frame, whose data bytes are
// removed from `rest`. Empty, with `rest` unchanged, when `rest` is empty.
// `rest` must not be longer than MaxFrameBytes.
QByteArray cutBlock(QByteArray& rest);

// What taking one received block did.
struct Taken
{
    quint16 remaining = 0; // the block's remaining length
    int appended = 0; // data bytes added to the gathered message
    int surplus = 0; // data bytes beyond the remaining length, dropped
    bool complete = false; // the block's data reached its remaining length
};

// Adds the data bytes of `block` (kind Block), but no more than its remaining
// length, to `gathered`. The caller hands over and empties `gathered` when
// the result is complete. A payload shorter than a block changes nothing.
Taken takeBlock(const QByteArray& block, QByteArray& gathered);

} // namespace FallbackBlock
