// pairing-sim: the base unit's pairing server as a program, for people and
// scripts. Listens on a loopback address (127.0.0.0/8 only), port 9123 by
// default, offers the directories given with --offer and prints every request
// it reads. Ends on SIGINT or SIGTERM, or after --exit-after.
//
// main reads the command line into PairingSimOptions (PairingSimCommandLine,
// which refuses bad values before anything listens) and applies them here.
#include "pairingserver.h"
#include "pairingsimcommandline.h"
#include "quitonsignal.h"
#include "simcommandline.h"

#include <QCoreApplication>
#include <QTimer>

using SimCommandLine::printError;
using SimCommandLine::printLine;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString program = QStringLiteral("pairing-sim");
    QCoreApplication::setApplicationName(program);

    PairingSimOptions options;
    const int refused
        = SimCommandLine::report(PairingSimCommandLine::parse(app.arguments(), &options));
    if (refused >= 0)
        return refused;

    PairingServer server;
    server.setOffers(options.offers);
    server.faults() = options.faults;
    const bool quiet = options.quiet;
    QObject::connect(&server, &PairingServer::logLine, [quiet](const QString& line) {
        if (!quiet)
            printLine(line);
    });
    if (!server.listen(options.listen.address, options.listen.port)) {
        printError(program + QStringLiteral(": ") + server.errorString());
        return 1;
    }
    printLine(QStringLiteral("%1: listening on %2:%3")
                  .arg(program, server.address().toString())
                  .arg(server.port()));
    if (options.listen.exitAfterMs)
        QTimer::singleShot(*options.listen.exitAfterMs, &app, &QCoreApplication::quit);
    if (!quitOnTerminationSignals(&app)) {
        printError(program + QStringLiteral(": cannot create the signal pipe"));
        return 1;
    }
    return app.exec();
}
