// baseunit-sim: the base unit's G-link server as a program, for people and
// scripts. Listens on a loopback address (127.0.0.0/8 only), acknowledges,
// answers INIT as scripted, sends what the command line asks for and prints
// every frame it reads or writes with a monotonic timestamp. Ends on SIGINT
// or SIGTERM, or after --exit-after.
#include "baseunitcommandline.h"
#include "baseunitserver.h"
#include "baseunitsession.h"
#include "quitonsignal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <functional>

using namespace BaseUnitCommandLine;

namespace {

// The newest open session, or nullptr (with a line saying so).
BaseUnitSession* openSession(BaseUnitServer* server)
{
    BaseUnitSession* session = server->session();
    if (session && session->isOpen())
        return session;
    printLine(QStringLiteral("baseunit-sim: no open connection, nothing sent"));
    return nullptr;
}

// The fault kinds that send one message in a faulty form.
bool faultWriteForm(const QString& kind, BaseUnitSession::WriteForm* form)
{
    if (kind == QLatin1String("bad-crc"))
        *form = BaseUnitSession::WriteForm::BadFrameCrc;
    else if (kind == QLatin1String("bad-header-crc"))
        *form = BaseUnitSession::WriteForm::BadHeaderCrc;
    else if (kind == QLatin1String("bytewise"))
        *form = BaseUnitSession::WriteForm::ByteByByte;
    else
        return false;
    return true;
}

// "MS:KIND[:ID[:HEX]]"
bool scheduleFault(BaseUnitServer* server, const QString& spec)
{
    const QStringList parts = spec.split(QLatin1Char(':'));
    int at = 0;
    if (parts.size() < 2 || !parseNumber(parts.at(0), &at))
        return false;
    const QString kind = parts.at(1);
    TimedMessage message;
    message.msgId = BaseUnitCodec::Cmd;
    message.body = QByteArray(1, '\x01');
    if (parts.size() > 2
        && !parseTimedMessage(QStringLiteral("0:") + parts.mid(2).join(':'), &message))
        return false;
    std::function<void()> action;
    auto onSession = [server](std::function<void(BaseUnitSession*)> use) {
        return [server, use] {
            if (BaseUnitSession* session = openSession(server))
                use(session);
        };
    };
    const quint8 id = message.msgId;
    const QByteArray body = message.body;
    BaseUnitSession::WriteForm form = BaseUnitSession::WriteForm::Whole;
    if (faultWriteForm(kind, &form))
        action = onSession([id, body, form](BaseUnitSession* s) { s->send(id, body, form); });
    else if (kind == QLatin1String("joined"))
        action = onSession([id, body](BaseUnitSession* s) {
            s->sendJoined({ s->frameFor(id, body), s->frameFor(id, body) });
        });
    else if (kind == QLatin1String("close"))
        action = onSession([](BaseUnitSession* s) { s->close(); });
    else if (kind == QLatin1String("abort"))
        action = onSession([](BaseUnitSession* s) { s->abort(); });
    else if (kind == QLatin1String("refuse"))
        action = [server] {
            server->stopListening();
            printLine(QStringLiteral("baseunit-sim: refusing connections"));
        };
    else if (kind == QLatin1String("accept"))
        action = [server] {
            if (server->resumeListening())
                printLine(QStringLiteral("baseunit-sim: accepting connections"));
            else
                printLine(QStringLiteral("baseunit-sim: ") + server->errorString());
        };
    else
        return false;
    QTimer::singleShot(at, server, action);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString program = QStringLiteral("baseunit-sim");
    QCoreApplication::setApplicationName(program);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated base unit: the G-link server on a loopback address.\n"
        "Message ids: 0 HEARTBEAT, 2 INITACK, 3 CMD, 4 PERIODIC_DATA, 5 SERVICE_FORWARD,\n"
        "8 BASE_STATUS. Fault kinds for --fault: bad-crc, bad-header-crc, bytewise, joined\n"
        "(these send a message, CMD 01 unless ID and HEX follow), close, abort, refuse, accept."));
    parser.addHelpOption();
    const ListenOptions listenOptions;
    const QCommandLineOption initAckOption(
        QStringLiteral("initack"),
        QStringLiteral("Answer to the next INIT: CODE[:TEXT] or none (repeatable, in order;\n"
                       "the last one answers every later INIT). Default 0."),
        QStringLiteral("answer"));
    const QCommandLineOption initAckDelayOption(
        QStringLiteral("initack-delay"),
        QStringLiteral("Send each INITACK this long after the INIT's acknowledgement."),
        QStringLiteral("ms"));
    const QCommandLineOption ackDelayOption(
        QStringLiteral("ack-delay"),
        QStringLiteral("Acknowledge messages (not heartbeats) this late."), QStringLiteral("ms"));
    const QCommandLineOption withholdOption(
        QStringLiteral("withhold-acks"),
        QStringLiteral("Leave the next n messages unacknowledged (-1: all)."), QStringLiteral("n"));
    const QCommandLineOption wrongAckOption(
        QStringLiteral("wrong-ack"),
        QStringLiteral("Acknowledge with a wrong msgid or stream: msgid, stream."),
        QStringLiteral("field"));
    const QCommandLineOption noHeartbeatAckOption(QStringLiteral("no-heartbeat-ack"),
                                                  QStringLiteral("Leave heartbeats unanswered."));
    const QCommandLineOption silentOption(
        QStringLiteral("silent"),
        QStringLiteral("Write nothing by itself: no acknowledgements, no INITACK."));
    const QCommandLineOption heartbeatOption(
        QStringLiteral("heartbeat"),
        QStringLiteral("Send a HEARTBEAT after this long without sending."), QStringLiteral("ms"));
    const QCommandLineOption keepOnCrcOption(
        QStringLiteral("keep-on-crc-error"),
        QStringLiteral("Keep a connection open after a corrupt frame (default: close it)."));
    const QCommandLineOption sendOption(
        QStringLiteral("send"),
        QStringLiteral("Send a message to the newest connection: MS:ID[:HEX] (repeatable)."),
        QStringLiteral("spec"));
    const QCommandLineOption repeatOption(
        QStringLiteral("repeat"),
        QStringLiteral("Send a message to every open connection every PERIOD ms:\n"
                       "PERIOD:ID[:HEX] (repeatable)."),
        QStringLiteral("spec"));
    const QCommandLineOption faultOption(
        QStringLiteral("fault"), QStringLiteral("Inject a fault: MS:KIND[:ID[:HEX]] (repeatable)."),
        QStringLiteral("spec"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
                                         QStringLiteral("Do not print the frame log."));
    parser.addOptions({ listenOptions.address, listenOptions.port, initAckOption,
                        initAckDelayOption, ackDelayOption, withholdOption, wrongAckOption,
                        noHeartbeatAckOption, silentOption, heartbeatOption, keepOnCrcOption,
                        sendOption, repeatOption, faultOption, listenOptions.exitAfter,
                        quietOption });
    parser.process(app);

    QHostAddress address;
    quint16 port = 0;
    if (!readListenAddress(parser, listenOptions, program, &address, &port))
        return 2;

    BaseUnitServer server;
    BaseUnitScript* script = server.script();
    BaseUnitScript::Faults& faults = script->faults;
    int initAckDelayMs = 0;
    auto number = [&parser](const QCommandLineOption& option, int* value, int min) {
        if (!parser.isSet(option))
            return true;
        bool ok = false;
        const int parsed = parser.value(option).toInt(&ok);
        if (!ok || parsed < min) {
            printError(QStringLiteral("baseunit-sim: --%1 takes a number >= %2")
                           .arg(option.names().first())
                           .arg(min));
            return false;
        }
        *value = parsed;
        return true;
    };
    if (!number(initAckDelayOption, &initAckDelayMs, 0)
        || !number(ackDelayOption, &faults.ackDelayMs, 0)
        || !number(withholdOption, &faults.withholdAcks, -1)
        || !number(heartbeatOption, &faults.heartbeatIntervalMs, 0))
        return 2;
    if (parser.isSet(wrongAckOption)
        && !BaseUnitScript::parseAckForm(parser.value(wrongAckOption), &faults.ackForm)) {
        printError(QStringLiteral("baseunit-sim: --wrong-ack takes msgid or stream"));
        return 2;
    }
    faults.ackHeartbeats = !parser.isSet(noHeartbeatAckOption);
    faults.silent = parser.isSet(silentOption);
    faults.closeOnCrcError = !parser.isSet(keepOnCrcOption);
    QList<BaseUnitScript::InitAckReply> replies;
    if (!takeEach(parser, initAckOption, program, [&](const QString& spec) {
            BaseUnitScript::InitAckReply reply;
            if (!BaseUnitScript::parseInitAck(spec, &reply))
                return false;
            reply.delayMs = initAckDelayMs;
            replies.append(reply);
            return true;
        }))
        return 2;
    if (replies.isEmpty()) {
        BaseUnitScript::InitAckReply reply;
        reply.delayMs = initAckDelayMs;
        replies.append(reply);
    }
    script->setInitAckSequence(replies);

    const bool quiet = parser.isSet(quietOption);
    QObject::connect(&server, &BaseUnitServer::logLine, [quiet](const QString& line) {
        if (!quiet)
            printLine(line);
    });
    if (!server.listen(address, port)) {
        printError(QStringLiteral("baseunit-sim: ") + server.errorString());
        return 1;
    }
    printLine(QStringLiteral("baseunit-sim: listening on %1:%2")
                  .arg(server.address().toString())
                  .arg(server.port()));

    const bool scheduled = takeEach(parser, sendOption, program,
                                    [&server](const QString& spec) {
                                        TimedMessage message;
                                        if (!parseTimedMessage(spec, &message))
                                            return false;
                                        QTimer::singleShot(message.ms, &server, [&server, message] {
                                            if (BaseUnitSession* session = openSession(&server))
                                                session->send(message.msgId, message.body);
                                        });
                                        return true;
                                    })
        && takeEach(parser, repeatOption, program,
                    [&server](const QString& spec) {
                        TimedMessage message;
                        if (!parseTimedMessage(spec, &message) || message.ms == 0)
                            return false;
                        auto* timer = new QTimer(&server);
                        QObject::connect(timer, &QTimer::timeout, &server, [&server, message] {
                            for (BaseUnitSession* session : server.sessions()) {
                                if (session->isOpen())
                                    session->send(message.msgId, message.body);
                            }
                        });
                        timer->start(message.ms);
                        return true;
                    })
        && takeEach(parser, faultOption, program,
                    [&server](const QString& spec) { return scheduleFault(&server, spec); });
    if (!scheduled)
        return 2;
    if (!scheduleExit(parser, listenOptions, program, &app))
        return 2;

    if (!quitOnTerminationSignals(&app)) {
        printError(QStringLiteral("baseunit-sim: cannot create the signal pipe"));
        return 1;
    }

    return app.exec();
}
