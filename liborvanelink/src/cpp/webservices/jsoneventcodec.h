#pragma once

#include "notificationtypes.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The texts of the JSON push interface, both ways, without any socket or
// facade: a received text becomes one event or one refusal, and each message
// sent is built from plain values. Pure, so tables and the fuzzer reach every
// path.
namespace JsonEventCodec {

// Highest reference a notification can carry on the link.
constexpr int MaxNotificationReference = 65535;
// An LED takes one byte.
constexpr int MaxLedValue = 255;
constexpr int FirstLed = 1;
constexpr int LastLed = 8;

struct Event
{
    enum class Kind {
        Refused, // `message` is the line logged and sent back as an error event
        Arm,
        Disarm,
        SetTouchMode, // `number`: the mode
        SetBacklight, // `real`: the intensity, finite
        SetLed, // `number`: the LED (1..8), `value`: 0..255
        AckNotification, // `number`: the reference, 0..65535
        CloseApp,
    };
    Kind kind = Kind::Refused;
    int number = 0;
    int value = 0;
    double real = 0;
    // Refused: the warning. Otherwise the debug line ("ARM", "SETTAG led3 255", ...).
    QString message;
};

// One received text (UTF-8).
Event decode(const QByteArray& text);

// Compact JSON texts of the messages sent.
QByteArray processData(quint8 counter, const QString& trigger, const QJsonObject& payload);
QByteArray notification(const QString& message, NOTIFICATION_ID_T id, int reference,
                        quint8 severity, bool popup);
QByteArray receivedCommand(const QString& command);
QByteArray error(const QString& message);

} // namespace JsonEventCodec
