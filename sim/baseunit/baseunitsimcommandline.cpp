/*
 * Turns the argument list into a BaseUnitSimOptions record or a refusal text. parse() registers
 * the Options with a QCommandLineParser and hands SimCommandLine::parseInto() a callback that
 * reads the listen address, the script, the schedule and the exit time as separate steps. Each
 * step reports by string: empty means accepted, anything else says what was refused. readScript()
 * gathers what holds for the whole run, readSchedule() what is tied to a time.
 */
#include "baseunitsimcommandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <iterator>
#include <limits>

using BaseUnitCommandLine::parseTimedMessage;
using BaseUnitCommandLine::TimedMessage;
using SimCommandLine::firstRefusal;
using SimCommandLine::parseNumber;
using SimCommandLine::ParseResult;
using SimCommandLine::takeEachInto;

namespace BaseUnitSimCommandLine {

namespace {

const QString Program = QStringLiteral("baseunit-sim");

// Every option of baseunit-sim, in the order of its help text.
struct Options
{
    const BaseUnitCommandLine::ListenOptions listen {};
    const QCommandLineOption initAck {
        QStringLiteral("initack"),
        QStringLiteral("Answer to the next INIT: CODE[:TEXT] or none (repeatable, in order;\n"
                       "the last one answers every later INIT). Default 0."),
        QStringLiteral("answer")
    };
    const QCommandLineOption initAckDelay {
        QStringLiteral("initack-delay"),
        QStringLiteral("Send each INITACK this long after the INIT's acknowledgement."),
        QStringLiteral("ms")
    };
    const QCommandLineOption ackDelay {
        QStringLiteral("ack-delay"),
        QStringLiteral("Acknowledge messages (not heartbeats) this late."), QStringLiteral("ms")
    };
    const QCommandLineOption withholdAcks {
        QStringLiteral("withhold-acks"),
        QStringLiteral("Leave the next n messages unacknowledged (-1: all)."), QStringLiteral("n")
    };
    const QCommandLineOption wrongAck {
        QStringLiteral("wrong-ack"),
        QStringLiteral("Acknowledge with a wrong msgid or stream: msgid, stream."),
        QStringLiteral("field")
    };
    const QCommandLineOption noHeartbeatAck { QStringLiteral("no-heartbeat-ack"),
                                              QStringLiteral("Leave heartbeats unanswered.") };
    const QCommandLineOption silent {
        QStringLiteral("silent"),
        QStringLiteral("Write nothing by itself: no acknowledgements, no INITACK.")
    };
    const QCommandLineOption heartbeat {
        QStringLiteral("heartbeat"),
        QStringLiteral("Send a HEARTBEAT after this long without sending."), QStringLiteral("ms")
    };
    const QCommandLineOption keepOnCrc {
        QStringLiteral("keep-on-crc-error"),
        QStringLiteral("Keep a connection open after a corrupt frame (default: close it).")
    };
    const QCommandLineOption send {
        QStringLiteral("send"),
        QStringLiteral("Send a message to the newest connection: MS:ID[:HEX] (repeatable)."),
        QStringLiteral("spec")
    };
    const QCommandLineOption repeat {
        QStringLiteral("repeat"),
        QStringLiteral("Send a message to every open connection every PERIOD ms:\n"
                       "PERIOD:ID[:HEX] (repeatable)."),
        QStringLiteral("spec")
    };
    const QCommandLineOption fault {
        QStringLiteral("fault"), QStringLiteral("Inject a fault: MS:KIND[:ID[:HEX]] (repeatable)."),
        QStringLiteral("spec")
    };
    const QCommandLineOption quiet { QStringLiteral("quiet"),
                                     QStringLiteral("Do not print the frame log.") };

