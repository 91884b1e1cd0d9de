/*
 * Turns mcusim's arguments, and single lines of a commands file, into checked option values, or
 * into a refusal. parse() settles the device root, then has readLink(), readFirmware() and
 * readSchedule() fill one options object; these take raw strings from the Qt parser and give each
 * to a small spec parser that returns a bool. A reader returns an empty string for success and the
 * text to report otherwise. parseCommand() goes through some of the same spec parsers by putting
 * time 0 in front of a line's argument.
 */
#include "mcusimcommandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <functional>
#include <initializer_list>
#include <limits>

using SimCommandLine::firstRefusal;
using SimCommandLine::parseNumber;
using SimCommandLine::ParseResult;
using SimCommandLine::takeEachInto;

namespace McuSimCommandLine {

namespace {

const QString Program = QStringLiteral("mcusim");

// The prefix keeps the result non-empty whatever the reason, which matters because the callers
// take an empty string as "no refusal".
QString refusal(const QString& why)
{
    return Program + QStringLiteral(": ") + why;
}

// Every option of mcusim, in the order of its help text.
struct Options
{
    // Each option object serves both to register the option and to look it up later, so its name
    // is spelled only here. The third argument names the value and makes the option take one.
    const QCommandLineOption root { QStringLiteral("root"),
                                    QStringLiteral("Device root (default: $ORVANE_DEVICE_ROOT)."),
                                    QStringLiteral("dir") };
    // Without a value name the option is a plain flag: only isSet() is asked, and a following
    // argument is not taken as its value.
    const QCommandLineOption silent { QStringLiteral("silent"),
                                      QStringLiteral("Read and log, never write.") };
    const QCommandLineOption startDelay {
        QStringLiteral("start-delay"),
        QStringLiteral("Ignore everything for the first ms after start."), QStringLiteral("ms")
    };
    const QCommandLineOption ackDelay { QStringLiteral("ack-delay"),
                                        QStringLiteral("Send acknowledgements this late."),
                                        QStringLiteral("ms") };
    const QCommandLineOption dropAcks {
        QStringLiteral("drop-acks"), QStringLiteral("Drop the next n acknowledgements (-1: all)."),
        QStringLiteral("n")
    };
    const QCommandLineOption echo { QStringLiteral("echo"),
                                    QStringLiteral(
                                        "Plug an echo service in for a service id (repeatable)."),
                                    QStringLiteral("id") };
    const QCommandLineOption at { QStringLiteral("at"),
                                  QStringLiteral(
                                      "Inject a fault: MS:KIND[:SERVICE[:HEX]] (repeatable)."),
                                  QStringLiteral("spec") };
    const QCommandLineOption send { QStringLiteral("send"),
                                    QStringLiteral(
                                        "Send a message: MS:SERVICE:CLASS[:HEX] (repeatable)."),
                                    QStringLiteral("spec") };
    const QCommandLineOption exitAfter { QStringLiteral("exit-after"),
                                         QStringLiteral("End after ms."), QStringLiteral("ms") };
    const QCommandLineOption quiet { QStringLiteral("quiet"),
                                     QStringLiteral("Do not print the frame log.") };
    const QCommandLineOption firmware {
        QStringLiteral("firmware"),
        QStringLiteral("Run the firmware's services 0, 1 and 2 with the tag tables of the\n"
                       "Applications directory given (its .config)."),
        QStringLiteral("dir")
    };
    const QCommandLineOption select { QStringLiteral("select"),
                                      QStringLiteral("Answer SELECT: ok, fail or silent."),
                                      QStringLiteral("reply") };
    const QCommandLineOption arm { QStringLiteral("arm"),
                                   QStringLiteral("Answer ARM_REQUEST: ok, fail or silent."),
                                   QStringLiteral("reply") };
    const QCommandLineOption resetAckAfter {
        QStringLiteral("reset-ack-after"),
        QStringLiteral("Leave RESETs unacknowledged for the first ms."), QStringLiteral("ms")
    };
    const QCommandLineOption imagePeriod { QStringLiteral("image-period"),
                                           QStringLiteral("Send the process image every ms."),
                                           QStringLiteral("ms") };
    const QCommandLineOption set { QStringLiteral("set"),
                                   QStringLiteral(
                                       "Set a process image field: NAME=VALUE (repeatable)."),
                                   QStringLiteral("field") };
    const QCommandLineOption answer { QStringLiteral("answer"),
                                      QStringLiteral(
                                          "Answer a parameter request: NAME=HEX (repeatable)."),
                                      QStringLiteral("answer") };
    const QCommandLineOption ignoreRequests {
        QStringLiteral("ignore-requests"),
        QStringLiteral("Leave the next n parameter requests unanswered."), QStringLiteral("n")
    };
    const QCommandLineOption stateAt {
        QStringLiteral("state-at"),
        QStringLiteral("Change the firmware's state: MS:VALUE, 4 is a stop (repeatable)."),
        QStringLiteral("spec")
    };
    const QCommandLineOption shutdownAt { QStringLiteral("shutdown-at"),
                                          QStringLiteral("Send SHUTDOWN at ms."),
                                          QStringLiteral("ms") };
    const QCommandLineOption restartAt { QStringLiteral("restart-at"),
                                         QStringLiteral("Restart (send RESET) at ms."),
                                         QStringLiteral("ms") };
    const QCommandLineOption askKey {
        QStringLiteral("ask-key"),
        QStringLiteral("Ask the library for a key: MS:NAME (repeatable)."), QStringLiteral("spec")
    };
    const QCommandLineOption notify {
        QStringLiteral("notify"),
        QStringLiteral("Raise a notification: MS:REF:KIND:TARGET:SEVERITY[:TEXT] (repeatable;\n"
                       "target 2 = popup; severity 1 warning, 2 alarm)."),
        QStringLiteral("spec")
    };
    const QCommandLineOption withdraw {
        QStringLiteral("withdraw"), QStringLiteral("Withdraw a notification: MS:REF (repeatable)."),
        QStringLiteral("spec")
    };
    const QCommandLineOption commands {
        QStringLiteral("commands"),
        QStringLiteral("Run the lines of a file in order, and those appended later: set\n"
                       "NAME=VALUE, notify REF:KIND:TARGET:SEVERITY[:TEXT], withdraw REF,\n"
                       "wait MS."),
        QStringLiteral("file")
    };
    const QCommandLineOption tunnelFrame {
        QStringLiteral("tunnel-frame"),
        QStringLiteral("Send a G-link frame from the base unit through the tunnel (service 5):\n"
                       "MS:HEX (repeatable)."),
        QStringLiteral("spec")
    };
    const QCommandLineOption withholdRequests {
        QStringLiteral("withhold-requests"),
        QStringLiteral("Do not ask for the next n tunnel blocks (-1: never ask)."),
        QStringLiteral("n")
    };
    const QCommandLineOption forward {
        QStringLiteral("forward"),
        QStringLiteral("Send C-link service bytes for the base unit (service 4): MS:HEX\n"
                       "(repeatable)."),
        QStringLiteral("spec")
    };

