// baseunit-sim-library: the base unit's G-link server in "library mode", built
// from the link library's accepting TCP transport and its base-side
// connection instead of the simulator's own codec. Listens on a loopback
// address (127.0.0.0/8 only), answers every INIT with the INITACK given,
// sends what the command line asks for to every remote that has sent INIT
// (timed from the first INIT), and prints what it receives. Ends on --exit-after, or when killed.
#include "baseunitcommandline.h"
#include "libraryserver.h"
#include "metatypes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

using namespace BaseUnitCommandLine;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString program = QStringLiteral("baseunit-sim-library");
    QCoreApplication::setApplicationName(program);
    registerOrvaneMetaTypes();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated base unit in library mode: the link library's accepting TCP\n"
        "transport and base-side connection serve the G-link on a loopback address."));
    parser.addHelpOption();
    const ListenOptions listenOptions;
    const QCommandLineOption initAckOption(
        QStringLiteral("initack"), QStringLiteral("Answer to every INIT: CODE[:TEXT]. Default 0."),
        QStringLiteral("answer"));
    const QCommandLineOption sendOption(
        QStringLiteral("send"),
        QStringLiteral("MS after the first INIT, send a message to every remote that has\n"
                       "sent INIT: MS:ID[:HEX] (repeatable)."),
        QStringLiteral("spec"));
    parser.addOptions({ listenOptions.address, listenOptions.port, initAckOption, sendOption,
                        listenOptions.exitAfter });
    parser.process(app);

    QHostAddress address;
    quint16 port = 0;
    if (!readListenAddress(parser, listenOptions, program, &address, &port))
        return 2;

    LibraryServer server;
    if (parser.isSet(initAckOption)) {
        const QString spec = parser.value(initAckOption);
        const int colon = spec.indexOf(QLatin1Char(':'));
        int code = 0;
        if (!parseNumber(spec.left(colon), &code, 0xFFFF)) {
            printError(QStringLiteral("baseunit-sim-library: bad --initack ") + spec);
            return 2;
        }
        server.setInitAck(quint16(code), colon < 0 ? QByteArray() : spec.mid(colon + 1).toLatin1());
    }
    QList<quint16> remotes;
    QObject::connect(&server, &LibraryServer::remoteInitialised, [&remotes](quint16 remoteId) {
        if (!remotes.contains(remoteId))
            remotes.append(remoteId);
        printLine(QStringLiteral("baseunit-sim-library: INIT from remote %1").arg(remoteId));
    });
    QObject::connect(&server, &LibraryServer::messageReceived,
                     [](quint16 remoteId, quint8 msgId, const QByteArray& body) {
                         printLine(
                             QStringLiteral("baseunit-sim-library: remote %1 msgId %2 body %3")
                                 .arg(remoteId)
                                 .arg(msgId)
                                 .arg(QString::fromLatin1(body.toHex())));
                     });
    QObject::connect(&server, &LibraryServer::messageAcknowledged,
                     [](quint16 remoteId, quint32 refNr) {
                         printLine(QStringLiteral("baseunit-sim-library: remote %1 acknowledged %2")
                                       .arg(remoteId)
                                       .arg(refNr, 8, 16, QLatin1Char('0')));
                     });
    QObject::connect(&server, &LibraryServer::remoteClosed, [](quint16 remoteId) {
        printLine(QStringLiteral("baseunit-sim-library: remote %1 closed").arg(remoteId));
    });

    if (!server.listen(address, port)) {
        printError(QStringLiteral("baseunit-sim-library: ") + server.errorString());
        return 1;
    }
    printLine(QStringLiteral("baseunit-sim-library: listening on %1:%2")
                  .arg(server.serverAddress().toString())
                  .arg(server.serverPort()));

    QList<TimedMessage> toSend;
    for (const QString& spec : parser.values(sendOption)) {
        TimedMessage message;
        if (!parseTimedMessage(spec, &message)) {
            printError(QStringLiteral("baseunit-sim-library: bad --send ") + spec);
            return 2;
        }
        toSend.append(message);
    }
    // The scheduled messages count from the first INIT, so that a remote is there.
    bool sendsScheduled = false;
    QObject::connect(&server, &LibraryServer::remoteInitialised, &server, [&, toSend] {
        if (sendsScheduled)
            return;
        sendsScheduled = true;
        for (const TimedMessage& message : toSend) {
            QTimer::singleShot(message.ms, &server, [&server, &remotes, message] {
                for (quint16 remoteId : qAsConst(remotes))
                    server.sendToRemote(remoteId, message.msgId, message.body);
            });
        }
    });
    if (!scheduleExit(parser, listenOptions, program, &app))
        return 2;
    return app.exec();
}
