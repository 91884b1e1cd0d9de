// The REST API of a control-system application, served for a benchmark:
// the test fixture's installation and tag store, the microcontroller
// simulator, the facade, and the HTTP server kit on 127.0.0.1:8080 with its
// debug lines off. Prints "ready" once the API answers, then serves until
// SIGINT or SIGTERM. Runs inside an isolated environment: bench/run-rest.sh.
#include "facadefixture.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

int signalPipe[2];
void onSignal(int)
{
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("ORVANE_DEVICE_ROOT")) {
        std::fprintf(stderr, "bench_restserver: run it through bench/run-rest.sh\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("ORVANE_SOURCE_DIR"))
        qputenv("ORVANE_SOURCE_DIR", ORVANE_SOURCE_DIR_DEFAULT);
    QCoreApplication app(argc, argv);
    FacadeFixture fixture;
    if (!fixture.install(QStringLiteral("controlapp")) || !fixture.startPeers()) {
        std::fprintf(stderr, "bench_restserver: cannot set up the simulators\n");
        return 1;
    }
    fixture.stopLogCapture();
    qInstallMessageHandler(quietHandler);
    // Debug lines are not even formatted.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    fixture.construct();

    if (::pipe(signalPipe) != 0)
        return 1;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    std::printf("ready\n");
    std::fflush(stdout);
    app.exec();
    std::fflush(nullptr);
    // The facade's threads run until the process ends, as on the unit.
    _exit(0);
}
