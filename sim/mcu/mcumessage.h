#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One message of the internal link as the microcontroller sees it: the
// 2-byte header fields and the payload.
struct McuMessage
{
    // Message classes of the header's top two bits.
    enum Class : quint8 { Reserved = 0, TransportAck = 1, ServiceAck = 2, Ack = 3 };

    quint8 messageClass = TransportAck;
    quint8 packetNumber = 0; // 0..63
    quint8 serviceId = 0;
    QByteArray payload;

    QString toString() const;
};

// One line of the simulator's frame log: a frame it read from the tty or
// wrote to it, when, and what it made of it.
struct McuFrameRecord
{
    enum Direction { Received, Sent };

    qint64 timeUs = 0; // microseconds since the simulator started (monotonic)
    Direction direction = Received;
    QByteArray wire; // the bytes as on the wire
    bool crcOk = false; // a start byte was found and the CRC matched
    bool decoded = false; // crcOk and at least the 2-byte header
    McuMessage message; // valid when decoded
    QString note; // what the simulator did with it, faults applied

    bool isReceived() const { return direction == Received; }
    bool isAck() const { return decoded && message.messageClass == McuMessage::Ack; }
    QString toString() const;
};
