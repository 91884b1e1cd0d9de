#include "bootloadersimcommandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

using SimCommandLine::firstRefusal;
using SimCommandLine::parseNumber;
using SimCommandLine::ParseResult;

namespace BootloaderSimCommandLine {

namespace {

const QString Program = QStringLiteral("bootloader-sim");

QString refusal(const QString& why)
{
    return Program + QStringLiteral(": ") + why;
}

// Every option of bootloader-sim, in the order of its help text.
struct Options
{
    const QCommandLineOption device { QStringLiteral("device"),
                                      QStringLiteral("l47 or f76 (default f76)."),
                                      QStringLiteral("kind"), QStringLiteral("f76") };
    const QCommandLineOption protection { QStringLiteral("protection"),
                                          QStringLiteral("Protection state: %1.")
                                              .arg(ChipModel::protectionNames().join(
                                                  QLatin1String(", "))),
                                          QStringLiteral("state"), QStringLiteral("none") };
    const QCommandLineOption port {
        QStringLiteral("port"), QStringLiteral("System path of the port (default /dev/ttyBOOT)."),
        QStringLiteral("path"), QLatin1String(BootloaderSim::DefaultPortPath)
    };
    const QCommandLineOption resetPin { QStringLiteral("reset-pin"),
                                        QStringLiteral("GPIO of the reset line."),
                                        QStringLiteral("n"), QStringLiteral("0") };
    const QCommandLineOption bootPin { QStringLiteral("boot-pin"),
                                       QStringLiteral("GPIO of the boot-mode line."),
                                       QStringLiteral("n"), QStringLiteral("0") };
    const QCommandLineOption version { QStringLiteral("bootloader-version"),
                                       QStringLiteral("Version byte in hex (default 31)."),
                                       QStringLiteral("hex"), QStringLiteral("31") };
    const QCommandLineOption product { QStringLiteral("product-id"),
                                       QStringLiteral("Product id in hex (default the device's)."),
                                       QStringLiteral("hex") };
    const QCommandLineOption erase { QStringLiteral("erase"),
                                     QStringLiteral(
                                         "Erase command announced: extended, legacy or none."),
                                     QStringLiteral("form"), QStringLiteral("extended") };
    const QCommandLineOption extra { QStringLiteral("extra-command"),
                                     QStringLiteral("Another command code (hex) to announce."),
                                     QStringLiteral("hex") };
    const QCommandLineOption fault { QStringLiteral("fault"),
                                     QStringLiteral("Scripted fault name=value; names: %1.")
                                         .arg(BootloaderConfig::faultNames().join(
                                             QLatin1String(", "))),
                                     QStringLiteral("spec") };
    const QCommandLineOption log { QStringLiteral("log"),
                                   QStringLiteral("Write the command log here on exit."),
                                   QStringLiteral("file") };
    const QCommandLineOption dump { QStringLiteral("dump"),
                                    QStringLiteral("Write the flash here on exit."),
                                    QStringLiteral("file") };
    const QCommandLineOption noTiming {
        QStringLiteral("no-timing"),
        QStringLiteral("Answer at once: no line time, no erase or write time, no start-up time.")
    };
    const QCommandLineOption verbose {
        QStringLiteral("verbose"), QStringLiteral("Print each command log line as it happens.")
    };

    void addTo(QCommandLineParser* parser) const
    {
        parser->addOptions({ device, protection, port, resetPin, bootPin, version, product, erase,
                             extra, fault, log, dump, noTiming, verbose });
    }
};

// A number in hexadecimal, with or without "0x", from 0 to `max`.
bool parseHex(const QString& text, int max, int* value)
{
    const QString digits
        = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2) : text;
    bool ok = false;
    const int number = digits.toInt(&ok, 16);
    if (!ok || number < 0 || number > max || digits.startsWith(QLatin1Char('+')))
        return false;
    *value = number;
    return true;
}

QString readChip(const QCommandLineParser& parser, const Options& o, BootloaderSim::Options* sim)
{
    if (!ChipModel::parseKind(parser.value(o.device), &sim->kind))
        return refusal(QStringLiteral("unknown device \"%1\"").arg(parser.value(o.device)));
    if (!ChipModel::parseProtection(parser.value(o.protection), &sim->protection))
        return refusal(QStringLiteral("unknown protection \"%1\"").arg(parser.value(o.protection)));
    if (!parseNumber(parser.value(o.resetPin), &sim->resetPin))
        return refusal(QStringLiteral("bad reset pin \"%1\"").arg(parser.value(o.resetPin)));
    if (!parseNumber(parser.value(o.bootPin), &sim->bootPin))
        return refusal(QStringLiteral("bad boot pin \"%1\"").arg(parser.value(o.bootPin)));
    sim->portPath = parser.value(o.port);
    sim->timing = !parser.isSet(o.noTiming);
    return QString();
}

// How the boot loader presents itself, and its scripted faults.
QString readBootloader(const QCommandLineParser& parser, const Options& o, BootloaderConfig* config)
{
    int number = 0;
    if (!parseHex(parser.value(o.version), 0xFF, &number))
        return refusal(QStringLiteral("bad version"));
    config->version = quint8(number);
    if (parser.isSet(o.product)) {
        if (!parseHex(parser.value(o.product), 0xFFFF, &number))
            return refusal(QStringLiteral("bad product id"));
        config->productId = number;
    }
    const QString erase = parser.value(o.erase);
    if (erase == QLatin1String("legacy"))
        config->eraseForm = BootloaderConfig::EraseForm::Legacy;
    else if (erase == QLatin1String("none"))
        config->eraseForm = BootloaderConfig::EraseForm::None;
    else if (erase != QLatin1String("extended"))
        return refusal(QStringLiteral("unknown erase form \"%1\"").arg(erase));
    for (const QString& code : parser.values(o.extra)) {
        if (!parseHex(code, 0xFF, &number))
            return refusal(QStringLiteral("bad command code \"%1\"").arg(code));
        config->extraCommands.append(quint8(number));
    }
    for (const QString& spec : parser.values(o.fault)) {
        QString error;
        if (!config->parseFault(spec, &error))
            return refusal(error);
    }
    return QString();
}

} // namespace

ParseResult parse(const QStringList& arguments, BootloaderSimOptions* options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A simulated STM32 factory USART boot loader on a pseudo-terminal under "
                       "ORVANE_DEVICE_ROOT."));
    parser.addHelpOption();
    const Options o;
    o.addTo(&parser);
    return SimCommandLine::parseInto(
        &parser, arguments, Program, options, [&](BootloaderSimOptions* parsed) {
            parsed->logFile = parser.value(o.log);
            parsed->dumpFile = parser.value(o.dump);
            parsed->verbose = parser.isSet(o.verbose);
            return firstRefusal({ [&] { return readChip(parser, o, &parsed->sim); },
                                  [&] { return readBootloader(parser, o, &parsed->sim.config); } });
        });
}

} // namespace BootloaderSimCommandLine
