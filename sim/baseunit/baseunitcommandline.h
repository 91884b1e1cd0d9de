// What the base-unit simulator programs (baseunit-sim and
// baseunit-sim-library) share on their command lines: the listening and
// ending options, number and message parsing, and line output. Used from the
// program's main thread.
#pragma once

#include "simcommandline.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QHostAddress>
#include <QString>

class QCommandLineParser;
class QCoreApplication;

namespace BaseUnitCommandLine {

// "MS:ID[:HEX]": a time or period in ms, a message id and an optional body in
// hexadecimal.
struct TimedMessage
{
    int ms = 0;
    quint8 msgId = 0;
    QByteArray body;
};

// --address, --port and --exit-after, as both programs offer them.
struct ListenOptions
{
    const QCommandLineOption address { QStringLiteral("address"),
                                       QStringLiteral("Loopback address to listen on (127.x.y.z)."),
                                       QStringLiteral("address"), QStringLiteral("127.0.0.1") };
    const QCommandLineOption port { QStringLiteral("port"), QStringLiteral("TCP port."),
                                    QStringLiteral("port"), QStringLiteral("1147") };
    const QCommandLineOption exitAfter { QStringLiteral("exit-after"),
                                         QStringLiteral("End after ms."), QStringLiteral("ms") };
};

bool parseTimedMessage(const QString& spec, TimedMessage* message);

// The loopback address and the port to listen on; false (with a line on
// stderr, `program` in front) when either is refused.
bool readListenAddress(const QCommandLineParser& parser, const ListenOptions& options,
                       const QString& program, QHostAddress* address, quint16* port);
// Ends the application after --exit-after ms, when given; false (with a line
// on stderr) when its value is no number of ms.
bool scheduleExit(const QCommandLineParser& parser, const ListenOptions& options,
                  const QString& program, QCoreApplication* app);

using SimCommandLine::parseNumber;
using SimCommandLine::printError;
using SimCommandLine::printLine;
using SimCommandLine::takeEach;

} // namespace BaseUnitCommandLine
