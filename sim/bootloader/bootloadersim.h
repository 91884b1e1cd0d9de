#pragma once

#include "bootloaderconfig.h"
#include "bootloaderengine.h"
#include "chipmodel.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

class GpioFollower;

// A simulated STM32 with its factory USART boot loader on a pseudo-terminal.
// The slave side is linked at a system path under the device root
// (ORVANE_DEVICE_ROOT, default "/dev/ttyBOOT"), so the programmer opens it as
// it would open a real port. With reset and boot pins it follows the GPIO
// files under the device root; without, the chip sits in its boot loader.
// Tests use it in-process (command log, memory, option bytes); the
// bootloader-sim program wraps it for people and scripts.
// Lives in the thread whose event loop runs it.
class BootloaderSim : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* DefaultPortPath = "/dev/ttyBOOT";
    static constexpr const char* GpioPath = "/sys/class/gpio";

    struct Options
    {
        ChipModel::Kind kind = ChipModel::Kind::F76;
        ChipModel::Protection protection = ChipModel::Protection::None;
        BootloaderConfig config;
        int resetPin = 0; // sysfs GPIO numbers; 0 = not wired
        int bootPin = 0;
        QString portPath = QLatin1String(DefaultPortPath);
    };

    explicit BootloaderSim(const Options& options, QObject* parent = nullptr);
    ~BootloaderSim() override;

    bool start(QString* error = nullptr);

    // Where clients open the port (the link under the device root).
    QString portPath() const { return linkPath; }
    QString slavePath() const { return slaveName; }
    QStringList commandLog() const { return engine.log(); }
    BootloaderEngine::State state() const { return engine.state(); }
    ChipModel& chip() { return chipModel; }
    const ChipModel& chip() const { return chipModel; }
    // The whole flash as a binary file.
    bool writeDump(const QString& path) const;

    // A system path under ORVANE_DEVICE_ROOT; empty when the variable is
    // missing or "/", so the simulator never touches the machine's own files.
    static QString devicePath(const QString& systemPath);

signals:
    void logged(const QString& line);

private:
    void onReadable();
    void onWritable();
    void processInput();
    void send(const QByteArray& bytes);
    // What the chip starts after a reset of its own: it samples its
    // boot-mode line before it answers, so a host that changes the line as
    // soon as it has the answer does not race it.
    bool bootloaderAfterReset() const;
    void finishReply(const QByteArray& later, bool systemReset, bool bootloader);
    void onResetAsserted();
    void onResetReleased(bool bootloader);
    void closeAll();

    Options options;
    ChipModel chipModel;
    BootloaderEngine engine;
    GpioFollower* gpio = nullptr;
    int masterFd = -1;
    int slaveFd = -1; // held open so the master never sees a hang-up between clients
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
    QString linkPath;
    QString slaveName;
    QByteArray input;
    QByteArray output;
    bool busy = false; // a delayed reply is pending; input waits
    quint64 generation = 0; // bumped by every reset, drops replies still pending
};
