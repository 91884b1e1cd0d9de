#pragma once

#include "mcusimoptions.h"

#include <QFile>
#include <QObject>
#include <QQueue>

class McuFirmware;
class McuNotificationService;
class QTimer;

// Follows a command file while the simulator runs, as `tail -f` does: every
// whole line, those appended later too, runs once and in order (the lines of
// McuSimCommandLine::parseCommand). A script drives the firmware step by
// step by appending lines.
// - "set": a field of the process image, sent at once, so quick changes
//   (an encoder click: 1, then 0) each reach the unit. Needs the firmware.
// - "notify", "withdraw": wait until the unit has selected the system
//   (firmware state selected, armed or enabled): raised to nobody, a
//   notification would be lost. Without the firmware they go out at once.
// - "wait": the next line runs that many ms later.
// A refused line is reported (refused()) and skipped. Lives in the
// simulator's thread.
class McuCommandRunner : public QObject
{
    Q_OBJECT
public:
    // How often the file is looked at for new lines (ms).
    static constexpr int PollIntervalMs = 50;

    // `firmware` may be null (no firmware's services run).
    McuCommandRunner(const QString& path, McuFirmware* firmware,
                     McuNotificationService* notifications, QObject* parent = nullptr);

    // Opens the file and starts following it; false when it cannot be read.
    bool start();
    QString errorString() const { return file.errorString(); }

signals:
    // `lineNumber` counts from 1; `line` as it stands in the file.
    void ran(int lineNumber, const QString& line);
    void refused(int lineNumber, const QString& line, const QString& why);

private:
    void readNewLines();
    void runQueued();
    bool unitListens() const;

    QFile file;
    McuFirmware* firmware;
    McuNotificationService* notifications;
    QTimer* pollTimer;
    QByteArray partialLine; // the end of the file, not yet a whole line
    int linesRead = 0;
    struct Pending
    {
        int lineNumber = 0;
        QString line;
    };
    QQueue<Pending> pending;
    bool sleeping = false; // a "wait" line runs
    bool heldForUnit = false; // a notification waits for the unit
};
