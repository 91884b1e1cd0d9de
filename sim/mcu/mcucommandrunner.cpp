#include "mcucommandrunner.h"

#include "mcufirmware.h"
#include "mcunotificationservice.h"
#include "mcuprocessdataservice.h"
#include "mcusimcommandline.h"
#include "mcusystemeventservice.h"

#include <QTimer>

McuCommandRunner::McuCommandRunner(const QString& path, McuFirmware* firmware,
                                   McuNotificationService* notifications, QObject* parent)
    : QObject(parent)
    , file(path)
    , firmware(firmware)
    , notifications(notifications)
    , pollTimer(new QTimer(this))
{
    connect(pollTimer, &QTimer::timeout, this, &McuCommandRunner::readNewLines);
    if (firmware)
        // A notification held back goes out once the unit has selected the system.
        connect(firmware->events(), &McuSystemEventService::stateChanged, this, [this] {
            if (heldForUnit && unitListens()) {
                heldForUnit = false;
                runQueued();
            }
        });
}

bool McuCommandRunner::start()
{
    if (!file.open(QIODevice::ReadOnly))
        return false;
    pollTimer->start(PollIntervalMs);
    readNewLines();
    return true;
}

bool McuCommandRunner::unitListens() const
{
    if (!firmware)
        return true;
    const quint8 state = firmware->events()->state();
    return state == McuSystemEventService::Selected || state == McuSystemEventService::Armed
        || state == McuSystemEventService::Enabled;
}

void McuCommandRunner::readNewLines()
{
    partialLine += file.readAll();
    int newline = 0;
    while ((newline = partialLine.indexOf('\n')) >= 0) {
        pending.enqueue({ ++linesRead, QString::fromUtf8(partialLine.left(newline)) });
        partialLine.remove(0, newline + 1);
    }
    if (!sleeping && !heldForUnit)
        runQueued();
}

void McuCommandRunner::runQueued()
{
    while (!pending.isEmpty()) {
        const Pending& next = pending.head();
        McuSimOptions::Command command;
        const McuSimCommandLine::CommandLine parsed
            = McuSimCommandLine::parseCommand(next.line, &command);
        if (parsed == McuSimCommandLine::CommandLine::Skip) {
            pending.dequeue();
            continue;
        }
        if (parsed == McuSimCommandLine::CommandLine::Refused) {
            emit refused(next.lineNumber, next.line, QStringLiteral("not a command"));
            pending.dequeue();
            continue;
        }
        using Kind = McuSimOptions::Command::Kind;
        if ((command.kind == Kind::Notify || command.kind == Kind::Withdraw) && !unitListens()) {
            heldForUnit = true;
            return;
        }
        const Pending current = pending.dequeue();
        switch (command.kind) {
        case Kind::Set:
            if (!firmware) {
                emit refused(current.lineNumber, current.line, QStringLiteral("needs --firmware"));
                continue;
            }
            if (!firmware->processData()->setValue(command.field.name, command.field.value)) {
                emit refused(current.lineNumber, current.line,
                             QStringLiteral("no such field in the tag tables"));
                continue;
            }
            firmware->processData()->sendImage();
            break;
        case Kind::Notify:
            notifications->sendNotification(command.notification);
            break;
        case Kind::Withdraw:
            notifications->sendWithdrawal(command.reference);
            break;
        case Kind::Wait:
            emit ran(current.lineNumber, current.line);
            sleeping = true;
            QTimer::singleShot(command.waitMs, this, [this] {
                sleeping = false;
                runQueued();
            });
            return;
        }
        emit ran(current.lineNumber, current.line);
    }
}
