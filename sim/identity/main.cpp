// identity-sim: the identity server as a program, for people and scripts.
// Listens on a local socket (default "orvane_id_server" under TMPDIR, user
// only), prints every text it receives with a monotonic timestamp, and sends
// what the command line asks for, timed from the first client's connection.
// Ends on SIGINT or SIGTERM, or after --exit-after (timed from the start).
#include "identitycommandline.h"
#include "identityserver.h"
#include "quitonsignal.h"
#include "simcommandline.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>

using IdentityCommandLine::escape;
using SimCommandLine::printError;
using SimCommandLine::printLine;

namespace {

QString stamped(const QString& line)
{
    return QStringLiteral("identity-sim: %1 ms %2").arg(IdentityServer::monotonicMs()).arg(line);
}

void logActivity(IdentityServer* server, bool quiet)
{
    QObject::connect(server, &IdentityServer::clientConnected,
                     [] { printLine(stamped(QStringLiteral("client connected"))); });
    QObject::connect(server, &IdentityServer::clientDisconnected,
                     [] { printLine(stamped(QStringLiteral("client disconnected"))); });
    if (!quiet)
        QObject::connect(server, &IdentityServer::textReceived, [](const QByteArray& text) {
            printLine(stamped(QStringLiteral("received \"%1\"").arg(escape(text))));
        });
    QObject::connect(server, &IdentityServer::textSent, [](const QByteArray& text, int clients) {
        printLine(
            stamped(QStringLiteral("sent \"%1\" to %2 client(s)").arg(escape(text)).arg(clients)));
    });
}

// Sends and closes are timed from the first client's connection, so a
// script's client is there to see them however late it comes.
void scheduleOnFirstClient(IdentityServer* server, const IdentitySimOptions& options)
{
    auto started = std::make_shared<bool>(false);
    QObject::connect(server, &IdentityServer::clientConnected, server, [=] {
        if (*started)
            return;
        *started = true;
        for (const IdentitySimOptions::TimedText& send : options.sends) {
            const QByteArray text = send.text;
            QTimer::singleShot(send.atMs, server, [server, text] { server->send(text); });
        }
        if (options.repeatPeriodMs > 0)
            server->startRepeating(options.repeatText, options.repeatPeriodMs);
        for (const int at : options.closeAtMs)
            QTimer::singleShot(at, server, [server] {
                printLine(stamped(
                    QStringLiteral("closing %1 connection(s)").arg(server->connectionCount())));
                server->closeConnections();
            });
    });
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("identity-sim"));

    IdentitySimOptions options;
    const int exitCode
        = SimCommandLine::report(IdentityCommandLine::parse(app.arguments(), &options));
    if (exitCode >= 0)
        return exitCode;

    IdentityServer server;
    logActivity(&server, options.quiet);
    if (!server.listen(options.name)) {
        printError(QStringLiteral("identity-sim: cannot listen on %1: %2")
                       .arg(options.name, server.errorString()));
        return 1;
    }
    printLine(QStringLiteral("identity-sim: listening on %1").arg(server.fullServerName()));
    scheduleOnFirstClient(&server, options);
    if (options.exitAfterMs >= 0)
        QTimer::singleShot(options.exitAfterMs, &app, &QCoreApplication::quit);

    if (!quitOnTerminationSignals(&app)) {
        printError(QStringLiteral("identity-sim: cannot create the signal pipe"));
        return 1;
    }
    return app.exec();
}
