#pragma once

#include "notificationtypes.h"

#include <QByteArray>

// The payloads of internal-link service 3: notifications and withdrawals from
// the microcontroller, acknowledgements and audible requests to it. Bytes in,
// values out; no state, any thread.
//
// From the microcontroller (multi-byte numbers little-endian):
//   byte 0      message id: 1 = withdrawal, anything else = notification
//   bytes 1-2   reference (a 2-byte withdrawal has byte 1 alone)
//   bytes 3-4   notification kind                      (notification only)
//   byte 5      target, 2 = popup                       (notification only)
//   byte 6      severity: 1 WARNING, 2 ALARM, else INFO (notification only)
//   byte 7      acknowledge, carried as received        (notification only)
//   bytes 8..   UTF-8 text up to the first NUL or the end
// To the microcontroller:
//   acknowledgement  02, reference bits 0-7, bits 8-15
//   audible          03, left motor, right motor, buzzer; each a pulse count,
//                    plus 100 for long pulses, low 8 bits
class NotificationCodec
{
public:
    static constexpr int MessageIdOffset = 0;
    static constexpr int ReferenceOffset = 1;
    static constexpr int KindOffset = 3;
    static constexpr int TargetOffset = 5;
    static constexpr int SeverityOffset = 6;
    static constexpr int AcknowledgeOffset = 7;
    static constexpr int TextOffset = 8;

    static constexpr int MinimumWithdrawalBytes = 2;
    static constexpr int MinimumNotificationBytes = TextOffset;

    static constexpr quint8 PopupTarget = 2;
    static constexpr quint8 WireSeverityWarning = 1;
    static constexpr quint8 WireSeverityAlarm = 2;
    static constexpr int LongPulseOffset = 100;

    enum class Kind {
        TooShort, // shorter than its kind allows: dropped
        Withdrawal, // messageId and reference are set
        Notification // every field is set
    };

    // Decodes one received payload into *msg (left as it is when too short).
    static Kind decode(const QByteArray& payload, NOTIFICATION_MSG_T* msg);

    // The 3-byte acknowledgement; a negative reference goes out in two's
    // complement (-1 gives FF FF).
    static QByteArray encodeAcknowledgement(int reference);
    // The 4-byte audible message from three device bytes.
    static QByteArray encodeAudible(quint8 left, quint8 right, quint8 buzzer);
    // One device byte: the pulse count, plus 100 for long pulses, low 8 bits.
    static quint8 pulseByte(int pulses, bool longSignal);
    static QByteArray encodeBuzzer(int buzzes, bool longSignal);
    // Empty for a motor other than VIBRATE_LEFT, VIBRATE_RIGHT and VIBRATE_BOTH.
    static QByteArray encodeVibration(int vibrations, int whichMotor, bool longSignal);

    static OrvaneLinkDefines::NotificationSeverity severityFromWire(quint8 value);
};
