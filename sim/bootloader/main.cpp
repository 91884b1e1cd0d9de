// bootloader-sim: a simulated STM32 (STM32L47x/48x or STM32F76x/77x) with its
// factory USART boot loader on a pseudo-terminal under the device root, for
// people, scripts and benchmarks. It keeps the real chip's time (line, erase,
// write and start-up times) unless --no-timing is given. Prints "ready <port>"
// once clients may open the port; runs until SIGINT or SIGTERM, then writes
// the command log and the flash dump when asked.
//
// main reads the command line into BootloaderSimOptions
// (BootloaderSimCommandLine, which refuses bad values before the port
// exists) and applies them here.

#include "bootloadersim.h"
#include "bootloadersimcommandline.h"
#include "quitonsignal.h"
#include "simcommandline.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

const QString Program = QStringLiteral("bootloader-sim");
constexpr int FailureExitCode = 2;

int fail(const QString& message)
{
    SimCommandLine::printError(Program + QStringLiteral(": ") + message);
    return FailureExitCode;
}

// What the run leaves behind, as asked: the command log and the flash.
int writeOnExit(const BootloaderSim& sim, const BootloaderSimOptions& options)
{
    if (!options.logFile.isEmpty()) {
        QFile log(options.logFile);
        if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return fail(QStringLiteral("cannot write %1").arg(log.fileName()));
        QTextStream(&log) << sim.commandLog().join(QLatin1Char('\n')) << '\n';
    }
    if (!options.dumpFile.isEmpty() && !sim.writeDump(options.dumpFile))
        return fail(QStringLiteral("cannot write %1").arg(options.dumpFile));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(Program);

    BootloaderSimOptions options;
    const int refused
        = SimCommandLine::report(BootloaderSimCommandLine::parse(app.arguments(), &options));
    if (refused >= 0)
        return refused;

    if (!quitOnTerminationSignals(&app))
        return fail(QStringLiteral("cannot make the signal pipe"));

    BootloaderSim sim(options.sim);
    if (options.verbose)
        QObject::connect(&sim, &BootloaderSim::logged,
                         [](const QString& line) { SimCommandLine::printError(line); });
    QString error;
    if (!sim.start(&error))
        return fail(error);
    SimCommandLine::printLine(QStringLiteral("ready ") + sim.portPath());

    const int status = app.exec();
    const int written = writeOnExit(sim, options);
    return written != 0 ? written : status;
}
