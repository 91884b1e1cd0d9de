#pragma once

#include "orvanelinkdefines.h"

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// The vocabulary of the notification service (internal-link service 3), the
// popup handler and the notification history.

// The first byte of every service-3 payload. The underlying type is fixed so
// that any byte the microcontroller sends can be held without undefined
// behaviour.
enum MESSAGE_ID_T : quint8 {
    MESSAGE_ID_MESSAGE = 0, // a notification, from the microcontroller
    MESSAGE_ID_RESET = 1, // withdrawal of a notification, from the microcontroller
    MESSAGE_ID_ACK = 2, // acknowledgement, to the microcontroller
    MESSAGE_ID_AUDIBLE = 3 // buzzer and vibration, to the microcontroller
};

// The notification kinds, carried as a 16-bit field. The underlying type is
// fixed at 16 bits, so every wire value 0..65535 is a defined value even when
// it names no kind below.
enum NOTIFICATION_ID_T : quint16 {
    NTFY_ID_GENERIC = 0,
    NTFY_ID_STOP_ACTIVE = 1,
    NTFY_ID_RU_DROP_DETECTED = 2,
    NTFY_ID_RU_SHOCK_DETECTED = 3,
    NTFY_ID_SELECT_FAILED = 4,
    NTFY_ID_ARM_FAIL_STOP_ACTIVE = 5,
    NTFY_ID_ARM_FAIL_DROP = 6,
    NTFY_ID_ARM_FAIL_SHOCK = 7,
    NTFY_ID_ARM_FAIL_NO_BU_COM = 8,
    NTFY_ID_ARM_FAIL_BU_ALLREADY_ARMED = 9,
    NTFY_ID_ARMED_OK = 10,
    NTFY_ID_DISABLE_INACTIVITY = 11,
    NTFY_ID_DISABLE_TILTING = 12,
    NTFY_ID_EXT_STOP_TRIG_STOP_ACTIVATED = 13,
    NTFY_ID_EXT_STOP_TRIG_RU_DROP_OR_SHOCK = 14,
    NTFY_ID_EXT_STOP_TRIG_INTERNAL_ERROR = 15,
    NTFY_ID_EXT_STOP_TRIG_LOSS_OF_CONTROLL = 16,
    NTFY_ID_EXT_STOP_TRIG_LOSS_OF_COM = 17,
    NTFY_ID_POWER_OF_IN_ARMED = 18,
    NTFY_ID_RU_POWER_DOWN = 19
};
Q_DECLARE_METATYPE(NOTIFICATION_ID_T)

// One decoded service-3 message.
struct NOTIFICATION_MSG_T
{
    MESSAGE_ID_T messageId = MESSAGE_ID_MESSAGE;
    int reference = 0; // the microcontroller's number for it, 0..65535
    NOTIFICATION_ID_T notificationId = NTFY_ID_GENERIC;
    quint8 target = 0; // 2 asks for a popup
    OrvaneLinkDefines::NotificationSeverity severity = OrvaneLinkDefines::INFO;
    quint8 acknowledge = 0; // carried as received; nothing reads it
    QString message; // the text to show
};
Q_DECLARE_METATYPE(NOTIFICATION_MSG_T)
