#include "notificationcodec.h"

namespace {

quint8 byteAt(const QByteArray& data, int offset)
{
    return quint8(data.at(offset));
}

quint16 uint16At(const QByteArray& data, int offset)
{
    return quint16(byteAt(data, offset) | (byteAt(data, offset + 1) << 8));
}

} // namespace

NotificationCodec::Kind NotificationCodec::decode(const QByteArray& payload,
                                                  NOTIFICATION_MSG_T* msg)
{
    if (payload.size() < MinimumWithdrawalBytes)
        return Kind::TooShort;

    if (byteAt(payload, MessageIdOffset) == MESSAGE_ID_RESET) {
        msg->messageId = MESSAGE_ID_RESET;
        msg->reference = payload.size() > ReferenceOffset + 1 ? uint16At(payload, ReferenceOffset)
                                                              : byteAt(payload, ReferenceOffset);
        return Kind::Withdrawal;
    }

    if (payload.size() < MinimumNotificationBytes)
        return Kind::TooShort;

    msg->messageId = MESSAGE_ID_T(byteAt(payload, MessageIdOffset));
    msg->reference = uint16At(payload, ReferenceOffset);
    msg->notificationId = NOTIFICATION_ID_T(uint16At(payload, KindOffset));
    msg->target = byteAt(payload, TargetOffset);
    msg->severity = severityFromWire(byteAt(payload, SeverityOffset));
    msg->acknowledge = byteAt(payload, AcknowledgeOffset);

    const QByteArray text = payload.mid(TextOffset);
    const int end = text.indexOf('\0');
    msg->message = QString::fromUtf8(end < 0 ? text : text.left(end));
    return Kind::Notification;
}

QByteArray NotificationCodec::encodeAcknowledgement(int reference)
{
    const quint16 wire = quint16(reference); // modulo 2^16: two's complement for negatives
    QByteArray payload;
    payload.append(char(MESSAGE_ID_ACK));
    payload.append(char(wire & 0xFF));
    payload.append(char(wire >> 8));
    return payload;
}

QByteArray NotificationCodec::encodeAudible(quint8 left, quint8 right, quint8 buzzer)
{
    QByteArray payload;
    payload.append(char(MESSAGE_ID_AUDIBLE));
    payload.append(char(left));
    payload.append(char(right));
    payload.append(char(buzzer));
    return payload;
}

quint8 NotificationCodec::pulseByte(int pulses, bool longSignal)
{
    // Unsigned arithmetic: any int wraps to its low 8 bits without overflow.
    const unsigned int value = unsigned(pulses) + (longSignal ? unsigned(LongPulseOffset) : 0u);
    return quint8(value & 0xFFu);
}

QByteArray NotificationCodec::encodeBuzzer(int buzzes, bool longSignal)
{
    return encodeAudible(0, 0, pulseByte(buzzes, longSignal));
}

QByteArray NotificationCodec::encodeVibration(int vibrations, int whichMotor, bool longSignal)
{
    const quint8 value = pulseByte(vibrations, longSignal);
    switch (whichMotor) {
    case OrvaneLinkDefines::VIBRATE_LEFT:
        return encodeAudible(value, 0, 0);
    case OrvaneLinkDefines::VIBRATE_RIGHT:
        return encodeAudible(0, value, 0);
    case OrvaneLinkDefines::VIBRATE_BOTH:
        return encodeAudible(value, value, 0);
    }
    return QByteArray();
}

OrvaneLinkDefines::NotificationSeverity NotificationCodec::severityFromWire(quint8 value)
{
    switch (value) {
    case WireSeverityWarning:
        return OrvaneLinkDefines::WARNING;
    case WireSeverityAlarm:
        return OrvaneLinkDefines::ALARM;
    }
    return OrvaneLinkDefines::INFO;
}
