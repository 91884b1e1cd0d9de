#include "transportlayer.h"

#include "crcstd32.h"
#include "framelayer.h"
#include "internallink.h"
#include "messagelayer.h"
#include "services/systemeventservice.h"

#include <QDebug>
#include <QTimer>

namespace {
// The first payload byte of the RESET system event.
constexpr quint8 SystemEventReset = SystemEventService::RESET;
} // namespace

TransportLayer::TransportLayer(QObject* parent)
    : QObject(parent)
    , sendInterval(RetransmissionIntervalMs)
{
    // The link lives until the process ends: its read thread never finishes.
    internalLink = new InternalLink();
    connect(internalLink, SIGNAL(readyRead(QByteArray)), this,
            SLOT(readDataFromInternal(QByteArray)));
    connect(this, SIGNAL(sendOnInternal(QByteArray)), internalLink, SLOT(sendData(QByteArray)));
    connect(this, SIGNAL(newData()), this, SLOT(processSendBuffer()));
    messageLayer = new MessageLayer(this);
    frameLayer = new FrameLayer(this);
}

TransportLayer::~TransportLayer()
{
    discardSendBuffer();
}

void TransportLayer::readDataFromService(QByteArray data, Link toLink, quint8 serviceId,
                                         quint8 messageClass)
{
    Q_UNUSED(toLink)
    if (messageClass > MSG_CLASS_ACK) {
        qWarning() << "TransportLayer::readDataFromService() - refused message class"
                   << messageClass << "for service" << serviceId;
        return;
    }

    quint8 packetNumber;
    if (messageClass == MSG_CLASS_ACK) {
        packetNumber = serviceAckPacketNumber;
    } else {
        packetNumber = packetNumberSentInternal & PacketNumberMask;
        ++packetNumberSentInternal;
    }
    const QByteArray frame = sendData(data, packetNumber, serviceId, messageClass);

    if (messageClass == MSG_CLASS_ACK) {
        emit sendOnInternal(frame);
        return;
    }
    bufferItem item;
    item.data = frame;
    item.reTxTimer = new QTimer(this);
    item.reTxTimer->setSingleShot(true);
    item.reTxTimer->setTimerType(Qt::PreciseTimer);
    connect(item.reTxTimer, SIGNAL(timeout()), this, SLOT(processSendBuffer()));
    item.packetNumber = packetNumber;
    sendBuffer.append(item);
    emit newData();
}

// The send step: only the first item is ever in flight. It goes out at 0, 50
// and 100 ms; the step after its third time-out declares the link failed.
void TransportLayer::processSendBuffer()
{
    if (sendBuffer.isEmpty())
        return;
    bufferItem& item = sendBuffer.first();
    if (item.reTXCount >= MaxTransmissions) {
        discardSendBuffer();
        emit internLinkFail();
        return;
    }
    if (item.reTxTimer->isActive())
        return;
    ++item.reTXCount;
    item.reTxTimer->start(sendInterval);
    emit sendOnInternal(item.data);
}

void TransportLayer::readDataFromInternal(QByteArray data)
{
    QByteArray message = frameLayer->remove(data);
    if (!messageLayer->check(message)) {
        qWarning() << "TransportLayer::readDataFromInternal() - messageLayer check failed!"
                   << data.size() << "/" << message.size();
        return;
    }
    messageLayer->remove(message);
    if (message.size() < HeaderBytes) {
        qWarning() << "TransportLayer::readDataFromInternal() - message shorter than its header:"
                   << message.size() << "bytes, dropped";
        return;
    }

    const quint8 serviceId = getServiceId(message);
    const quint8 messageClass = getMessageClass(message);
    const quint8 packetNumber = getPacketNumber(message);
    removeHeader(message);

    switch (messageClass) {
    case MSG_CLASS_SERVICE_ACK:
        // The service's class-3 answer carries this packet number.
        serviceAckPacketNumber = packetNumber;
        emit readyRead(message, Internal, serviceId, messageClass);
        break;
    case MSG_CLASS_ACK: {
        handleSystemEventAck(packetNumber);
        const bool awaited = removePacket(packetNumber);
        if (message.isEmpty())
            break;
        // An answer to a request that was sent twice arrives twice; only the
        // first one answers the request, a late copy would be taken as the
        // answer to whatever the service asks next. An answer to a request
        // that left the buffer unanswered (link failure, buffer cleared) is
        // still that request's answer and is delivered.
        if (!awaited && int(packetNumber) == lastAnsweredPacket) {
            qWarning() << "TransportLayer::readDataFromInternal() - second answer for packet"
                       << packetNumber << "of service" << serviceId << "dropped";
            break;
        }
        lastAnsweredPacket = packetNumber;
        emit readyRead(message, Internal, serviceId, messageClass);
        break;
    }
    case MSG_CLASS_TRANSP_ACK:
        // The acknowledgement goes straight to the tty, before the payload
        // reaches its service.
        internalLink->sendData(sendData(QByteArray(), packetNumber, serviceId, MSG_CLASS_ACK));
        // A retransmission is acknowledged again (the sender waits for it)
        // but is the same message: a notification must not be listed twice,
        // an event not handled twice.
        if (isRepeatOfLastDelivered(packetNumber, serviceId, message)) {
            qWarning() << "TransportLayer::readDataFromInternal() - repeated packet" << packetNumber
                       << "of service" << serviceId << "acknowledged again, not passed up";
            break;
        }
        emit readyRead(message, Internal, serviceId, messageClass);
        break;
    default:
        qWarning() << "TransportLayer::readDataFromInternal() - dropped a message of class"
                   << messageClassToString(messageClass) << "for service" << serviceId;
        break;
    }
}

