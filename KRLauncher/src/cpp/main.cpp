// KRLauncher: the launcher daemon, the first program of the unit to run and
// the parent of every other. It keeps exactly one program on screen (the
// dashboard, or the application the operator picked) until SIGQUIT, SIGINT,
// SIGTERM or SIGHUP ends it. One thread.

#include "launcherlog.h"
#include "launcherprotocol.h"
#include "launcherserver.h"
#include "signalwatcher.h"

#include <QCoreApplication>
#include <QDebug>

#include <csignal>

int main(int argc, char* argv[])
{
    // Inherited by every child, so all programs log in one shape.
    qputenv("QT_MESSAGE_PATTERN", LauncherProtocol::MessagePattern);
    LauncherLog::install();
    QCoreApplication app(argc, argv);

    SignalWatcher stopSignals;
    if (!stopSignals.watch({ SIGQUIT, SIGINT, SIGTERM, SIGHUP }))
        qFatal("Unable to catch the stop signals");

    // Lives until the process ends; never deleted.
    LauncherServer* server = new LauncherServer(&app, LauncherProtocol::ServerName);
    // A stop signal lets the running child end first; the server then quits
    // the event loop.
    QObject::connect(&stopSignals, &SignalWatcher::received, server, [server](int signalNumber) {
        qDebug() << "Received signal" << signalNumber;
        server->cleanup();
    });
    return app.exec();
}
