// What the base-unit simulator programs (baseunit-sim, baseunit-sim-library
// and pairing-sim) share on their command lines: the listening and ending
// options, and the timed-message form. Pure: nothing here prints or starts
// anything. Used from the program's main thread.
#pragma once

#include "simcommandline.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QHostAddress>
#include <QString>

#include <optional>

class QCommandLineParser;

namespace BaseUnitCommandLine {

// "MS:ID[:HEX]": a time or period in ms, a message id and an optional body in
// hexadecimal.
struct TimedMessage
{
    int ms = 0;
    quint8 msgId = 0;
    QByteArray body;
};

// --address, --port and --exit-after, as each program offers them (the
// pairing server with its own default port).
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

// Where a program listens, and when it ends by itself.
struct Listen
{
    QHostAddress address;
    quint16 port = 0;
    std::optional<int> exitAfterMs; // none: runs until a signal (or for ever)
};

bool parseTimedMessage(const QString& spec, TimedMessage* message);

// The loopback address and the port: the refusal's line ("<program>: ..."),
// or an empty string with `listen` filled in.
QString readListenAddress(const QCommandLineParser& parser, const ListenOptions& options,
                          const QString& program, Listen* listen);
// --exit-after, when given: the refusal's line when its value is no number
// of ms, or an empty string.
QString readExitAfter(const QCommandLineParser& parser, const ListenOptions& options,
                      const QString& program, Listen* listen);

} // namespace BaseUnitCommandLine
