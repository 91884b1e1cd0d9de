/*
 * Puts frames together from the main processor's blocks and cuts base unit frames into blocks for
 * the other direction. receive() sorts out malformed payloads, then repeats, gathers what is left
 * and sends the empty request for the next block. One mutex guards the records, the fault settings
 * and the half-gathered frame. It is released before signals are emitted or send() is called,
 * because it is not recursive and a directly connected slot that reads the records would deadlock.
 */
#include "mcugfallbackservice.h"

#include <QMutexLocker>

namespace {

// Takes n from a fault counter; -1 stands for "every time".
bool consume(int& counter)
{
    // A counter of 2 gives true, true, then false. The counters are plain integers, so callers
    // hold the mutex.
    if (counter == 0)
        return false;
    if (counter > 0)
        --counter;
    return true;
}

} // namespace

McuGFallbackService::McuGFallbackService(McuSimulator* mcu)
    : McuService(Id, mcu)
{
}

QByteArrayList McuGFallbackService::blocksOf(const QByteArray& frame, int dataBytes)
{
    // A 600-byte frame with 250 data bytes per block gives blocks headed 600, 350 and 100, the
    // first as 58 02. An empty frame gives no blocks.
    QByteArrayList blocks;
    // A step of at least 1 keeps the loop advancing when dataBytes is zero or negative.
    const int step = qMax(1, dataBytes);
    for (int offset = 0; offset < frame.size(); offset += step) {
        const int remaining = frame.size() - offset;
        QByteArray block;
        block.append(char(remaining & 0xFF));
        block.append(char((remaining >> 8) & 0xFF));
        block.append(frame.mid(offset, step));
        blocks.append(block);
    }
    return blocks;
}

void McuGFallbackService::receive(const McuMessage& message)
{
    // The length test has to come first, as takeBlock() reads the two length bytes unchecked.
    if (message.messageClass != McuMessage::TransportAck || message.payload.size() < LengthBytes) {
        {
            QMutexLocker lock(&mutex);
            badPayloads.append(message.payload);
        }
        emit malformedReceived(message.payload);
        return;
    }
    // Repeats leave before the log and the drop counter, so a retransmission does not use up a
    // fault meant for a new block.
    if (isRepeat(message))
        return;
    bool lost = false;
    {
        QMutexLocker lock(&mutex);
        blocksIn.append(message.payload);
        lost = consume(dropFromUnit);
    }
    if (!lost)
        takeBlock(message.payload);
    sendRequestUnlessWithheld();
}

bool McuGFallbackService::isRepeat(const McuMessage& message)
{
    QMutexLocker lock(&mutex);
    // Packet numbers wrap after 63, so an equal number counts as a repeat only within the window.
    // Before the first block the timer is invalid and nothing matches.
    const bool repeat = lastPacketNumber == message.packetNumber && sinceLastBlock.isValid()
        && sinceLastBlock.elapsed() < RepeatWindowMs;
    lastPacketNumber = message.packetNumber;
    // Restarted by repeats too: copies arriving at 0, 900 and 1800 ms leave the last two both
    // counted as repeats.
    sinceLastBlock.start();
    if (repeat)
        ++repeats;
    return repeat;
}

void McuGFallbackService::takeBlock(const QByteArray& block)
{
    const int remaining = quint8(block.at(0)) | (quint8(block.at(1)) << 8);
    const QByteArray data = block.mid(LengthBytes);
    QByteArray frame;
    {
        QMutexLocker lock(&mutex);
        // Bytes beyond the announced length are cut off: 250 data bytes with 100 remaining add 100
        // and complete the frame.
        gathering.append(data.left(remaining));
        if (data.size() < remaining)
            return;
        frame = gathering;
        gathering.clear();
        frames.append(frame);
    }
    emit frameToBase(frame);
}

void McuGFallbackService::sendRequestUnlessWithheld()
{
    {
        QMutexLocker lock(&mutex);
        if (consume(withholdRequests))
            return;
    }
    requestNextBlock();
}

void McuGFallbackService::requestNextBlock()
{
    {
        QMutexLocker lock(&mutex);
        ++requests;
    }
    send(QByteArray());
}

void McuGFallbackService::frameFromBase(QByteArray frame)
{
    // Copied once, so a size set from another thread while sending applies from the next frame on.
    int dataBytes = BlockDataBytes;
    {
        QMutexLocker lock(&mutex);
        dataBytes = dataBytesPerBlock;
    }
    for (const QByteArray& block : blocksOf(frame, dataBytes)) {
        {
            QMutexLocker lock(&mutex);
            // Later blocks keep the remaining lengths of the uncut sequence, which leaves a gap in
            // the lengths the receiver sees.
            if (consume(dropToUnit))
                continue;
            blocksOut.append(block);
        }
        send(block);
    }
}

quint8 McuGFallbackService::sendRaw(const QByteArray& payload)
{
    return send(payload);
}

void McuGFallbackService::setWithholdRequests(int count)
{
    QMutexLocker lock(&mutex);
    withholdRequests = count;
}

void McuGFallbackService::setDropBlocksFromUnit(int count)
{
    QMutexLocker lock(&mutex);
    dropFromUnit = count;
}

void McuGFallbackService::setDropBlocksToUnit(int count)
{
    QMutexLocker lock(&mutex);
    dropToUnit = count;
}

void McuGFallbackService::setBlockDataBytes(int bytes)
{
    QMutexLocker lock(&mutex);
    dataBytesPerBlock = qMax(1, bytes);
}

QByteArrayList McuGFallbackService::framesFromUnit() const
{
    QMutexLocker lock(&mutex);
    return frames;
}

QByteArrayList McuGFallbackService::blocksFromUnit() const
{
    QMutexLocker lock(&mutex);
    return blocksIn;
}

QByteArrayList McuGFallbackService::blocksToUnit() const
{
    QMutexLocker lock(&mutex);
    return blocksOut;
}

QByteArrayList McuGFallbackService::malformed() const
{
    QMutexLocker lock(&mutex);
    return badPayloads;
}

int McuGFallbackService::requestsSent() const
{
    QMutexLocker lock(&mutex);
    return requests;
}

int McuGFallbackService::repeatsFromUnit() const
{
    QMutexLocker lock(&mutex);
    return repeats;
}

void McuGFallbackService::clearRecords()
{
    // Only the records are emptied. Fault settings, a half-gathered frame and the repeat detection
    // carry on.
    QMutexLocker lock(&mutex);
    frames.clear();
    blocksIn.clear();
    blocksOut.clear();
    badPayloads.clear();
    requests = 0;
    repeats = 0;
}
