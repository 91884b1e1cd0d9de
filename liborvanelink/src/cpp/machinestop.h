#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTimer;

// Watches the machine-stop button on its sysfs GPIO line and emits
// stopPressed() once on every change from released to pressed; a line that
// cannot be read counts as pressed. Lives in the main thread (created without
// a parent); polls every 250 ms.
class MachineStop : public QObject
{
    Q_OBJECT
public:
    enum STOPBUTTON_STATE { STOP_BUTTON_PRESSED = 0, STOP_BUTTON_NOT_PRESSED = 1 };
    Q_ENUM(STOPBUTTON_STATE)

    static constexpr int StopButtonGpio = 37;
    static constexpr int PollIntervalMs = 250;

    // Exports the line and makes it an input, polls once, starts the timer.
    explicit MachineStop(QObject* parent);

    // One poll; returns the state after it.
    STOPBUTTON_STATE checkButtonState();

signals:
    void stopPressed();

private slots:
    void poll();

private:
    bool initialized = false;
    QTimer* pollTimer = nullptr;
    QByteArray valuePath;
    STOPBUTTON_STATE stopButtonState = STOP_BUTTON_NOT_PRESSED;
};
