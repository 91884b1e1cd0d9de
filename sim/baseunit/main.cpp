// baseunit-sim: the base unit's G-link server as a program, for people and
// scripts. Listens on a loopback address (127.0.0.0/8 only), acknowledges,
// answers INIT as scripted, sends what the command line asks for and prints
// every frame it reads or writes with a monotonic timestamp. Ends on SIGINT
// or SIGTERM, or after --exit-after.
//
// main reads the command line into BaseUnitSimOptions (BaseUnitSimCommandLine,
// which refuses bad values before anything listens) and applies them here.
#include "baseunitserver.h"
#include "baseunitsession.h"
#include "baseunitsimcommandline.h"
#include "quitonsignal.h"
#include "simcommandline.h"

#include <QCoreApplication>
#include <QTimer>

using SimCommandLine::printError;
using SimCommandLine::printLine;

namespace {

const QString Program = QStringLiteral("baseunit-sim");

// The newest open session, or nullptr (with a line saying so).
BaseUnitSession* openSession(BaseUnitServer* server)
{
    BaseUnitSession* session = server->session();
    if (session && session->isOpen())
        return session;
    printLine(Program + QStringLiteral(": no open connection, nothing sent"));
    return nullptr;
}

// Does what a scheduled fault says, now.
void inject(BaseUnitServer* server, const BaseUnitSimOptions::Fault& fault)
{
    using Kind = BaseUnitSimOptions::Fault::Kind;
    if (fault.kind == Kind::Refuse) {
        server->stopListening();
        printLine(Program + QStringLiteral(": refusing connections"));
        return;
    }
    if (fault.kind == Kind::Accept) {
        if (server->resumeListening())
            printLine(Program + QStringLiteral(": accepting connections"));
        else
            printLine(Program + QStringLiteral(": ") + server->errorString());
        return;
    }
    // The other kinds act on the newest connection.
    BaseUnitSession* session = openSession(server);
    if (!session)
        return;
    switch (fault.kind) {
    case Kind::BadCrc:
        session->send(fault.msgId, fault.body, BaseUnitSession::WriteForm::BadFrameCrc);
        break;
    case Kind::BadHeaderCrc:
        session->send(fault.msgId, fault.body, BaseUnitSession::WriteForm::BadHeaderCrc);
        break;
    case Kind::Bytewise:
        session->send(fault.msgId, fault.body, BaseUnitSession::WriteForm::ByteByByte);
        break;
    case Kind::Joined:
        session->sendJoined({ session->frameFor(fault.msgId, fault.body),
                              session->frameFor(fault.msgId, fault.body) });
        break;
    case Kind::Close:
        session->close();
        break;
    case Kind::Abort:
        session->abort();
        break;
    case Kind::Refuse:
    case Kind::Accept:
        break; // done above
    }
}

// Everything timed, from now (the server listens).
void schedule(BaseUnitServer* server, const BaseUnitSimOptions& options)
{
    for (const BaseUnitCommandLine::TimedMessage& message : options.sends)
        QTimer::singleShot(message.ms, server, [server, message] {
            if (BaseUnitSession* session = openSession(server))
                session->send(message.msgId, message.body);
        });
    for (const BaseUnitCommandLine::TimedMessage& message : options.repeats) {
        auto* timer = new QTimer(server);
        QObject::connect(timer, &QTimer::timeout, server, [server, message] {
            for (BaseUnitSession* session : server->sessions()) {
                if (session->isOpen())
                    session->send(message.msgId, message.body);
            }
        });
        timer->start(message.ms);
    }
    for (const BaseUnitSimOptions::Fault& fault : options.scheduledFaults)
        QTimer::singleShot(fault.atMs, server, [server, fault] { inject(server, fault); });
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(Program);

    BaseUnitSimOptions options;
    const int refused
        = SimCommandLine::report(BaseUnitSimCommandLine::parse(app.arguments(), &options));
    if (refused >= 0)
        return refused;

    BaseUnitServer server;
    server.script()->faults = options.faults;
    server.script()->setInitAckSequence(options.initAcks);
    const bool quiet = options.quiet;
    QObject::connect(&server, &BaseUnitServer::logLine, [quiet](const QString& line) {
        if (!quiet)
            printLine(line);
    });
    if (!server.listen(options.listen.address, options.listen.port)) {
        printError(Program + QStringLiteral(": ") + server.errorString());
        return 1;
    }
    printLine(QStringLiteral("%1: listening on %2:%3")
                  .arg(Program, server.address().toString())
                  .arg(server.port()));

    schedule(&server, options);
    if (options.listen.exitAfterMs)
        QTimer::singleShot(*options.listen.exitAfterMs, &app, &QCoreApplication::quit);
    if (!quitOnTerminationSignals(&app)) {
        printError(Program + QStringLiteral(": cannot create the signal pipe"));
        return 1;
    }
    return app.exec();
}
