#include "framelayer.h"

namespace {

inline bool needsEscape(quint8 byte)
{
    return byte == FrameLayer::etx || byte == FrameLayer::stx || byte == FrameLayer::dle;
}

// Writes the stuffed form of [in, end) at out; returns the new end of out.
// out must have room for twice the input.
char* stuff(const quint8* in, const quint8* end, char* out)
{
    for (; in != end; ++in) {
        if (needsEscape(*in)) {
            *out++ = char(FrameLayer::dle);
            *out++ = char(*in ^ FrameLayer::EscapeXor);
        } else {
            *out++ = char(*in);
        }
    }
    return out;
}

} // namespace

FrameLayer::FrameLayer(QObject* parent)
    : QObject(parent)
{
}

QByteArray FrameLayer::add(QByteArray data)
{
    // Built in one buffer: start byte, stuffed body, end byte.
    QByteArray frame(2 * data.size() + 2, Qt::Uninitialized);
    char* out = frame.data();
    *out++ = char(stx);
    const auto* in = reinterpret_cast<const quint8*>(data.constData());
    out = stuff(in, in + data.size(), out);
    *out++ = char(etx);
    frame.resize(int(out - frame.constData()));
    return frame;
}

QByteArray FrameLayer::remove(QByteArray data)
{
    return parseData(data, REMOVE);
}

QByteArray FrameLayer::parseData(QByteArray data, Action action)
{
    const auto* in = reinterpret_cast<const quint8*>(data.constData());
    const quint8* const end = in + data.size();

    if (action == ADD) {
        QByteArray result(2 * data.size(), Qt::Uninitialized);
        char* const first = result.data();
        result.resize(int(stuff(in, end, first) - first));
        return result;
    }

    QByteArray result(data.size(), Qt::Uninitialized);
    char* const first = result.data();
    char* out = first;
    while (in != end) {
        const quint8 byte = *in++;
        if (byte == stx || byte == etx)
            continue;
        if (byte == dle) {
            if (in == end)
                break; // a trailing escape has nothing to decode
            *out++ = char(*in++ ^ EscapeXor);
            continue;
        }
        *out++ = char(byte);
    }
    result.resize(int(out - first));
    return result;
}
