// Feeds arbitrary bytes to the pairing protocol reader, whole and cut at a
// point taken from the input, as the client sees them arrive, with the
// archive read whole and left on the wire for streaming.
#include "pairmessagereader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    const int length = int(size);
    using PairProtocol::MessageReader;
    const MessageReader::Result whole = MessageReader::read(bytes, length);
    (void)MessageReader::progress(whole);
    if (whole.status == MessageReader::Status::Complete
        && (whole.consumed <= 0 || whole.consumed > length))
        __builtin_trap();
    const MessageReader::Result streamed
        = MessageReader::read(bytes, length, MessageReader::Archive::Streamed);
    if (streamed.status == MessageReader::Status::Complete
        && (streamed.consumed <= 0 || streamed.consumed > length))
        __builtin_trap();
    // Leaving the archive on the wire never refuses or delays what reads whole.
    if (whole.status == MessageReader::Status::Complete
        && streamed.status != MessageReader::Status::Complete)
        __builtin_trap();
    if (length > 0) {
        const int cut = data[0] % length;
        const MessageReader::Result part = MessageReader::read(bytes, cut);
        // A reader waiting for more names more than it has.
        if (part.status == MessageReader::Status::Incomplete && part.bytesNeeded <= cut)
            __builtin_trap();
        // A prefix never completes what the whole did not, nor refuses what
        // the whole accepted.
        if (part.status == MessageReader::Status::Complete
            && whole.status != MessageReader::Status::Complete)
            __builtin_trap();
        if (part.status == MessageReader::Status::Refused
            && whole.status == MessageReader::Status::Complete)
            __builtin_trap();
    }
    return 0;
}
