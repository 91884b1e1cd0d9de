// mcusim: the simulated microcontroller firmware as a program, for people and
// scripts. Links a pseudo-terminal at <device root>/dev/ttymxc0, speaks the
// firmware's side of the internal link and prints every frame it reads or
// writes with a timestamp. Ends on SIGINT or SIGTERM, or after --exit-after.
//
// main reads the command line into McuSimOptions (McuSimCommandLine, which
// refuses bad values before anything starts) and applies them here.
#include "mcucfallbackservice.h"
#include "mcucommandrunner.h"
#include "mcuconfigurationservice.h"
#include "mcuechoservice.h"
#include "mcufirmware.h"
#include "mcugfallbackservice.h"
#include "mcunotificationservice.h"
#include "mcuprocessdataservice.h"
#include "mcusimcommandline.h"
#include "mcusimulator.h"
#include "mcusystemeventservice.h"
#include "quitonsignal.h"
#include "simcommandline.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

using SimCommandLine::printError;
using SimCommandLine::printLine;

namespace {

const QString Program = QStringLiteral("mcusim");

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// The services that run whether or not the firmware's 0, 1 and 2 do.
struct AlwaysOn
{
    McuNotificationService* notifications = nullptr;
    McuCFallbackService* forward = nullptr;
    McuGFallbackService* tunnel = nullptr;
};

// Firmware service 3 and the tunnel ends, services 4 and 5, each printing
// what it receives; then the echo services, which take the place of any of
// them for their id.
AlwaysOn plugServices(McuSimulator* mcu, const McuSimOptions& options)
{
    AlwaysOn services;
    services.notifications = new McuNotificationService(mcu);
    QObject::connect(
        services.notifications, &McuNotificationService::acknowledgementReceived,
        [](quint16 reference) {
            printLine(QStringLiteral("notification: acknowledged reference %1").arg(reference));
        });
    QObject::connect(services.notifications, &McuNotificationService::audibleReceived,
                     [](quint8 left, quint8 right, quint8 buzzer) {
                         printLine(
                             QStringLiteral("notification: audible left %1 right %2 buzzer %3")
                                 .arg(left)
                                 .arg(right)
                                 .arg(buzzer));
                     });
    QObject::connect(services.notifications, &McuNotificationService::malformedReceived,
                     [](const QByteArray& payload) {
                         printLine(QStringLiteral("notification: malformed %1").arg(hex(payload)));
                     });
    services.forward = new McuCFallbackService(mcu);
    QObject::connect(services.forward, &McuCFallbackService::serviceDataFromBase,
                     [](const QByteArray& data) {
                         printLine(QStringLiteral("forward: from base %1").arg(hex(data)));
                     });
    services.tunnel = new McuGFallbackService(mcu);
    QObject::connect(services.tunnel, &McuGFallbackService::frameToBase,
                     [](const QByteArray& frame) {
                         printLine(QStringLiteral("tunnel: frame to base %1").arg(hex(frame)));
                     });
    QObject::connect(services.tunnel, &McuGFallbackService::malformedReceived,
                     [](const QByteArray& payload) {
                         printLine(QStringLiteral("tunnel: malformed %1").arg(hex(payload)));
                     });
    if (options.withholdRequests)
        services.tunnel->setWithholdRequests(*options.withholdRequests);
    for (const quint8 serviceId : options.echoServices)
        new McuEchoService(serviceId, mcu);
    return services;
}

// The firmware's services 0, 1 and 2 over the tag tables, told what the
// options say. Exit code 1 when the tables cannot be read, 2 for a --set
// field the tables do not have; 0 when it runs.
int plugFirmware(McuSimulator* mcu, const McuSimOptions& options, McuFirmware** plugged)
{
    auto* firmware = new McuFirmware(mcu, mcu);
    if (!firmware->loadTables(options.firmwareDir)) {
        printError(Program + QStringLiteral(": ") + firmware->errorString());
        return 1;
    }
    McuSystemEventService* events = firmware->events();
    if (options.selectReply)
        events->setSelectReply(*options.selectReply);
    if (options.armReply)
        events->setArmReply(*options.armReply);
    if (options.resetAckAfterMs)
        events->setResetAckAfterMs(*options.resetAckAfterMs);
    if (options.imagePeriodMs)
        firmware->processData()->setImagePeriodMs(*options.imagePeriodMs);
    if (options.ignoreRequests)
        firmware->configuration()->ignoreRequests(*options.ignoreRequests);
    for (const McuSimOptions::FieldValue& field : options.fieldValues) {
        if (!firmware->processData()->setValue(field.name, field.value)) {
            printError(QStringLiteral("%1: bad --set %2").arg(Program, field.spec));
            return 2;
        }
    }
    for (const McuSimOptions::Answer& answer : options.answers)
        firmware->configuration()->setAnswer(answer.name, answer.value);
    QObject::connect(events, &McuSystemEventService::stateChanged, [](quint8 state) {
        printLine(QStringLiteral("mcusim: state %1").arg(state));
    });
    QObject::connect(firmware->configuration(), &McuConfigurationService::keyAnswered,
                     [](const QString& name, const QByteArray& value) {
                         printLine(
                             QStringLiteral("mcusim: key %1 answered %2").arg(name, hex(value)));
                     });
    *plugged = firmware;
    return 0;
}

// Runs `action` `atMs` after now, in `context`'s thread.
void at(int atMs, QObject* context, std::function<void()> action)
{
    QTimer::singleShot(atMs, context, std::move(action));
}

// Everything timed, from the start of the link.
void schedule(McuSimulator* mcu, const AlwaysOn& services, McuFirmware* firmware,
              const McuSimOptions& options)
{
    for (const McuSimOptions::Injection& injection : options.injections)
        at(injection.atMs, mcu, [mcu, injection] {
            mcu->inject(injection.kind, injection.serviceId, injection.payload);
        });
    for (const McuSimOptions::Send& send : options.sends)
        at(send.atMs, mcu,
           [mcu, send] { mcu->send(send.serviceId, send.payload, send.messageClass); });
    if (firmware) {
        McuSystemEventService* events = firmware->events();
        for (const McuSimOptions::TimedState& timed : options.states)
            at(timed.atMs, firmware, [events, timed] { events->setState(timed.state); });
        if (options.shutdownAtMs)
            at(*options.shutdownAtMs, firmware, [events] { events->sendShutdown(); });
        if (options.restartAtMs)
            at(*options.restartAtMs, firmware, [events] { events->restart(); });
        McuConfigurationService* configuration = firmware->configuration();
        for (const McuSimOptions::KeyRequest& request : options.keyRequests)
            at(request.atMs, firmware,
               [configuration, request] { configuration->requestKey(request.name); });
    }
    McuNotificationService* notifications = services.notifications;
    for (const McuSimOptions::TimedNotification& timed : options.notifications)
        at(timed.atMs, notifications,
           [notifications, timed] { notifications->sendNotification(timed.notification); });
    for (const McuSimOptions::TimedWithdrawal& timed : options.withdrawals)
        at(timed.atMs, notifications,
           [notifications, timed] { notifications->sendWithdrawal(timed.reference); });
    McuGFallbackService* tunnel = services.tunnel;
    for (const McuSimOptions::TimedBytes& timed : options.tunnelFrames)
        at(timed.atMs, tunnel, [tunnel, timed] { tunnel->frameFromBase(timed.bytes); });
    McuCFallbackService* forward = services.forward;
    for (const McuSimOptions::TimedBytes& timed : options.forwards)
        at(timed.atMs, forward, [forward, timed] { forward->serviceDataToBase(timed.bytes); });
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(Program);

    McuSimOptions options;
    const int refused = SimCommandLine::report(McuSimCommandLine::parse(
        app.arguments(), qEnvironmentVariable("ORVANE_DEVICE_ROOT"), &options));
    if (refused >= 0)
        return refused;

    if (!options.commandsFile.isEmpty() && !QFileInfo(options.commandsFile).isReadable()) {
        printError(Program + QStringLiteral(": cannot read the commands file ")
                   + options.commandsFile);
        return 1;
    }
    McuSimulator mcu(options.root);
    mcu.setFaults(options.faults);
    const AlwaysOn services = plugServices(&mcu, options);
    McuFirmware* firmware = nullptr;
    if (!options.firmwareDir.isEmpty()) {
        const int failed = plugFirmware(&mcu, options, &firmware);
        if (failed)
            return failed;
    }
    const bool quiet = options.quiet;
    QObject::connect(&mcu, &McuSimulator::frameLogged, [quiet](const McuFrameRecord& record) {
        if (!quiet)
            printLine(record.toString());
    });
    if (!mcu.start()) {
        printError(Program + QStringLiteral(": ") + mcu.errorString());
        return 1;
    }
    printLine(QStringLiteral("mcusim: %1 -> %2").arg(mcu.ttyLinkPath(), mcu.slaveName()));

    schedule(&mcu, services, firmware, options);
    if (!options.commandsFile.isEmpty()) {
        auto* commands
            = new McuCommandRunner(options.commandsFile, firmware, services.notifications, &mcu);
        QObject::connect(commands, &McuCommandRunner::ran, [](int lineNumber, const QString& line) {
            printLine(QStringLiteral("mcusim: command %1: %2").arg(lineNumber).arg(line.trimmed()));
        });
        QObject::connect(commands, &McuCommandRunner::refused,
                         [](int lineNumber, const QString& line, const QString& why) {
                             printError(QStringLiteral("%1: command %2 refused (%3): %4")
                                            .arg(Program)
                                            .arg(lineNumber)
                                            .arg(why, line.trimmed()));
                         });
        if (!commands->start()) {
            printError(Program + QStringLiteral(": ") + commands->errorString());
            return 1;
        }
    }
    if (options.exitAfterMs)
        QTimer::singleShot(*options.exitAfterMs, &app, &QCoreApplication::quit);
    if (!quitOnTerminationSignals(&app)) {
        printError(Program + QStringLiteral(": cannot create the signal pipe"));
        return 1;
    }
    return app.exec();
}
