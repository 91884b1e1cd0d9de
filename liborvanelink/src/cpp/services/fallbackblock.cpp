#include "fallbackblock.h"

namespace FallbackBlock {

PayloadKind kindOf(const QByteArray& payload)
{
    if (payload.isEmpty())
        return PayloadKind::Request;
    if (payload.size() < LengthBytes)
        return PayloadKind::Ignored;
    return PayloadKind::Block;
}

bool isAcknowledgementFrame(const QByteArray& frame)
{
    return frame.size() > GLinkMsgTypeOffset
        && quint8(frame.at(GLinkMsgTypeOffset)) == GLinkMsgTypeAck;
}

QByteArray cutBlock(QByteArray& rest)
{
    if (rest.isEmpty())
        return QByteArray();
    const int remaining = rest.size();
    const int dataBytes = qMin(remaining, MaxDataBytes);
    QByteArray block;
    block.reserve(LengthBytes + dataBytes);
    block.append(char(remaining & 0xFF));
    block.append(char((remaining >> 8) & 0xFF));
    block.append(rest.constData(), dataBytes);
    rest.remove(0, dataBytes);
    return block;
}

Taken takeBlock(const QByteArray& block, QByteArray& gathered)
{
    Taken taken;
    if (block.size() < LengthBytes)
        return taken;
    taken.remaining = quint16(quint8(block.at(0)) | (quint8(block.at(1)) << 8));
    const int dataBytes = block.size() - LengthBytes;
    taken.appended = qMin(dataBytes, int(taken.remaining));
    taken.surplus = dataBytes - taken.appended;
    taken.complete = dataBytes >= int(taken.remaining);
    gathered.append(block.constData() + LengthBytes, taken.appended);
    return taken;
}

} // namespace FallbackBlock
