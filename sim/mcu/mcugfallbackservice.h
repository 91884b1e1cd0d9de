#pragma once

#include "mcuservice.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QMutex>

// Firmware service 5 of the simulated microcontroller: its end of the G-link
// tunnel. The main processor sends G-link frames in blocks; this end puts
// them back together, hands each whole frame on for the base unit
// (frameToBase) and asks for the next block with an empty payload after every
// block, as the firmware does. Frames coming from the base unit
// (frameFromBase) are cut into blocks and sent to the main processor at once,
// one after the other. Cuts and reads its blocks itself, from the firmware's
// side. Lives in the simulator's thread; the records may be read from any
// thread.
//
// A block that repeats the packet number of the block before it within
// RepeatWindowMs is the main processor's retransmission of a block whose
// acknowledgement it missed: acknowledged again, but neither gathered nor
// answered with a request a second time (repeatsFromUnit()).
//
// Block (both directions): remaining length of the frame, this block's data
// included (2 bytes, little-endian), then the next data bytes of the frame.
// Request (to the main processor only): empty.
class McuGFallbackService : public McuService
{
    Q_OBJECT
public:
    static constexpr quint8 Id = 5;
    static constexpr int LengthBytes = 2;
    static constexpr int BlockDataBytes = 250;
    static constexpr int MaxFrameBytes = 0xFFFF;
    static constexpr int RepeatWindowMs = 1000;

    explicit McuGFallbackService(McuSimulator* mcu);

    void receive(const McuMessage& message) override;

    // The blocks of a frame, `dataBytes` data bytes at most in each.
    static QByteArrayList blocksOf(const QByteArray& frame, int dataBytes = BlockDataBytes);

    // Faults, kept until changed.
    // The next n requests are not sent (-1: none ever), so the main
    // processor's transfer stalls; requestNextBlock() sends one by hand.
    void setWithholdRequests(int count);
    // The next n blocks from the main processor are lost on the way to the
    // base unit: not gathered, but still answered with a request.
    void setDropBlocksFromUnit(int count);
    // The next n blocks cut from the base unit's frames are not sent.
    void setDropBlocksToUnit(int count);
    // Data bytes per block sent to the main processor (the unit takes any).
    void setBlockDataBytes(int bytes);

    // Sends one request now, whatever the faults.
    void requestNextBlock();
    // Any payload on service 5 (odd blocks, one-byte payloads).
    quint8 sendRaw(const QByteArray& payload);

    // Whole frames put together from the main processor's blocks.
    QByteArrayList framesFromUnit() const;
    // Every block payload received, in order (lost ones included).
    QByteArrayList blocksFromUnit() const;
    // Every block sent to the main processor.
    QByteArrayList blocksToUnit() const;
    // Payloads that were no block, or came with another class than 1.
    QByteArrayList malformed() const;
    int requestsSent() const;
    int repeatsFromUnit() const;
    void clearRecords();

signals:
    // A whole frame from the main processor, for the base unit.
    void frameToBase(QByteArray frame);
    void malformedReceived(QByteArray payload);

public slots:
    // A whole frame from the base unit, for the main processor.
    void frameFromBase(QByteArray frame);

private:
    bool isRepeat(const McuMessage& message);
    void takeBlock(const QByteArray& block);
    void sendRequestUnlessWithheld();

    mutable QMutex mutex;
    QByteArray gathering;
    int withholdRequests = 0;
    int dropFromUnit = 0;
    int dropToUnit = 0;
    int dataBytesPerBlock = BlockDataBytes;
    int requests = 0;
    int repeats = 0;
    int lastPacketNumber = -1;
    QElapsedTimer sinceLastBlock;
    QByteArrayList frames;
    QByteArrayList blocksIn;
    QByteArrayList blocksOut;
    QByteArrayList badPayloads;
};
