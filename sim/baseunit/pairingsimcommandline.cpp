#include "pairingsimcommandline.h"

#include "pairingtarwriter.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

using SimCommandLine::firstRefusal;
using SimCommandLine::parseNumber;
using SimCommandLine::ParseResult;
using SimCommandLine::refusalOfEach;
using SimCommandLine::takeEachInto;

namespace PairingSimCommandLine {

namespace {

const QString Program = QStringLiteral("pairing-sim");

// Every option of pairing-sim, in the order of its help text.
struct Options
{
    const BaseUnitCommandLine::ListenOptions listen {
        { QStringLiteral("address"), QStringLiteral("Loopback address to listen on (127.x.y.z)."),
          QStringLiteral("address"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("port"), QStringLiteral("TCP port."), QStringLiteral("port"),
          QStringLiteral("9123") },
        { QStringLiteral("exit-after"), QStringLiteral("End after ms."), QStringLiteral("ms") }
    };
    const QCommandLineOption offer {
        QStringLiteral("offer"),
        QStringLiteral("Offer a directory: DIR[:TYPE[:VERSION[:NAME]]] (repeatable; type\n"
                       "\"user\", version \"1.0.0\" and the directory's name by default)."),
        QStringLiteral("spec")
    };
    const QCommandLineOption fault { QStringLiteral("fault"),
                                     QStringLiteral("Misbehave: KIND[:ARG] (repeatable)."),
                                     QStringLiteral("spec") };
    const QCommandLineOption quiet { QStringLiteral("quiet"),
                                     QStringLiteral("Do not print the request log.") };

    void addTo(QCommandLineParser* parser) const
    {
        parser->addOptions({ listen.address, listen.port, offer, fault, listen.exitAfter, quiet });
    }
};

} // namespace

bool parseOffer(const QString& spec, PairingServer::ServedApp* app)
{
    const QStringList parts = spec.split(QLatin1Char(':'));
    const QFileInfo directory(parts.at(0));
    if (parts.size() > 4 || !directory.isDir())
        return false;
    app->directory = directory.absoluteFilePath();
    app->offer.pairAppPath = directory.fileName();
    app->offer.type = parts.value(1, QStringLiteral("user"));
    app->offer.version = parts.value(2, QStringLiteral("1.0.0"));
    app->offer.name = parts.value(3, directory.fileName());
    return true;
}

bool parseFault(const QString& spec, PairingServer::Faults* faults)
{
    const QString kind = spec.section(QLatin1Char(':'), 0, 0);
    const QString argument = spec.section(QLatin1Char(':'), 1);
    if (kind == QLatin1String("wrong-checksum")) {
        faults->wrongChecksum = true;
    } else if (kind == QLatin1String("file-name")) {
        faults->overrideFileName = true;
        faults->fileName = argument;
    } else if (kind == QLatin1String("hostile")) {
        if (!PairingTarWriter::hostileKinds().contains(argument.toUtf8()))
            return false;
        faults->hostileKind = argument.toUtf8();
    } else if (kind == QLatin1String("oversize")) {
        faults->oversizeKind = argument.toUtf8();
    } else if (kind == QLatin1String("cut-archive")) {
        faults->cutArchive = true;
    } else if (kind == QLatin1String("unknown-type")) {
        faults->unknownType = true;
    } else if (kind == QLatin1String("app-with-list")) {
        faults->appWithList = true;
    } else if (kind == QLatin1String("list-before-app")) {
        faults->listBeforeApp = true;
    } else if (kind == QLatin1String("bytewise")) {
        faults->chunkBytes = 1;
    } else if (kind == QLatin1String("split")) {
        int bytes = 0;
        int ms = 1;
        if (!parseNumber(argument.section(QLatin1Char(':'), 0, 0), &bytes) || bytes < 1)
            return false;
        if (argument.contains(QLatin1Char(':'))
            && !parseNumber(argument.section(QLatin1Char(':'), 1), &ms))
            return false;
        faults->chunkBytes = bytes;
        faults->intervalMs = ms;
    } else if (kind == QLatin1String("close-mid")) {
        faults->closeMidMessage = true;
    } else {
        return false;
    }
    return true;
}

ParseResult parse(const QStringList& arguments, PairingSimOptions* options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated base unit: the pairing server on a loopback address.\n"
        "Fault kinds for --fault: wrong-checksum, file-name:NAME, hostile:KIND (dotdot,\n"
        "absolute, outside, symlink-escape, under-symlink, hardlink-out, device, fifo),\n"
        "oversize:KIND (list-count, map-entries, string, odd-string, archive),\n"
        "cut-archive (sent whole, damaged as an archive), unknown-type,\n"
        "app-with-list (an application nobody asked for after each list),\n"
        "list-before-app, bytewise, split:BYTES[:MS], close-mid (the next reply only)."));
    parser.addHelpOption();
    const Options o;
    o.addTo(&parser);
    return SimCommandLine::parseInto(
        &parser, arguments, Program, options, [&](PairingSimOptions* parsed) {
            parsed->quiet = parser.isSet(o.quiet);
            return firstRefusal({
                [&] {
                    return BaseUnitCommandLine::readListenAddress(parser, o.listen, Program,
                                                                  &parsed->listen);
                },
                [&] {
                    return takeEachInto(parser, o.offer, Program, &parsed->offers, &parseOffer);
                },
                [&] {
                    return refusalOfEach(parser, o.fault, Program, [parsed](const QString& spec) {
                        return parseFault(spec, &parsed->faults);
                    });
                },
                [&] {
                    return BaseUnitCommandLine::readExitAfter(parser, o.listen, Program,
                                                              &parsed->listen);
                },
            });
        });
}

} // namespace PairingSimCommandLine
