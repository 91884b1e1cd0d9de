#pragma once

#include "bootloaderconfig.h"
#include "bootloaderengine.h"
#include "chipmodel.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QVector>

class GpioFollower;

// A simulated STM32 with its factory USART boot loader on a pseudo-terminal.
// The slave side is linked at a system path under the device root
// (ORVANE_DEVICE_ROOT, default "/dev/ttyBOOT"), so the programmer opens it as
// it would open a real port. With reset and boot pins it follows the GPIO
// files under the device root; without, the chip sits in its boot loader.
// Tests use it in-process (command log, memory, option bytes); the
// bootloader-sim program wraps it for people and scripts.
//
// With timing on (the default) it keeps the real chip's time: each reply
// leaves only once the request's bytes and its own would have crossed a
// 115200-baud 8E1 line (11 bits a byte), an erase or a write is acknowledged
// after the chip's datasheet time, and after a reset the boot loader hears
// nothing for its start-up time. Timing off answers at once, for the tests
// that do not care about time.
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
        bool timing = true;
    };

    static constexpr int LineBaud = 115200;
    static constexpr int LineBitsPerByte = 11; // start, 8 data, parity, stop
    static constexpr qint64 LineByteNs = 1000000000LL * LineBitsPerByte / LineBaud;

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
    // A reply, or its delayed part, and when its last byte is across the line.
    struct Outgoing
    {
        qint64 atNs;
        QByteArray bytes;
        bool systemReset; // the chip restarts once these bytes are out
        bool endsBusy; // the chip takes input again afterwards
    };

    static qint64 nowNs();
    qint64 byteNs() const { return options.timing ? LineByteNs : 0; }
    void onReadable();
    void onWritable();
    void onTimer();
    // Sends what is due, feeds the engine, and sets the timer for what is next.
    void pump();
    void feed(quint8 byte, qint64 arrivalNs);
    void schedule(qint64 readyNs, const QByteArray& bytes, bool systemReset, bool endsBusy);
    void armTimer();
    void dropPending();
    void send(const QByteArray& bytes);
    // What the chip starts after a reset of its own: it samples its
    // boot-mode line before it answers, so a host that changes the line as
    // soon as it has the answer does not race it.
    bool bootloaderAfterReset() const;
    void restartEngine(bool bootloader, const QString& cause);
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
    int timerFd = -1;
    QSocketNotifier* timerNotifier = nullptr;
    QString linkPath;
    QString slaveName;
    QByteArray input;
    QVector<qint64> arrivals; // when each byte of `input` is across the line
    QByteArray output;
    QList<Outgoing> pending; // in time order: the line sends one byte after the other
    qint64 rxFreeNs = 0; // the host's last byte is across the line then
    qint64 txFreeNs = 0; // our last byte is across the line then
    qint64 listenFromNs = 0; // the boot loader is still starting before this
    bool busy = false; // a delayed reply is pending; input waits
};
