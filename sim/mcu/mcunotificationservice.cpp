/*
 * Builds notification and withdrawal payloads byte by byte and sorts what comes back. receive()
 * accepts a payload only when class, first byte and exact length all fit, and everything else ends
 * in the malformed list. Each result is stored under the mutex and signalled after its release, so
 * a directly connected slot can call the getters without a deadlock. The sending methods touch
 * none of these lists and take no lock here.
 */
#include "mcunotificationservice.h"

#include <QMutexLocker>

namespace {

void appendLittleEndian16(QByteArray& bytes, quint16 value)
{
    // Low byte first: 0x1234 becomes 34 12.
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
}

} // namespace

McuNotificationService::McuNotificationService(McuSimulator* mcu)
    : McuService(Id, mcu)
{
}

void McuNotificationService::receive(const McuMessage& message)
{
    const QByteArray& payload = message.payload;
    // The empty test protects the read of the first byte below.
    if (message.messageClass == McuMessage::TransportAck && !payload.isEmpty()) {
        const quint8 kind = quint8(payload.at(0));
        if (kind == AcknowledgementMessage && payload.size() == AcknowledgementBytes) {
            // The casts to quint8 stop bytes from 80 up from being sign-extended where char is
            // signed: 02 FE 01 gives 0x01FE, which is 510.
            const quint16 reference = quint16(quint8(payload.at(1)) | (quint8(payload.at(2)) << 8));
            {
                QMutexLocker lock(&mutex);
                acks.append(reference);
            }
            emit acknowledgementReceived(reference);
            return;
        }
        // A known first byte with the wrong length, such as an audible message of three bytes,
        // falls through to the malformed list.
        if (kind == AudibleMessage && payload.size() == AudibleBytes) {
            const Audible audible { quint8(payload.at(1)), quint8(payload.at(2)),
                                    quint8(payload.at(3)) };
            {
                QMutexLocker lock(&mutex);
                audibleLog.append(audible);
            }
            emit audibleReceived(audible.left, audible.right, audible.buzzer);
            return;
        }
    }
    {
        QMutexLocker lock(&mutex);
        badPayloads.append(payload);
    }
    emit malformedReceived(payload);
}

QByteArray McuNotificationService::textOf(const QString& text)
{
    // The NUL becomes a real byte of the array, so "Hi" gives 48 69 00.
    return text.toUtf8() + '\0';
}

QByteArray McuNotificationService::notificationPayload(const Notification& notification)
{
    // The fixed fields take eight bytes and their order is the wire format. Reference 258, kind 5,
    // popup, warning, no acknowledge and the text "Hi" with its NUL give 00 02 01 05 00 02 01 00
    // 48 69 00.
    QByteArray bytes;
    bytes.append(char(NotificationMessage));
    appendLittleEndian16(bytes, notification.reference);
    appendLittleEndian16(bytes, notification.kind);
    bytes.append(char(notification.target));
    bytes.append(char(notification.severity));
    bytes.append(char(notification.acknowledge));
    return bytes + notification.text;
}

QByteArray McuNotificationService::withdrawalPayload(quint16 reference)
{
    QByteArray bytes;
    bytes.append(char(WithdrawalMessage));
    appendLittleEndian16(bytes, reference);
    return bytes;
}

quint8 McuNotificationService::sendNotification(const Notification& notification)
{
    return send(notificationPayload(notification));
}

quint8 McuNotificationService::sendNotification(quint16 reference, quint16 kind, bool popup,
                                                quint8 severity, const QString& text)
{
    // The acknowledge field keeps its default of 0 here; a caller who needs another value fills in
    // a Notification and uses the other overload.
    Notification notification;
    notification.reference = reference;
    notification.kind = kind;
    notification.target = popup ? PopupTarget : PlainTarget;
    notification.severity = severity;
    notification.text = textOf(text);
    return sendNotification(notification);
}

quint8 McuNotificationService::sendWithdrawal(quint16 reference)
{
    return send(withdrawalPayload(reference));
}

quint8 McuNotificationService::sendShortWithdrawal(quint8 reference)
{
    // Built by hand because withdrawalPayload() writes both bytes of the reference.
    QByteArray bytes;
    bytes.append(char(WithdrawalMessage));
    bytes.append(char(reference));
    return send(bytes);
}

quint8 McuNotificationService::sendRaw(const QByteArray& payload)
{
    return send(payload);
}

QVector<quint16> McuNotificationService::acknowledgements() const
{
    QMutexLocker lock(&mutex);
    return acks;
}

QVector<McuNotificationService::Audible> McuNotificationService::audibles() const
{
    QMutexLocker lock(&mutex);
    return audibleLog;
}

QVector<QByteArray> McuNotificationService::malformed() const
{
    QMutexLocker lock(&mutex);
    return badPayloads;
}

void McuNotificationService::clearRecords()
{
    // One lock spans all three lists, so no entry can be added halfway through the clearing.
    QMutexLocker lock(&mutex);
    acks.clear();
    audibleLog.clear();
    badPayloads.clear();
}
