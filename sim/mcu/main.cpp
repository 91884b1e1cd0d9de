// mcusim: the simulated microcontroller firmware as a program, for people and
// scripts. Links a pseudo-terminal at <device root>/dev/ttymxc0, speaks the
// firmware's side of the internal link and prints every frame it reads or
// writes with a timestamp. Ends on SIGINT or SIGTERM, or after --exit-after.
#include "mcucfallbackservice.h"
#include "mcuconfigurationservice.h"
#include "mcuechoservice.h"
#include "mcufirmware.h"
#include "mcugfallbackservice.h"
#include "mcunotificationservice.h"
#include "mcuprocessdataservice.h"
#include "mcusimulator.h"
#include "mcusystemeventservice.h"
#include "quitonsignal.h"
#include "simcommandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <functional>

using SimCommandLine::printLine;
using SimCommandLine::takeEach;

namespace {

bool parseNumber(const QString& text, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok && *value >= 0;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// "MS:KIND[:SERVICE[:HEX]]"
bool scheduleInjection(McuSimulator* mcu, const QString& spec)
{
    const QStringList parts = spec.split(QLatin1Char(':'));
    int at = 0;
    McuSimulator::Injection kind;
    if (parts.size() < 2 || !parseNumber(parts.at(0), &at)
        || !McuSimulator::injectionFromName(parts.at(1), &kind))
        return false;
    int service = 1;
    if (parts.size() > 2 && (!parseNumber(parts.at(2), &service) || service > 255))
        return false;
    QByteArray payload(1, '\x5A');
    if (parts.size() > 3)
        payload = QByteArray::fromHex(parts.at(3).toLatin1());
    QTimer::singleShot(
        at, mcu, [mcu, kind, service, payload] { mcu->inject(kind, quint8(service), payload); });
    return true;
}

// "MS:SERVICE:CLASS[:HEX]"
bool scheduleSend(McuSimulator* mcu, const QString& spec)
{
    const QStringList parts = spec.split(QLatin1Char(':'));
    int at = 0, service = 0, messageClass = 0;
    if (parts.size() < 3 || !parseNumber(parts.at(0), &at) || !parseNumber(parts.at(1), &service)
        || service > 255 || !parseNumber(parts.at(2), &messageClass) || messageClass > 3)
        return false;
    const QByteArray payload
        = parts.size() > 3 ? QByteArray::fromHex(parts.at(3).toLatin1()) : QByteArray();
    QTimer::singleShot(at, mcu, [mcu, service, messageClass, payload] {
        mcu->send(quint8(service), payload, quint8(messageClass));
    });
    return true;
}

bool parseReply(const QString& text, McuSystemEventService::Reply* reply)
{
    if (text == QLatin1String("ok"))
        *reply = McuSystemEventService::Reply::Ok;
    else if (text == QLatin1String("fail"))
        *reply = McuSystemEventService::Reply::Fail;
    else if (text == QLatin1String("silent"))
        *reply = McuSystemEventService::Reply::Silent;
    else
        return false;
    return true;
}

// Applies a number option when it is given; false, with a message, when its
// value is not a number >= 0.
bool numberOption(const QCommandLineParser& parser, const QCommandLineOption& option,
                  const std::function<void(int)>& use)
{
    if (!parser.isSet(option))
        return true;
    int value = 0;
    if (!parseNumber(parser.value(option), &value)) {
        err() << "mcusim: --" << option.names().first() << " takes a number >= 0\n";
        return false;
    }
    use(value);
    return true;
}

// The same for an option that takes ok, fail or silent.
bool replyOption(const QCommandLineParser& parser, const QCommandLineOption& option,
                 const std::function<void(McuSystemEventService::Reply)>& use)
{
    if (!parser.isSet(option))
        return true;
    McuSystemEventService::Reply reply;
    if (!parseReply(parser.value(option), &reply)) {
        err() << "mcusim: --" << option.names().first() << " takes ok, fail or silent\n";
        return false;
    }
    use(reply);
    return true;
}

// "MS:ARGUMENT"
bool splitTimed(const QString& spec, int* at, QString* argument)
{
    const int colon = spec.indexOf(QLatin1Char(':'));
    if (colon < 0 || !parseNumber(spec.left(colon), at))
        return false;
    *argument = spec.mid(colon + 1);
    return !argument->isEmpty();
}

// "NAME=VALUE"
bool splitAssignment(const QString& spec, QString* name, QString* value)
{
    const int equals = spec.indexOf(QLatin1Char('='));
    if (equals <= 0)
        return false;
    *name = spec.left(equals);
    *value = spec.mid(equals + 1);
    return true;
}

// "MS:REF:KIND:TARGET:SEVERITY[:TEXT]" (the text may hold colons)
bool scheduleNotification(McuNotificationService* service, const QString& spec)
{
    const QStringList parts = spec.split(QLatin1Char(':'));
    int at = 0, reference = 0, kind = 0, target = 0, severity = 0;
    if (parts.size() < 5 || !parseNumber(parts.at(0), &at) || !parseNumber(parts.at(1), &reference)
        || reference > 0xFFFF || !parseNumber(parts.at(2), &kind) || kind > 0xFFFF
        || !parseNumber(parts.at(3), &target) || target > 0xFF
        || !parseNumber(parts.at(4), &severity) || severity > 0xFF)
        return false;
    McuNotificationService::Notification notification;
    notification.reference = quint16(reference);
    notification.kind = quint16(kind);
    notification.target = quint8(target);
    notification.severity = quint8(severity);
    notification.text = McuNotificationService::textOf(parts.mid(5).join(QLatin1Char(':')));
    QTimer::singleShot(at, service,
                       [service, notification] { service->sendNotification(notification); });
    return true;
}

// "MS:REF"
bool scheduleWithdrawal(McuNotificationService* service, const QString& spec)
{
    const QStringList parts = spec.split(QLatin1Char(':'));
    int at = 0, reference = 0;
    if (parts.size() != 2 || !parseNumber(parts.at(0), &at) || !parseNumber(parts.at(1), &reference)
        || reference > 0xFFFF)
        return false;
    QTimer::singleShot(at, service,
                       [service, reference] { service->sendWithdrawal(quint16(reference)); });
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString program = QStringLiteral("mcusim");
    QCoreApplication::setApplicationName(program);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated microcontroller firmware on the internal link's tty.\n"
        "Injection kinds for --at: good, bad-crc, class0, unknown-service, short, empty,\n"
        "noise, overlong, two-frames."));
    parser.addHelpOption();
    const QCommandLineOption rootOption(
        QStringLiteral("root"), QStringLiteral("Device root (default: $ORVANE_DEVICE_ROOT)."),
        QStringLiteral("dir"));
    const QCommandLineOption silentOption(QStringLiteral("silent"),
                                          QStringLiteral("Read and log, never write."));
    const QCommandLineOption startDelayOption(
        QStringLiteral("start-delay"),
        QStringLiteral("Ignore everything for the first ms after start."), QStringLiteral("ms"));
    const QCommandLineOption ackDelayOption(QStringLiteral("ack-delay"),
                                            QStringLiteral("Send acknowledgements this late."),
                                            QStringLiteral("ms"));
    const QCommandLineOption dropAcksOption(
        QStringLiteral("drop-acks"), QStringLiteral("Drop the next n acknowledgements (-1: all)."),
        QStringLiteral("n"));
    const QCommandLineOption echoOption(
        QStringLiteral("echo"),
        QStringLiteral("Plug an echo service in for a service id (repeatable)."),
        QStringLiteral("id"));
    const QCommandLineOption atOption(
        QStringLiteral("at"),
        QStringLiteral("Inject a fault: MS:KIND[:SERVICE[:HEX]] (repeatable)."),
        QStringLiteral("spec"));
    const QCommandLineOption sendOption(
        QStringLiteral("send"),
        QStringLiteral("Send a message: MS:SERVICE:CLASS[:HEX] (repeatable)."),
        QStringLiteral("spec"));
    const QCommandLineOption exitOption(QStringLiteral("exit-after"),
                                        QStringLiteral("End after ms."), QStringLiteral("ms"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
                                         QStringLiteral("Do not print the frame log."));
    const QCommandLineOption firmwareOption(
        QStringLiteral("firmware"),
        QStringLiteral("Run the firmware's services 0, 1 and 2 with the tag tables of the\n"
                       "Applications directory given (its .config)."),
        QStringLiteral("dir"));
    const QCommandLineOption selectOption(QStringLiteral("select"),
                                          QStringLiteral("Answer SELECT: ok, fail or silent."),
                                          QStringLiteral("reply"));
    const QCommandLineOption armOption(QStringLiteral("arm"),
                                       QStringLiteral("Answer ARM_REQUEST: ok, fail or silent."),
                                       QStringLiteral("reply"));
    const QCommandLineOption resetAckOption(
        QStringLiteral("reset-ack-after"),
        QStringLiteral("Leave RESETs unacknowledged for the first ms."), QStringLiteral("ms"));
    const QCommandLineOption imagePeriodOption(QStringLiteral("image-period"),
                                               QStringLiteral("Send the process image every ms."),
                                               QStringLiteral("ms"));
    const QCommandLineOption setOption(
        QStringLiteral("set"),
        QStringLiteral("Set a process image field: NAME=VALUE (repeatable)."),
        QStringLiteral("field"));
    const QCommandLineOption answerOption(
        QStringLiteral("answer"),
        QStringLiteral("Answer a parameter request: NAME=HEX (repeatable)."),
        QStringLiteral("answer"));
    const QCommandLineOption ignoreOption(
        QStringLiteral("ignore-requests"),
        QStringLiteral("Leave the next n parameter requests unanswered."), QStringLiteral("n"));
    const QCommandLineOption stateOption(
        QStringLiteral("state-at"),
        QStringLiteral("Change the firmware's state: MS:VALUE, 4 is a stop (repeatable)."),
        QStringLiteral("spec"));
    const QCommandLineOption shutdownOption(QStringLiteral("shutdown-at"),
                                            QStringLiteral("Send SHUTDOWN at ms."),
                                            QStringLiteral("ms"));
    const QCommandLineOption restartOption(QStringLiteral("restart-at"),
                                           QStringLiteral("Restart (send RESET) at ms."),
                                           QStringLiteral("ms"));
    const QCommandLineOption askKeyOption(
        QStringLiteral("ask-key"),
        QStringLiteral("Ask the library for a key: MS:NAME (repeatable)."), QStringLiteral("spec"));
    parser.addOptions({ rootOption,     silentOption,   startDelayOption,  ackDelayOption,
                        dropAcksOption, echoOption,     atOption,          sendOption,
                        exitOption,     quietOption,    firmwareOption,    selectOption,
                        armOption,      resetAckOption, imagePeriodOption, setOption,
                        answerOption,   ignoreOption,   stateOption,       shutdownOption,
                        restartOption,  askKeyOption });
    const QCommandLineOption notifyOption(
        QStringLiteral("notify"),
        QStringLiteral("Raise a notification: MS:REF:KIND:TARGET:SEVERITY[:TEXT] (repeatable;\n"
                       "target 2 = popup; severity 1 warning, 2 alarm)."),
        QStringLiteral("spec"));
    const QCommandLineOption withdrawOption(
        QStringLiteral("withdraw"), QStringLiteral("Withdraw a notification: MS:REF (repeatable)."),
        QStringLiteral("spec"));
    parser.addOptions({ notifyOption, withdrawOption });
    const QCommandLineOption tunnelFrameOption(
        QStringLiteral("tunnel-frame"),
        QStringLiteral("Send a G-link frame from the base unit through the tunnel (service 5):\n"
                       "MS:HEX (repeatable)."),
        QStringLiteral("spec"));
    const QCommandLineOption withholdOption(
        QStringLiteral("withhold-requests"),
        QStringLiteral("Do not ask for the next n tunnel blocks (-1: never ask)."),
        QStringLiteral("n"));
    const QCommandLineOption forwardOption(
        QStringLiteral("forward"),
        QStringLiteral("Send C-link service bytes for the base unit (service 4): MS:HEX\n"
                       "(repeatable)."),
        QStringLiteral("spec"));
    parser.addOptions({ tunnelFrameOption, withholdOption, forwardOption });
    parser.process(app);

    QString root = parser.value(rootOption);
    if (root.isEmpty())
        root = qEnvironmentVariable("ORVANE_DEVICE_ROOT");
    if (root.isEmpty()) {
        err() << "mcusim: no device root: give --root or set ORVANE_DEVICE_ROOT\n";
        return 2;
    }

    McuFaults faults;
    faults.silent = parser.isSet(silentOption);
    if ((parser.isSet(startDelayOption)
         && !parseNumber(parser.value(startDelayOption), &faults.startDelayMs))
        || (parser.isSet(ackDelayOption)
            && !parseNumber(parser.value(ackDelayOption), &faults.ackDelayMs))) {
        err() << "mcusim: delays are milliseconds >= 0\n";
        return 2;
    }
    if (parser.isSet(dropAcksOption)) {
        bool ok = false;
        faults.dropAcks = parser.value(dropAcksOption).toInt(&ok);
        if (!ok || faults.dropAcks < -1) {
            err() << "mcusim: --drop-acks takes a count or -1\n";
            return 2;
        }
    }

    McuSimulator mcu(root);
    mcu.setFaults(faults);
    // Firmware service 3 runs always; an --echo 3 below takes its place.
    auto* notifications = new McuNotificationService(&mcu);
    QObject::connect(
        notifications, &McuNotificationService::acknowledgementReceived, [](quint16 reference) {
            printLine(QStringLiteral("notification: acknowledged reference %1").arg(reference));
        });
    QObject::connect(notifications, &McuNotificationService::audibleReceived,
                     [](quint8 left, quint8 right, quint8 buzzer) {
                         printLine(
                             QStringLiteral("notification: audible left %1 right %2 buzzer %3")
                                 .arg(left)
                                 .arg(right)
                                 .arg(buzzer));
                     });
    QObject::connect(notifications, &McuNotificationService::malformedReceived,
                     [](const QByteArray& payload) {
                         printLine(QStringLiteral("notification: malformed %1")
                                       .arg(QString::fromLatin1(payload.toHex(' '))));
                     });
    // The tunnel ends, services 4 and 5, run always; --echo 4 or 5 takes their place.
    auto* forward = new McuCFallbackService(&mcu);
    QObject::connect(
        forward, &McuCFallbackService::serviceDataFromBase, [](const QByteArray& data) {
            printLine(
                QStringLiteral("forward: from base %1").arg(QString::fromLatin1(data.toHex(' '))));
        });
    auto* tunnel = new McuGFallbackService(&mcu);
    QObject::connect(tunnel, &McuGFallbackService::frameToBase, [](const QByteArray& frame) {
        printLine(
            QStringLiteral("tunnel: frame to base %1").arg(QString::fromLatin1(frame.toHex(' '))));
    });
    QObject::connect(tunnel, &McuGFallbackService::malformedReceived,
                     [](const QByteArray& payload) {
                         printLine(QStringLiteral("tunnel: malformed %1")
                                       .arg(QString::fromLatin1(payload.toHex(' '))));
                     });
    if (parser.isSet(withholdOption)) {
        bool ok = false;
        const int count = parser.value(withholdOption).toInt(&ok);
        if (!ok || count < -1) {
            err() << "mcusim: --withhold-requests takes a count or -1\n";
            return 2;
        }
        tunnel->setWithholdRequests(count);
    }
    for (const QString& id : parser.values(echoOption)) {
        int service = 0;
        if (!parseNumber(id, &service) || service > 255) {
            err() << "mcusim: bad service id " << id << "\n";
            return 2;
        }
        new McuEchoService(quint8(service), &mcu);
    }
    McuFirmware* firmware = nullptr;
    if (parser.isSet(firmwareOption)) {
        firmware = new McuFirmware(&mcu, &mcu);
        if (!firmware->loadTables(parser.value(firmwareOption))) {
            err() << "mcusim: " << firmware->errorString() << "\n";
            return 1;
        }
        McuSystemEventService* events = firmware->events();
        if (!replyOption(
                parser, selectOption,
                [events](McuSystemEventService::Reply reply) { events->setSelectReply(reply); })
            || !replyOption(
                parser, armOption,
                [events](McuSystemEventService::Reply reply) { events->setArmReply(reply); })
            || !numberOption(parser, resetAckOption,
                             [events](int ms) { events->setResetAckAfterMs(ms); })
            || !numberOption(parser, imagePeriodOption,
                             [firmware](int ms) { firmware->processData()->setImagePeriodMs(ms); })
            || !numberOption(parser, ignoreOption, [firmware](int count) {
                   firmware->configuration()->ignoreRequests(count);
               }))
            return 2;
        const bool configured
            = takeEach(parser, setOption, program,
                       [firmware](const QString& spec) {
                           QString name, value;
                           bool ok = false;
                           qlonglong number = 0;
                           if (splitAssignment(spec, &name, &value))
                               number = value.toLongLong(&ok, 0);
                           return ok && firmware->processData()->setValue(name, number);
                       })
            && takeEach(parser, answerOption, program, [firmware](const QString& spec) {
                   QString name, hex;
                   if (!splitAssignment(spec, &name, &hex))
                       return false;
                   firmware->configuration()->setAnswer(name, QByteArray::fromHex(hex.toLatin1()));
                   return true;
               });
        if (!configured)
            return 2;
        QObject::connect(
            firmware->events(), &McuSystemEventService::stateChanged,
            [](quint8 state) { printLine(QStringLiteral("mcusim: state %1").arg(state)); });
        QObject::connect(firmware->configuration(), &McuConfigurationService::keyAnswered,
                         [](const QString& name, const QByteArray& value) {
                             printLine(QStringLiteral("mcusim: key %1 answered %2")
                                           .arg(name, QString::fromLatin1(value.toHex(' '))));
                         });
    } else {
        for (const QCommandLineOption& option :
             { selectOption, armOption, resetAckOption, imagePeriodOption, setOption, answerOption,
               ignoreOption, stateOption, shutdownOption, restartOption, askKeyOption }) {
            if (parser.isSet(option)) {
                err() << "mcusim: --" << option.names().first() << " needs --firmware\n";
                return 2;
            }
        }
    }
    const bool quiet = parser.isSet(quietOption);
    QObject::connect(&mcu, &McuSimulator::frameLogged, [quiet](const McuFrameRecord& record) {
        if (!quiet)
            printLine(record.toString());
    });
    if (!mcu.start()) {
        err() << "mcusim: " << mcu.errorString() << "\n";
        return 1;
    }
    printLine(QStringLiteral("mcusim: %1 -> %2").arg(mcu.ttyLinkPath(), mcu.slaveName()));

    if (!takeEach(parser, atOption, program,
                  [&mcu](const QString& spec) { return scheduleInjection(&mcu, spec); })
        || !takeEach(parser, sendOption, program,
                     [&mcu](const QString& spec) { return scheduleSend(&mcu, spec); }))
        return 2;
    if (firmware) {
        if (!takeEach(parser, stateOption, program, [firmware](const QString& spec) {
                int at = 0;
                QString value;
                int state = 0;
                if (!splitTimed(spec, &at, &value) || !parseNumber(value, &state) || state > 255)
                    return false;
                QTimer::singleShot(at, firmware, [firmware, state] {
                    firmware->events()->setState(quint8(state));
                });
                return true;
            }))
            return 2;
        auto schedule = [firmware](int ms, std::function<void()> action) {
            QTimer::singleShot(ms, firmware, action);
        };
        McuSystemEventService* events = firmware->events();
        if (!numberOption(parser, shutdownOption,
                          [&](int ms) { schedule(ms, [events] { events->sendShutdown(); }); })
            || !numberOption(parser, restartOption,
                             [&](int ms) { schedule(ms, [events] { events->restart(); }); }))
            return 2;
        if (!takeEach(parser, askKeyOption, program, [firmware](const QString& spec) {
                int at = 0;
                QString name;
                if (!splitTimed(spec, &at, &name))
                    return false;
                QTimer::singleShot(at, firmware, [firmware, name] {
                    firmware->configuration()->requestKey(name);
                });
                return true;
            }))
            return 2;
    }
    // Hex data for a simulator service at a given time: "MS:HEX".
    auto takeTimedHex = [&](const QCommandLineOption& option, QObject* receiver,
                            std::function<void(const QByteArray&)> deliver) {
        return takeEach(parser, option, program, [receiver, deliver](const QString& spec) {
            int at = 0;
            QString hex;
            if (!splitTimed(spec, &at, &hex))
                return false;
            const QByteArray data = QByteArray::fromHex(hex.toLatin1());
            QTimer::singleShot(at, receiver, [deliver, data] { deliver(data); });
            return true;
        });
    };
    if (!takeEach(parser, notifyOption, program,
                  [notifications](const QString& spec) {
                      return scheduleNotification(notifications, spec);
                  })
        || !takeEach(parser, withdrawOption, program,
                     [notifications](const QString& spec) {
                         return scheduleWithdrawal(notifications, spec);
                     })
        || !takeTimedHex(tunnelFrameOption, tunnel,
                         [tunnel](const QByteArray& frame) { tunnel->frameFromBase(frame); })
        || !takeTimedHex(forwardOption, forward,
                         [forward](const QByteArray& data) { forward->serviceDataToBase(data); }))
        return 2;
    if (parser.isSet(exitOption)) {
        int after = 0;
        if (!parseNumber(parser.value(exitOption), &after)) {
            err() << "mcusim: --exit-after takes ms\n";
            return 2;
        }
        QTimer::singleShot(after, &app, &QCoreApplication::quit);
    }

    if (!quitOnTerminationSignals(&app)) {
        err() << "mcusim: cannot create the signal pipe\n";
        return 1;
    }

    return app.exec();
}
