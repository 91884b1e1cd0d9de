#pragma once

#include <QObject>

// Enumerations shared by the library's code and by QML, where this class is
// the uncreatable type `Defines`. Carries no state; any thread may use the
// enumerations.
class OrvaneLinkDefines : public QObject
{
    Q_OBJECT
public:
    // How urgent a notification is.
    enum NotificationSeverity { INFO = 0, WARNING = 1, ALARM = 2 };
    Q_ENUM(NotificationSeverity)

    // Which vibration motor an audible request runs.
    enum VibrationMotor { VIBRATE_LEFT = 0, VIBRATE_RIGHT = 1, VIBRATE_BOTH = 2 };
    Q_ENUM(VibrationMotor)

    explicit OrvaneLinkDefines(QObject* parent = nullptr);
};
