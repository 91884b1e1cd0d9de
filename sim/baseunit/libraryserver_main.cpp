// baseunit-sim-library: the base unit's G-link server in "library mode", built
// from the link library's accepting TCP transport and its base-side
// connection instead of the simulator's own codec. Listens on a loopback
// address (127.0.0.0/8 only), answers every INIT with the INITACK given,
// sends what the command line asks for to every remote that has sent INIT
// (timed from the first INIT), and prints what it receives. Ends on
// --exit-after, or when killed.
//
// main reads the command line into LibrarySimOptions (LibrarySimCommandLine,
// which refuses bad values before anything listens) and applies them here.
#include "libraryserver.h"
#include "librarysimcommandline.h"
#include "metatypes.h"
#include "simcommandline.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>

using SimCommandLine::printError;
using SimCommandLine::printLine;

namespace {

const QString Program = QStringLiteral("baseunit-sim-library");

// One line for each INIT, received message, acknowledgement and closed
// connection.
void logActivity(LibraryServer* server)
{
    QObject::connect(server, &LibraryServer::remoteInitialised, [](quint16 remoteId) {
        printLine(QStringLiteral("%1: INIT from remote %2").arg(Program).arg(remoteId));
    });
    QObject::connect(server, &LibraryServer::messageReceived,
                     [](quint16 remoteId, quint8 msgId, const QByteArray& body) {
                         printLine(QStringLiteral("%1: remote %2 msgId %3 body %4")
                                       .arg(Program)
                                       .arg(remoteId)
                                       .arg(msgId)
                                       .arg(QString::fromLatin1(body.toHex())));
                     });
    QObject::connect(server, &LibraryServer::messageAcknowledged,
                     [](quint16 remoteId, quint32 refNr) {
                         printLine(QStringLiteral("%1: remote %2 acknowledged %3")
                                       .arg(Program)
                                       .arg(remoteId)
                                       .arg(refNr, 8, 16, QLatin1Char('0')));
                     });
    QObject::connect(server, &LibraryServer::remoteClosed, [](quint16 remoteId) {
        printLine(QStringLiteral("%1: remote %2 closed").arg(Program).arg(remoteId));
    });
}

// The messages to send count from the first INIT, so that a remote is there;
// each goes to every remote that has sent INIT by then.
void scheduleFromFirstInit(LibraryServer* server, const LibrarySimOptions& options)
{
    auto remotes = std::make_shared<QList<quint16>>();
    auto scheduled = std::make_shared<bool>(false);
    const QVector<BaseUnitCommandLine::TimedMessage> sends = options.sends;
    QObject::connect(server, &LibraryServer::remoteInitialised, server,
                     [server, remotes, scheduled, sends](quint16 remoteId) {
                         if (!remotes->contains(remoteId))
                             remotes->append(remoteId);
                         if (*scheduled)
                             return;
                         *scheduled = true;
                         for (const BaseUnitCommandLine::TimedMessage& message : sends) {
                             QTimer::singleShot(message.ms, server, [server, remotes, message] {
                                 for (quint16 remote : qAsConst(*remotes))
                                     server->sendToRemote(remote, message.msgId, message.body);
                             });
                         }
                     });
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(Program);
    registerOrvaneMetaTypes();

    LibrarySimOptions options;
    const int refused
        = SimCommandLine::report(LibrarySimCommandLine::parse(app.arguments(), &options));
    if (refused >= 0)
        return refused;

    LibraryServer server;
    server.setInitAck(options.initAckCode, options.initAckText);
    logActivity(&server);
    if (!server.listen(options.listen.address, options.listen.port)) {
        printError(Program + QStringLiteral(": ") + server.errorString());
        return 1;
    }
    printLine(QStringLiteral("%1: listening on %2:%3")
                  .arg(Program, server.serverAddress().toString())
                  .arg(server.serverPort()));
    scheduleFromFirstInit(&server, options);
    if (options.listen.exitAfterMs)
        QTimer::singleShot(*options.listen.exitAfterMs, &app, &QCoreApplication::quit);
    return app.exec();
}
