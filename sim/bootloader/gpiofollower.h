#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

// The simulated board's reset and boot-mode lines as sysfs GPIO files under
// the device root: lays out "export", "unexport" and, for each wired pin,
// "gpio<N>/direction" ("in") and "gpio<N>/value" ("0"), then follows what the
// programmer writes. Reset value 1 holds the chip in reset; going back to 0
// releases it, and the boot-mode line (1 = boot loader) decides what starts.
// Lives in the simulator's thread.
class GpioFollower : public QObject
{
    Q_OBJECT
public:
    GpioFollower(const QString& gpioDirectory, int resetPin, int bootPin,
                 QObject* parent = nullptr);

    bool start(QString* error);
    // The boot-mode line as the chip samples it: high only when driven high.
    bool bootHigh() const;

signals:
    void resetAsserted();
    void resetReleased(bool bootloader);

private:
    void onFileChanged(const QString& path);
    QString pinFile(int pin, const char* name) const;
    bool driven(int pin) const;
    bool valueHigh(int pin) const;

    QString directory;
    int resetPin;
    int bootPin;
    QFileSystemWatcher watcher;
    // Content and modification time of the reset value last acted on: one
    // write can be reported more than once, and two writes as one.
    QByteArray lastResetState;
};