    // The list order is the order of the help text. A new option needs both a member above and an
    // entry here, because QCommandLineParser treats an option it was not given as unset.
    void addTo(QCommandLineParser* parser) const
    {
        parser->addOptions({ listen.address, listen.port, initAck, initAckDelay, ackDelay,
                             withholdAcks, wrongAck, noHeartbeatAck, silent, heartbeat, keepOnCrc,
                             send, repeat, fault, listen.exitAfter, quiet });
    }
};

// A number option from `min` on, when given.
QString readNumber(const QCommandLineParser& parser, const QCommandLineOption& option, int min,
                   int* value)
{
    // An absent option leaves `*value` alone, so the default already stored there stays in force.
    if (!parser.isSet(option))
        return QString();
    // Parsed as 64 bits but capped at the largest int, so the narrowing below cannot lose
    // anything: 3000000000 is refused instead of wrapping to a negative delay.
    qint64 number = 0;
    if (!parseNumber(parser.value(option), &number, min, std::numeric_limits<int>::max()))
        return QStringLiteral("%1: --%2 takes a number >= %3")
            .arg(Program, option.names().first())
            .arg(min);
    *value = int(number);
    return QString();
}

// The faults that hold for every connection, and the INITACK answers.
QString readScript(const QCommandLineParser& parser, const Options& o, BaseUnitSimOptions* options)
{
    BaseUnitScript::Faults& faults = options->faults;
    int initAckDelayMs = 0;
    // An empty result lets the reading go on. Only --withhold-acks may go down to -1, its value
    // for "all"; the other numbers start at 0.
    const QString refused = firstRefusal({
        [&] { return readNumber(parser, o.initAckDelay, 0, &initAckDelayMs); },
        [&] { return readNumber(parser, o.ackDelay, 0, &faults.ackDelayMs); },
        [&] { return readNumber(parser, o.withholdAcks, -1, &faults.withholdAcks); },
        [&] { return readNumber(parser, o.heartbeat, 0, &faults.heartbeatIntervalMs); },
        [&] {
            if (parser.isSet(o.wrongAck)
                && !BaseUnitScript::parseAckForm(parser.value(o.wrongAck), &faults.ackForm))
                return Program + QStringLiteral(": --wrong-ack takes msgid or stream");
            return QString();
        },
    });
    if (!refused.isEmpty())
        return refused;
    // These three are set on every run, given or not, unlike the numbers above. Two of the options
    // are negative switches and so are inverted: --no-heartbeat-ack turns ackHeartbeats to false,
    // and leaving it out gives true.
    faults.ackHeartbeats = !parser.isSet(o.noHeartbeatAck);
    faults.silent = parser.isSet(o.silent);
    faults.closeOnCrcError = !parser.isSet(o.keepOnCrc);

    QVector<BaseUnitScript::InitAckReply> replies;
    const QString badReply
        = takeEachInto(parser, o.initAck, Program, &replies, &BaseUnitScript::parseInitAck);
    if (!badReply.isEmpty())
        return badReply;
    // Without --initack one default reply takes its place, which keeps initAcks from ever being
    // empty.
    if (replies.isEmpty())
        replies.append(BaseUnitScript::InitAckReply());
    // The options record starts with one default reply. If it stayed, the first INIT would get
    // code 0 and every given answer would move one INIT later.
    options->initAcks.clear();
    // The delay is one option for all answers, so it is written into each: `--initack 5 --initack
    // 0 --initack-delay 200` gives code 5 and then code 0, both with delayMs 200. The loop changes
    // copies because `replies` is iterated as const.
    for (BaseUnitScript::InitAckReply reply : qAsConst(replies)) {
        reply.delayMs = initAckDelayMs;
        options->initAcks.append(reply);
    }
    return QString();
}

// What is sent, and done, at given times.
QString readSchedule(const QCommandLineParser& parser, const Options& o,
                     BaseUnitSimOptions* options)
{
    // The same spec means different things by option: `1000:3:01` under --send is one message 1000
    // ms after the start, under --repeat it is a message every 1000 ms.
    return firstRefusal({
        [&] { return takeEachInto(parser, o.send, Program, &options->sends, &parseTimedMessage); },
        [&] {
            return takeEachInto(parser, o.repeat, Program, &options->repeats,
                                [](const QString& spec, TimedMessage* message) {
                                    // A period of 0 would send without pause.
                                    return parseTimedMessage(spec, message) && message->ms > 0;
                                });
        },
        [&] {
            return takeEachInto(parser, o.fault, Program, &options->scheduledFaults, &parseFault);
        },
    });
}

} // namespace

// Cuts the spec at the colons, reads time and kind from the first two parts and leaves the rest to
// parseTimedMessage(). Works on a local Fault, so `*fault` changes only when true is returned.
bool parseFault(const QString& spec, BaseUnitSimOptions::Fault* fault)
{
    using Kind = BaseUnitSimOptions::Fault::Kind;
    struct KindName
    {
        const char* name;
        Kind kind;
    };
    static constexpr KindName Kinds[] = {
        { "bad-crc", Kind::BadCrc },    { "bad-header-crc", Kind::BadHeaderCrc },
        { "bytewise", Kind::Bytewise }, { "joined", Kind::Joined },
        { "close", Kind::Close },       { "abort", Kind::Abort },
        { "refuse", Kind::Refuse },     { "accept", Kind::Accept },
    };
    const QStringList parts = spec.split(QLatin1Char(':'));
    BaseUnitSimOptions::Fault parsed;
    if (parts.size() < 2 || !parseNumber(parts.at(0), &parsed.atMs))
        return false;
    // The comparison is exact and case-sensitive, so `Close` does not match `close` and is
    // refused.
    const KindName* known
        = std::find_if(std::begin(Kinds), std::end(Kinds), [&parts](const KindName& kind) {
              return parts.at(1) == QLatin1String(kind.name);
          });
    if (known == std::end(Kinds))
        return false;
    parsed.kind = known->kind;
    // With only two parts the message stays at the Fault defaults, CMD with body 01.
    if (parts.size() > 2) {
        // The message, in --send's form at time 0.
        TimedMessage message;
        // For example, `500:bad-crc:4:0A` leaves `4:0A` after the kind, which is parsed as
        // `0:4:0A`. The leading 0 only satisfies the format; message.ms is not used and the fault
        // keeps atMs 500.
        if (!parseTimedMessage(QStringLiteral("0:") + parts.mid(2).join(QLatin1Char(':')),
                               &message))
            return false;
        parsed.msgId = message.msgId;
        parsed.body = message.body;
    }
    *fault = parsed;
    return true;
}

ParseResult parse(const QStringList& arguments, BaseUnitSimOptions* options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated base unit: the G-link server on a loopback address.\n"
        "Message ids: 0 HEARTBEAT, 2 INITACK, 3 CMD, 4 PERIODIC_DATA, 5 SERVICE_FORWARD,\n"
        "8 BASE_STATUS. Fault kinds for --fault: bad-crc, bad-header-crc, bytewise, joined\n"
        "(these send a message, CMD 01 unless ID and HEX follow), close, abort, refuse, accept."));
    parser.addHelpOption();
    const Options o;
    o.addTo(&parser);
    return SimCommandLine::parseInto(
        &parser, arguments, Program, options, [&](BaseUnitSimOptions* parsed) {
            // Read in the callback, since a QCommandLineParser has no values until it has
            // processed the arguments. The results go to `parsed`, so a refusal in a later step
            // leaves the caller's `options` as they were.
            parsed->quiet = parser.isSet(o.quiet);
            return firstRefusal({
                [&] {
                    return BaseUnitCommandLine::readListenAddress(parser, o.listen, Program,
                                                                  &parsed->listen);
                },
                [&] { return readScript(parser, o, parsed); },
                [&] { return readSchedule(parser, o, parsed); },
                [&] {
                    return BaseUnitCommandLine::readExitAfter(parser, o.listen, Program,
                                                              &parsed->listen);
                },
            });
        });
}

} // namespace BaseUnitSimCommandLine
