// pairing-sim: the base unit's pairing server as a program, for people and
// scripts. Listens on a loopback address (127.0.0.0/8 only), port 9123 by
// default, offers the directories given with --offer and prints every request
// it reads. Ends on SIGINT or SIGTERM, or after --exit-after.
#include "baseunitcommandline.h"
#include "pairingserver.h"
#include "pairingtarwriter.h"
#include "quitonsignal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

using namespace BaseUnitCommandLine;

namespace {

// "DIR[:TYPE[:VERSION[:NAME]]]": the entry's pairAppPath is DIR's name.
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

// "KIND[:ARG[:ARG]]"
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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString program = QStringLiteral("pairing-sim");
    QCoreApplication::setApplicationName(program);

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
    const ListenOptions listenOptions {
        { QStringLiteral("address"), QStringLiteral("Loopback address to listen on (127.x.y.z)."),
          QStringLiteral("address"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("port"), QStringLiteral("TCP port."), QStringLiteral("port"),
          QStringLiteral("9123") },
        { QStringLiteral("exit-after"), QStringLiteral("End after ms."), QStringLiteral("ms") }
    };
    const QCommandLineOption offerOption(
        QStringLiteral("offer"),
        QStringLiteral("Offer a directory: DIR[:TYPE[:VERSION[:NAME]]] (repeatable; type\n"
                       "\"user\", version \"1.0.0\" and the directory's name by default)."),
        QStringLiteral("spec"));
    const QCommandLineOption faultOption(QStringLiteral("fault"),
                                         QStringLiteral("Misbehave: KIND[:ARG] (repeatable)."),
                                         QStringLiteral("spec"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
                                         QStringLiteral("Do not print the request log."));
    parser.addOptions({ listenOptions.address, listenOptions.port, offerOption, faultOption,
                        listenOptions.exitAfter, quietOption });
    parser.process(app);

    QHostAddress address;
    quint16 port = 0;
    if (!readListenAddress(parser, listenOptions, program, &address, &port))
        return 2;

    PairingServer server;
    QVector<PairingServer::ServedApp> offers;
    if (!takeEach(parser, offerOption, program,
                  [&offers](const QString& spec) {
                      PairingServer::ServedApp served;
                      if (!parseOffer(spec, &served))
                          return false;
                      offers.append(served);
                      return true;
                  })
        || !takeEach(parser, faultOption, program,
                     [&server](const QString& spec) { return parseFault(spec, &server.faults()); }))
        return 2;
    server.setOffers(offers);

    const bool quiet = parser.isSet(quietOption);
    QObject::connect(&server, &PairingServer::logLine, [quiet](const QString& line) {
        if (!quiet)
            printLine(line);
    });
    if (!server.listen(address, port)) {
        printError(QStringLiteral("pairing-sim: ") + server.errorString());
        return 1;
    }
    printLine(QStringLiteral("pairing-sim: listening on %1:%2")
                  .arg(server.address().toString())
                  .arg(server.port()));
    if (!scheduleExit(parser, listenOptions, program, &app))
        return 2;
    if (!quitOnTerminationSignals(&app)) {
        printError(QStringLiteral("pairing-sim: cannot create the signal pipe"));
        return 1;
    }
    return app.exec();
}
