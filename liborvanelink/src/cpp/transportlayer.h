#pragma once

#include "linktypes.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

class FrameLayer;
class InternalLink;
class MessageLayer;
class QTimer;

// Reliable delivery on the internal link. Puts the 2-byte header (message
// class, packet number, service id) in front of every payload, adds the CRC
// and frames it; unframes, checks and strips every received frame and passes
// the payload up. Acknowledges received class-1 messages at once (a
// retransmitted copy again, but it is passed up only once), and keeps
// sent messages that expect an acknowledgement in a send buffer: one in
// flight, retransmitted every 50 ms, three transmissions in all before the
// link is declared failed.
// Lives in the service thread; received chunks arrive queued from the serial
// read thread.
//
// Header on the wire: byte 0 = message class (bits 7-6) and packet number
// (bits 5-0), byte 1 = service id.
class TransportLayer : public QObject
{
    Q_OBJECT
public:
    static constexpr int HeaderBytes = 2;
    static constexpr quint8 MaxTransmissions = 3;
    static constexpr int RetransmissionIntervalMs = 50;
    // How long a message in flight may stay unacknowledged before the link
    // is declared failed.
    static constexpr int GiveUpMs = RetransmissionIntervalMs * MaxTransmissions;
    static constexpr quint8 PacketNumberMask = 0x3F;
    static constexpr int MessageClassShift = 6;
    // A sender retransmits at most twice, 50 ms apart; a copy of a message
    // arriving later than this is taken as a new message (a peer that
    // restarted numbers from 0 again).
    static constexpr int RepeatWindowMs = 1000;

    // One message waiting for its acknowledgement.
    struct bufferItem
    {
        QByteArray data; // the complete frame as it goes on the wire
        QTimer* reTxTimer = nullptr; // single shot; its time-out runs the send step
        quint8 reTXCount = 0; // transmissions so far
        quint8 packetNumber = 0;
    };

    explicit TransportLayer(QObject* parent = nullptr);
    ~TransportLayer() override;

signals:
    // A received payload; fromLink is always Internal.
    void readyRead(QByteArray data, Link fromLink, quint8 serviceId, quint8 messageClass);
    // A finished frame for the tty.
    void sendOnInternal(QByteArray data);
    // The microcontroller acknowledged a RESET system event.
    void resetAckRecieved();
    // The microcontroller acknowledged a system event (service 0) of ours;
    // `event` is its one payload byte.
    void systemEventAcknowledged(quint8 event);
    // A message stayed unacknowledged after three transmissions; the send
    // buffer has been emptied.
    void internLinkFail();
    // Something changed in the send buffer.
    void newData();

public slots:
    // One chunk read from the tty, normally one frame.
    void readDataFromInternal(QByteArray data);
    // One payload to send; toLink is not looked at, everything goes to the
    // microcontroller.
    void readDataFromService(QByteArray data, Link toLink, quint8 serviceId, quint8 messageClass);
    // Empties the send buffer when `state` is SystemEventService::SELECTED.
    void clearSendBuffer(quint8 state);

private slots:
    void processSendBuffer();

private:
    QByteArray addHeader(const QByteArray& data, quint8 messageClass, quint8 serviceId,
                         quint8 packetNumber) const;
    void removeHeader(QByteArray& data) const;
    static quint8 getControlByte(quint8 messageClass, quint8 packetNumber);
    static quint8 getMessageClass(const QByteArray& message);
    static quint8 getPacketNumber(const QByteArray& message);
    static quint8 getServiceId(const QByteArray& message);
    // The system event a stored frame carries (service id 0, its first
    // payload byte), or -1 for any other frame.
    int getSystemEvent(const QByteArray& frame);
    QByteArray sendData(const QByteArray& data, quint8 packetNumber, quint8 serviceId,
                        quint8 messageClass);
    // Removes the message on the wire if it has this packet number; true when it had.
    bool isInFlight(quint8 packetNumber) const;
    bool removePacket(quint8 packetNumber);
    // Packet number of the last answer delivered (-1: none), to drop its copy.
    int lastAnsweredPacket = -1;
    // True when a class-1 message is a retransmission of the one passed up
    // last (our acknowledgement came too late for the sender): same packet
    // number, service and payload, within RepeatWindowMs of it. Otherwise it
    // becomes the one passed up last.
    bool isRepeatOfLastDelivered(quint8 packetNumber, quint8 serviceId, const QByteArray& payload);
    // The last class-1 message passed up, to know its retransmissions.
    struct Delivered
    {
        bool valid = false;
        quint8 packetNumber = 0;
        quint8 serviceId = 0;
        QByteArray payload;
        QElapsedTimer since;
    };
    Delivered lastDelivered;
    // Reports the acknowledgement of a system event in flight.
    void handleSystemEventAck(quint8 packetNumber);
    void discardSendBuffer();

    quint8 sendInterval;
    quint8 packetNumberSentInternal = 0;
    quint8 serviceAckPacketNumber = 0;
    QList<bufferItem> sendBuffer;
    InternalLink* internalLink = nullptr;
    MessageLayer* messageLayer = nullptr;
    FrameLayer* frameLayer = nullptr;
};