    // The options that only the firmware's services act on, in the order in
    // which a missing --firmware is reported.
    QList<QCommandLineOption> firmwareOnly() const
    {
        // An option left out of this list is accepted without --firmware, as --notify, --withdraw,
        // --commands and the tunnel options are. A new option that depends on the firmware's
        // services has to be added here as well as in addTo().
        return { select,         arm,     resetAckAfter, imagePeriod, set,   answer,
                 ignoreRequests, stateAt, shutdownAt,    restartAt,   askKey };
    }

    void addTo(QCommandLineParser* parser) const
    {
        // Help lists the options in the order they are added here. An option that is declared but
        // not added is unknown to the parser, so giving it on the command line is an error.
        parser->addOptions({ root,        silent,
                             startDelay,  ackDelay,
                             dropAcks,    echo,
                             at,          send,
                             exitAfter,   quiet,
                             firmware,    select,
                             arm,         resetAckAfter,
                             imagePeriod, set,
                             answer,      ignoreRequests,
                             stateAt,     shutdownAt,
                             restartAt,   askKey,
                             notify,      withdraw,
                             tunnelFrame, withholdRequests,
                             forward,     commands });
    }
};

// "MS:ARGUMENT", the argument not empty.
bool splitTimed(const QString& spec, int* at, QString* argument)
{
    // Only the first colon separates, so the argument may hold more of them: "250:A:B" gives 250
    // and "A:B".
    const int colon = spec.indexOf(QLatin1Char(':'));
    // The test for a missing colon has to come first: left(-1) returns the whole string, so a bare
    // "250" would otherwise pass as time 250 with the argument "250".
    if (colon < 0 || !parseNumber(spec.left(colon), at))
        return false;
    *argument = spec.mid(colon + 1);
    // The outputs may already be written when this returns false, so callers must go by the result
    // and not by the values.
    return !argument->isEmpty();
}

// "NAME=VALUE", the name not empty.
bool splitAssignment(const QString& spec, QString* name, QString* value)
{
    // The first equals sign separates, so "A=B=C" gives the name "A" and the value "B=C".
    const int equals = spec.indexOf(QLatin1Char('='));
    // Covers both a missing sign (-1) and an empty name (0). An empty value passes, and the caller
    // decides whether it makes sense.
    if (equals <= 0)
        return false;
    *name = spec.left(equals);
    *value = spec.mid(equals + 1);
    return true;
}

bool parseReply(const QString& text, McuSystemEventService::Reply* reply)
{
    // The words must match exactly, lower case included; on any other text the reply is left
    // untouched.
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

// A count, or -1 for "all" or "never".
bool parseCount(const QString& text, int* count)
{
    qint64 value = 0;
    // Reading into 64 bits with the range -1 to the largest int makes the cast below lossless. The
    // count is written only on success.
    if (!parseNumber(text, &value, -1, std::numeric_limits<int>::max()))
        return false;
    *count = int(value);
    return true;
}

// "MS:KIND[:SERVICE[:HEX]]"
bool parseInjection(const QString& spec, McuSimOptions::Injection* injection)
{
    const QStringList parts = spec.split(QLatin1Char(':'));
    // The service used when the spec names none: "500:bad-crc" is for service 1 with no payload
    // set, while "500:bad-crc:2:0A0B" is for service 2 with the bytes 0A 0B.
    int service = 1;
    // The size is tested before any at(), which must not be called past the end of the list. The
    // kind's spelling is left to the simulator's own table of names, so a kind added there needs
    // no change here.
    if (parts.size() < 2 || !parseNumber(parts.at(0), &injection->atMs)
        || !McuSimulator::injectionFromName(parts.at(1), &injection->kind)
        || (parts.size() > 2 && !parseNumber(parts.at(2), &service, 0xFF)))
        return false;
    injection->serviceId = quint8(service);
    if (parts.size() > 3)
        injection->payload = QByteArray::fromHex(parts.at(3).toLatin1());
    return true;
}

// "MS:SERVICE:CLASS[:HEX]"
bool parseSend(const QString& spec, McuSimOptions::Send* send)
{
    const QStringList parts = spec.split(QLatin1Char(':'));
    int service = 0, messageClass = 0;
    // Three parts are required, as neither service nor class has a default here. The limits 0xFF
    // and 3 keep both within a byte for the casts below: "100:1:2:0AFF" gives service 1, class 2
    // and the bytes 0A FF.
    if (parts.size() < 3 || !parseNumber(parts.at(0), &send->atMs)
        || !parseNumber(parts.at(1), &service, 0xFF) || !parseNumber(parts.at(2), &messageClass, 3))
        return false;
    send->serviceId = quint8(service);
    send->messageClass = quint8(messageClass);
    if (parts.size() > 3)
        send->payload = QByteArray::fromHex(parts.at(3).toLatin1());
    return true;
}

// "MS:REF:KIND:TARGET:SEVERITY[:TEXT]" (the text may hold colons)
bool parseNotification(const QString& spec, McuSimOptions::TimedNotification* timed)
{
    const QStringList parts = spec.split(QLatin1Char(':'));
    int reference = 0, kind = 0, target = 0, severity = 0;
    // The numbers are read into ints first and limited to what their fields hold, two bytes for
    // reference and kind and one for target and severity, so the casts below lose nothing.
    if (parts.size() < 5 || !parseNumber(parts.at(0), &timed->atMs)
        || !parseNumber(parts.at(1), &reference, 0xFFFF) || !parseNumber(parts.at(2), &kind, 0xFFFF)
        || !parseNumber(parts.at(3), &target, 0xFF) || !parseNumber(parts.at(4), &severity, 0xFF))
        return false;
    timed->notification.reference = quint16(reference);
    timed->notification.kind = quint16(kind);
    timed->notification.target = quint8(target);
    timed->notification.severity = quint8(severity);
    // Splitting also cut the text at its colons, and joining the rest puts them back.
    // "1000:7:3:2:1:Door: open" splits into seven parts; the last two, "Door" and " open", become
    // "Door: open" again. With five parts the joined text is empty.
    timed->notification.text = McuNotificationService::textOf(parts.mid(5).join(QLatin1Char(':')));
    return true;
}

// "MS:REF"
bool parseWithdrawal(const QString& spec, McuSimOptions::TimedWithdrawal* withdrawal)
{
    const QStringList parts = spec.split(QLatin1Char(':'));
    int reference = 0;
    // Exactly two parts, unlike the specs with optional tails: anything after the reference
    // refuses the whole spec.
    if (parts.size() != 2 || !parseNumber(parts.at(0), &withdrawal->atMs)
        || !parseNumber(parts.at(1), &reference, 0xFFFF))
        return false;
    withdrawal->reference = quint16(reference);
    return true;
}

// "MS:HEX"
bool parseTimedBytes(const QString& spec, McuSimOptions::TimedBytes* timed)
{
    QString hex;
    if (!splitTimed(spec, &timed->atMs, &hex))
        return false;
    // fromHex() skips characters that are not hex digits, so bytes may be written apart: "0A 0B"
    // gives the same two bytes as "0A0B".
    timed->bytes = QByteArray::fromHex(hex.toLatin1());
    return true;
}

// "NAME=VALUE", the value a C number (decimal, 0x hexadecimal, 0 octal).
bool parseFieldValue(const QString& spec, McuSimOptions::FieldValue* field)
{
    QString value;
    // Stays false when the spec has no name or no equals sign, since the conversion is then not
    // reached.
    bool ok = false;
    if (splitAssignment(spec, &field->name, &value))
        field->value = value.toLongLong(&ok, 0);
    // The text as given is kept beside the parsed pair, and is set even when the spec is refused.
    field->spec = spec;
    return ok;
}

// "NAME=HEX"
bool parseAnswer(const QString& spec, McuSimOptions::Answer* answer)
{
    QString hex;
    if (!splitAssignment(spec, &answer->name, &hex))
        return false;
    // "NAME=" is accepted here and gives an empty answer, whereas the same form is refused for a
    // field value.
    answer->value = QByteArray::fromHex(hex.toLatin1());
    return true;
}

// "MS:VALUE"
bool parseTimedState(const QString& spec, McuSimOptions::TimedState* timed)
{
    QString value;
    int state = 0;
    // The state must be the whole rest of the spec: "100:4" gives state 4 at 100 ms, but "100:4:1"
    // leaves "4:1", which is not a number.
    if (!splitTimed(spec, &timed->atMs, &value) || !parseNumber(value, &state, 0xFF))
        return false;
    timed->state = quint8(state);
    return true;
}

// "MS:NAME"
bool parseKeyRequest(const QString& spec, McuSimOptions::KeyRequest* request)
{
    // The name is taken as it stands, further colons included; only an empty one is refused.
    return splitTimed(spec, &request->atMs, &request->name);
}

// The faults and services every run has.
QString readLink(const QCommandLineParser& parser, const Options& o, McuSimOptions* options)
{
    options->faults.silent = parser.isSet(o.silent);
    // value() gives an empty string for an absent option, so each delay is parsed only if it was
    // given; otherwise the default in the faults stays.
    if ((parser.isSet(o.startDelay)
         && !parseNumber(parser.value(o.startDelay), &options->faults.startDelayMs))
        || (parser.isSet(o.ackDelay)
            && !parseNumber(parser.value(o.ackDelay), &options->faults.ackDelayMs)))
        return refusal(QStringLiteral("delays are milliseconds >= 0"));
    if (parser.isSet(o.dropAcks)
        && !parseCount(parser.value(o.dropAcks), &options->faults.dropAcks))
        return refusal(QStringLiteral("--drop-acks takes a count or -1"));
    if (parser.isSet(o.withholdRequests)) {
        int count = 0;
        if (!parseCount(parser.value(o.withholdRequests), &count))
            return refusal(QStringLiteral("--withhold-requests takes a count or -1"));
        // Assigned only when the option was given, so that leaving it out does not turn into a
        // count of 0.
        options->withholdRequests = count;
    }
    // values() returns every occurrence in command-line order. The first bad id ends the reading,
    // and an id given twice is appended twice.
    for (const QString& id : parser.values(o.echo)) {
        int service = 0;
        if (!parseNumber(id, &service, 0xFF))
            return refusal(QStringLiteral("bad service id ") + id);
        options->echoServices.append(quint8(service));
    }
    options->quiet = parser.isSet(o.quiet);
    return QString();
}

// A number option, when given; the refusal when its value is not a number >= 0.
QString readNumber(const QCommandLineParser& parser, const QCommandLineOption& option,
                   std::optional<int>* value)
{
    // Leaves the optional as it was, which keeps "not given" apart from an explicit 0:
    // "--shutdown-at 0" stores 0.
    if (!parser.isSet(option))
        return QString();
    int number = 0;
    if (!parseNumber(parser.value(option), &number))
        return refusal(QStringLiteral("--%1 takes a number >= 0").arg(option.names().first()));
    *value = number;
    return QString();
}

QString readReply(const QCommandLineParser& parser, const QCommandLineOption& option,
                  std::optional<McuSystemEventService::Reply>* value)
{
    if (!parser.isSet(option))
        return QString();
    // Has no initial value; it is read only after parseReply() has returned true and therefore set
    // it.
    McuSystemEventService::Reply reply;
    if (!parseReply(parser.value(option), &reply))
        return refusal(QStringLiteral("--%1 takes ok, fail or silent").arg(option.names().first()));
    *value = reply;
    return QString();
}

// The firmware's services 0, 1 and 2 and what they are told.
QString readFirmware(const QCommandLineParser& parser, const Options& o, McuSimOptions* options)
{
    if (!parser.isSet(o.firmware)) {
        // The list's order decides what is reported, not the command line's: "--arm ok --select
        // ok" without --firmware names --select.
        for (const QCommandLineOption& option : o.firmwareOnly()) {
            if (parser.isSet(option))
                return refusal(QStringLiteral("--%1 needs --firmware").arg(option.names().first()));
        }
        // Running without the firmware is valid; its settings then keep the values they came with.
        return QString();
    }
    options->firmwareDir = parser.value(o.firmware);
    // The readers are passed as functions instead of being called here, so firstRefusal() controls
    // when each one runs. They write straight into the options, which may thus be partly filled
    // when a refusal comes back.
    return firstRefusal({
        [&] { return readReply(parser, o.select, &options->selectReply); },
        [&] { return readReply(parser, o.arm, &options->armReply); },
        [&] { return readNumber(parser, o.resetAckAfter, &options->resetAckAfterMs); },
        [&] { return readNumber(parser, o.imagePeriod, &options->imagePeriodMs); },
        [&] { return readNumber(parser, o.ignoreRequests, &options->ignoreRequests); },
        [&] {
            // For a repeatable option the spec parser handles one occurrence, and takeEachInto()
            // is given the list that collects the results.
            return takeEachInto(parser, o.set, Program, &options->fieldValues, &parseFieldValue);
        },
        [&] { return takeEachInto(parser, o.answer, Program, &options->answers, &parseAnswer); },
        [&] {
            return takeEachInto(parser, o.stateAt, Program, &options->states, &parseTimedState);
        },
        [&] { return readNumber(parser, o.shutdownAt, &options->shutdownAtMs); },
        [&] { return readNumber(parser, o.restartAt, &options->restartAtMs); },
        [&] {
            return takeEachInto(parser, o.askKey, Program, &options->keyRequests, &parseKeyRequest);
        },
    });
}

// What is sent at given times, and the end.
QString readSchedule(const QCommandLineParser& parser, const Options& o, McuSimOptions* options)
{
    // Read whether or not --firmware was given, so nothing in this group may rely on the firmware
    // directory being set.
    return firstRefusal({
        [&] { return takeEachInto(parser, o.at, Program, &options->injections, &parseInjection); },
        [&] { return takeEachInto(parser, o.send, Program, &options->sends, &parseSend); },
        [&] {
            return takeEachInto(parser, o.notify, Program, &options->notifications,
                                &parseNotification);
        },
        [&] {
            return takeEachInto(parser, o.withdraw, Program, &options->withdrawals,
                                &parseWithdrawal);
        },
        [&] {
            return takeEachInto(parser, o.tunnelFrame, Program, &options->tunnelFrames,
                                &parseTimedBytes);
        },
        [&] {
            return takeEachInto(parser, o.forward, Program, &options->forwards, &parseTimedBytes);
        },
        [&] {
            std::optional<int> after;
            // Only the fact of a refusal is used; readNumber()'s text is replaced by one that
            // names the unit.
            if (!readNumber(parser, o.exitAfter, &after).isEmpty())
                return refusal(QStringLiteral("--exit-after takes ms"));
            // Without the option the local value is still empty, so this stores "no end time" and
            // not 0.
            options->exitAfterMs = after;
            return QString();
        },
        [&] {
            // An empty name stands for "no commands file", which is also what value() gives for an
            // absent option. Asking isSet() as well is what tells "--commands=" with nothing
            // behind it from no option at all.
            options->commandsFile = parser.value(o.commands);
            if (parser.isSet(o.commands) && options->commandsFile.isEmpty())
                return refusal(QStringLiteral("--commands takes a file"));
            return QString();
        },
    });
}

} // namespace

ParseResult parse(const QStringList& arguments, const QString& environmentRoot,
                  McuSimOptions* options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated microcontroller firmware on the internal link's tty.\n"
        "Injection kinds for --at: good, bad-crc, class0, unknown-service, short, empty,\n"
        "noise, overlong, two-frames."));
    parser.addHelpOption();
    // Must outlive the parseInto() call, because the function passed there looks options up
    // through it by reference.
    const Options o;
    o.addTo(&parser);
    return SimCommandLine::parseInto(
        &parser, arguments, Program, options, [&](McuSimOptions* parsed) {
            parsed->root = parser.isSet(o.root) ? parser.value(o.root) : QString();
            // An empty --root counts as not given and falls back to the environment too. Only when
            // both are empty is the run refused, before any other option is looked at.
            if (parsed->root.isEmpty())
                parsed->root = environmentRoot;
            if (parsed->root.isEmpty())
                return refusal(
                    QStringLiteral("no device root: give --root or set ORVANE_DEVICE_ROOT"));
            // The order sets which problem is reported when several options are wrong: link
            // settings come before firmware settings, and those before the schedule.
            return firstRefusal({ [&] { return readLink(parser, o, parsed); },
                                  [&] { return readFirmware(parser, o, parsed); },
                                  [&] { return readSchedule(parser, o, parsed); } });
        });
}

