// Feeds arbitrary bytes to the G-link tunnel's block receiver as a run of
// service-5 payloads, checks what it makes of each, and cuts every message it
// completes back into blocks that must put it together again.
//
// Input: repeated [n][n bytes of payload]; a last n longer than what is left
// takes the rest.
#include "fallbackblock.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A message cut into blocks and taken back must come out unchanged.
void checkRoundTrip(const QByteArray& message)
{
    if (message.isEmpty() || message.size() > FallbackBlock::MaxFrameBytes)
        return;
    QByteArray rest = message;
    QByteArray gathered;
    for (;;) {
        const QByteArray block = FallbackBlock::cutBlock(rest);
        check(block.size() >= FallbackBlock::LengthBytes);
        check(block.size() <= FallbackBlock::LengthBytes + FallbackBlock::MaxDataBytes);
        const FallbackBlock::Taken taken = FallbackBlock::takeBlock(block, gathered);
        check(taken.surplus == 0);
        if (taken.complete) {
            check(rest.isEmpty());
            break;
        }
        check(!rest.isEmpty());
    }
    check(gathered == message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QByteArray gathered;
    int at = 0;
    while (at < input.size()) {
        const int length = quint8(input.at(at++));
        const QByteArray payload = input.mid(at, length);
        at += payload.size();

        switch (FallbackBlock::kindOf(payload)) {
        case FallbackBlock::PayloadKind::Request:
            check(payload.isEmpty());
            break;
        case FallbackBlock::PayloadKind::Ignored:
            check(payload.size() == 1);
            break;
        case FallbackBlock::PayloadKind::Block: {
            const int before = gathered.size();
            const FallbackBlock::Taken taken = FallbackBlock::takeBlock(payload, gathered);
            const int dataBytes = payload.size() - FallbackBlock::LengthBytes;
            check(taken.appended >= 0 && taken.appended <= int(taken.remaining));
            check(taken.appended + taken.surplus == dataBytes);
            check(taken.complete == (dataBytes >= int(taken.remaining)));
            check(gathered.size() == before + taken.appended);
            check(gathered.endsWith(payload.mid(FallbackBlock::LengthBytes, taken.appended)));
            if (taken.complete) {
                checkRoundTrip(gathered);
                (void)FallbackBlock::isAcknowledgementFrame(gathered);
                gathered.clear();
            }
            break;
        }
        }
    }
    return 0;
}