void TransportLayer::clearSendBuffer(quint8 state)
{
    if (state == SystemEventService::SELECTED)
        discardSendBuffer();
}

QByteArray TransportLayer::addHeader(const QByteArray& data, quint8 messageClass, quint8 serviceId,
                                     quint8 packetNumber) const
{
    QByteArray message;
    message.reserve(HeaderBytes + data.size() + CrcStd32::CrcBytes);
    message.append(char(getControlByte(messageClass, packetNumber)));
    message.append(char(serviceId));
    message.append(data);
    return message;
}

void TransportLayer::removeHeader(QByteArray& data) const
{
    data.remove(0, HeaderBytes);
}

quint8 TransportLayer::getControlByte(quint8 messageClass, quint8 packetNumber)
{
    return quint8((messageClass << MessageClassShift) | (packetNumber & PacketNumberMask));
}

quint8 TransportLayer::getMessageClass(const QByteArray& message)
{
    return quint8(message.at(0)) >> MessageClassShift;
}

quint8 TransportLayer::getPacketNumber(const QByteArray& message)
{
    return quint8(message.at(0)) & PacketNumberMask;
}

quint8 TransportLayer::getServiceId(const QByteArray& message)
{
    return quint8(message.at(1));
}

// Read from the unstuffed message, so an escaped control byte or an empty
// payload cannot shift the fields.
int TransportLayer::getSystemEvent(const QByteArray& frame)
{
    QByteArray message = frameLayer->remove(frame);
    messageLayer->remove(message);
    if (message.size() <= HeaderBytes || getServiceId(message) != SERV_ID_SYSTEM_EVENT)
        return -1;
    return quint8(message.at(HeaderBytes));
}

// The finished frame of one payload: header, CRC, stuffing.
QByteArray TransportLayer::sendData(const QByteArray& data, quint8 packetNumber, quint8 serviceId,
                                    quint8 messageClass)
{
    QByteArray message = addHeader(data, messageClass, serviceId, packetNumber);
    messageLayer->add(message);
    return frameLayer->add(message);
}

// Only the first message is ever on the wire, so an acknowledgement can only
// be for it. Packet numbers run modulo 64: a late copy of an earlier
// acknowledgement may carry the number of a message still waiting its turn,
// which must not be taken as acknowledged before it was ever sent.
bool TransportLayer::isInFlight(quint8 packetNumber) const
{
    return !sendBuffer.isEmpty() && sendBuffer.first().reTXCount > 0
        && sendBuffer.first().packetNumber == packetNumber;
}

bool TransportLayer::removePacket(quint8 packetNumber)
{
    const bool found = isInFlight(packetNumber);
    if (found) {
        bufferItem item = sendBuffer.takeFirst();
        item.reTxTimer->stop();
        item.reTxTimer->deleteLater();
    }
    emit newData();
    return found;
}

void TransportLayer::handleSystemEventAck(quint8 packetNumber)
{
    if (!isInFlight(packetNumber))
        return;
    const int event = getSystemEvent(sendBuffer.first().data);
    if (event < 0)
        return;
    if (event == SystemEventReset)
        emit resetAckRecieved();
    emit systemEventAcknowledged(quint8(event));
}

bool TransportLayer::isRepeatOfLastDelivered(quint8 packetNumber, quint8 serviceId,
                                             const QByteArray& payload)
{
    if (lastDelivered.valid && lastDelivered.packetNumber == packetNumber
        && lastDelivered.serviceId == serviceId && lastDelivered.payload == payload
        && !lastDelivered.since.hasExpired(RepeatWindowMs))
        return true;
    lastDelivered.valid = true;
    lastDelivered.packetNumber = packetNumber;
    lastDelivered.serviceId = serviceId;
    lastDelivered.payload = payload;
    lastDelivered.since.start();
    return false;
}

// Drops every waiting message with its timer. Timers are released later: the
// send step that gives up may be running inside one of their time-outs.
void TransportLayer::discardSendBuffer()
{
    for (bufferItem& item : sendBuffer) {
        item.reTxTimer->stop();
        item.reTxTimer->deleteLater();
    }
    sendBuffer.clear();
}