CommandLine parseCommand(const QString& line, McuSimOptions::Command* command)
{
    const QString text = line.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
        return CommandLine::Skip;
    // Only a space ends the verb, so a tab between verb and argument makes the whole text an
    // unknown verb. Several spaces are fine, as the argument is trimmed.
    const int space = text.indexOf(QLatin1Char(' '));
    const QString verb = space < 0 ? text : text.left(space);
    const QString argument = space < 0 ? QString() : text.mid(space + 1).trimmed();
    // The schedule's own readers, at time 0: one syntax for both.
    const QString now = QStringLiteral("0:") + argument;
    // Filled in place of the caller's command, so a line that turns out bad halfway leaves the
    // caller's value alone.
    McuSimOptions::Command parsed;
    bool ok = false;
    if (verb == QLatin1String("set")) {
        parsed.kind = McuSimOptions::Command::Kind::Set;
        // Takes the bare argument, since a field assignment has no time in front.
        ok = parseFieldValue(argument, &parsed.field);
    } else if (verb == QLatin1String("notify")) {
        parsed.kind = McuSimOptions::Command::Kind::Notify;
        McuSimOptions::TimedNotification timed;
        // "notify 7:3:2:1:Door" is read as "0:7:3:2:1:Door". The time is dropped afterwards and
        // only the notification is kept; if parsing failed, the copy is discarded with the rest.
        ok = parseNotification(now, &timed);
        parsed.notification = timed.notification;
    } else if (verb == QLatin1String("withdraw")) {
        parsed.kind = McuSimOptions::Command::Kind::Withdraw;
        McuSimOptions::TimedWithdrawal timed;
        ok = parseWithdrawal(now, &timed);
        parsed.reference = timed.reference;
    } else if (verb == QLatin1String("wait")) {
        parsed.kind = McuSimOptions::Command::Kind::Wait;
        // The number is the wait itself and not a point in time, so it is read without the leading
        // "0:".
        ok = parseNumber(argument, &parsed.waitMs);
    }
    // An unknown verb also ends here, because no branch has set the flag.
    if (!ok)
        return CommandLine::Refused;
    *command = parsed;
    return CommandLine::Command;
}

} // namespace McuSimCommandLine
