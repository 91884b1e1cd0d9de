// bootloader-sim: a simulated STM32 (STM32L47x/48x or STM32F76x/77x) with its
// factory USART boot loader on a pseudo-terminal under the device root, for
// people, scripts and benchmarks. It keeps the real chip's time (line, erase,
// write and start-up times) unless --no-timing is given. Prints "ready <port>"
// once clients may open the port; runs until SIGINT or SIGTERM, then writes
// the command log and the flash dump when asked.

#include "bootloadersim.h"
#include "quitonsignal.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

bool parseHex(const QString& text, int* value)
{
    bool ok = false;
    *value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16)
                                                                       : text.toInt(&ok, 16);
    return ok;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "bootloader-sim: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bootloader-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A simulated STM32 factory USART boot loader on a pseudo-terminal under "
                       "ORVANE_DEVICE_ROOT."));
    parser.addHelpOption();
    const QCommandLineOption deviceOption(QStringLiteral("device"),
                                          QStringLiteral("l47 or f76 (default f76)."),
                                          QStringLiteral("kind"), QStringLiteral("f76"));
    const QCommandLineOption protectionOption(
        QStringLiteral("protection"),
        QStringLiteral("Protection state: %1.")
            .arg(ChipModel::protectionNames().join(QLatin1String(", "))),
        QStringLiteral("state"), QStringLiteral("none"));
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("System path of the port (default /dev/ttyBOOT)."),
        QStringLiteral("path"), QLatin1String(BootloaderSim::DefaultPortPath));
    const QCommandLineOption resetOption(QStringLiteral("reset-pin"),
                                         QStringLiteral("GPIO of the reset line."),
                                         QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption bootOption(QStringLiteral("boot-pin"),
                                        QStringLiteral("GPIO of the boot-mode line."),
                                        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption versionOption(QStringLiteral("bootloader-version"),
                                           QStringLiteral("Version byte in hex (default 31)."),
                                           QStringLiteral("hex"), QStringLiteral("31"));
    const QCommandLineOption productOption(
        QStringLiteral("product-id"), QStringLiteral("Product id in hex (default the device's)."),
        QStringLiteral("hex"));
    const QCommandLineOption eraseOption(
        QStringLiteral("erase"),
        QStringLiteral("Erase command announced: extended, legacy or none."),
        QStringLiteral("form"), QStringLiteral("extended"));
    const QCommandLineOption extraOption(QStringLiteral("extra-command"),
                                         QStringLiteral("Another command code (hex) to announce."),
                                         QStringLiteral("hex"));
    const QCommandLineOption faultOption(
        QStringLiteral("fault"),
        QStringLiteral("Scripted fault name=value; names: %1.")
            .arg(BootloaderConfig::faultNames().join(QLatin1String(", "))),
        QStringLiteral("spec"));
    const QCommandLineOption logOption(QStringLiteral("log"),
                                       QStringLiteral("Write the command log here on exit."),
                                       QStringLiteral("file"));
    const QCommandLineOption dumpOption(QStringLiteral("dump"),
                                        QStringLiteral("Write the flash here on exit."),
                                        QStringLiteral("file"));
    const QCommandLineOption noTimingOption(
        QStringLiteral("no-timing"),
        QStringLiteral("Answer at once: no line time, no erase or write time, no start-up time."));
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"), QStringLiteral("Print each command log line as it happens."));
    parser.addOptions({ deviceOption, protectionOption, portOption, resetOption, bootOption,
                        versionOption, productOption, eraseOption, extraOption, faultOption,
                        logOption, dumpOption, noTimingOption, verboseOption });
    parser.process(app);

    BootloaderSim::Options options;
    if (!ChipModel::parseKind(parser.value(deviceOption), &options.kind))
        return fail(QStringLiteral("unknown device \"%1\"").arg(parser.value(deviceOption)));
    if (!ChipModel::parseProtection(parser.value(protectionOption), &options.protection))
        return fail(
            QStringLiteral("unknown protection \"%1\"").arg(parser.value(protectionOption)));
    options.portPath = parser.value(portOption);
    options.timing = !parser.isSet(noTimingOption);
    options.resetPin = parser.value(resetOption).toInt();
    options.bootPin = parser.value(bootOption).toInt();
    int number = 0;
    if (!parseHex(parser.value(versionOption), &number))
        return fail(QStringLiteral("bad version"));
    options.config.version = quint8(number);
    if (parser.isSet(productOption)) {
        if (!parseHex(parser.value(productOption), &number))
            return fail(QStringLiteral("bad product id"));
        options.config.productId = number;
    }
    const QString erase = parser.value(eraseOption);
    if (erase == QLatin1String("legacy"))
        options.config.eraseForm = BootloaderConfig::EraseForm::Legacy;
    else if (erase == QLatin1String("none"))
        options.config.eraseForm = BootloaderConfig::EraseForm::None;
    else if (erase != QLatin1String("extended"))
        return fail(QStringLiteral("unknown erase form \"%1\"").arg(erase));
    for (const QString& code : parser.values(extraOption)) {
        if (!parseHex(code, &number))
            return fail(QStringLiteral("bad command code \"%1\"").arg(code));
        options.config.extraCommands.append(quint8(number));
    }
    for (const QString& spec : parser.values(faultOption)) {
        QString error;
        if (!options.config.parseFault(spec, &error))
            return fail(error);
    }

    if (!quitOnTerminationSignals(&app))
        return fail(QStringLiteral("cannot make the signal pipe"));

    BootloaderSim sim(options);
    const bool verbose = parser.isSet(verboseOption);
    QObject::connect(&sim, &BootloaderSim::logged, [verbose](const QString& line) {
        if (verbose)
            std::fprintf(stderr, "%s\n", qPrintable(line));
    });
    QString error;
    if (!sim.start(&error))
        return fail(error);
    std::printf("ready %s\n", qPrintable(sim.portPath()));
    std::fflush(stdout);

    const int status = app.exec();

    if (parser.isSet(logOption)) {
        QFile log(parser.value(logOption));
        if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return fail(QStringLiteral("cannot write %1").arg(log.fileName()));
        QTextStream(&log) << sim.commandLog().join(QLatin1Char('\n')) << '\n';
    }
    if (parser.isSet(dumpOption) && !sim.writeDump(parser.value(dumpOption)))
        return fail(QStringLiteral("cannot write %1").arg(parser.value(dumpOption)));
    return status;
}
