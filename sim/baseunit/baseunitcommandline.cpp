#include "baseunitcommandline.h"

#include "baseunitserver.h"

#include <QCommandLineParser>
#include <QStringList>

using SimCommandLine::parseNumber;

namespace BaseUnitCommandLine {

bool parseTimedMessage(const QString& spec, TimedMessage* message)
{
    const QStringList parts = spec.split(QLatin1Char(':'));
    int id = 0;
    if (parts.size() < 2 || parts.size() > 3 || !parseNumber(parts.at(0), &message->ms)
        || !parseNumber(parts.at(1), &id, 0xFF))
        return false;
    message->msgId = quint8(id);
    message->body = parts.size() > 2 ? QByteArray::fromHex(parts.at(2).toLatin1()) : QByteArray();
    return true;
}

QString readListenAddress(const QCommandLineParser& parser, const ListenOptions& options,
                          const QString& program, Listen* listen)
{
    const QHostAddress address(parser.value(options.address));
    if (!BaseUnitServer::isLoopback(address))
        return QStringLiteral("%1: address %2 refused: only 127.0.0.0/8 is served")
            .arg(program, parser.value(options.address));
    int port = 0;
    if (!parseNumber(parser.value(options.port), &port, 0xFFFF))
        return program + QStringLiteral(": --port takes 0 to 65535");
    listen->address = address;
    listen->port = quint16(port);
    return QString();
}

QString readExitAfter(const QCommandLineParser& parser, const ListenOptions& options,
                      const QString& program, Listen* listen)
{
    if (!parser.isSet(options.exitAfter))
        return QString();
    int after = 0;
    if (!parseNumber(parser.value(options.exitAfter), &after))
        return program + QStringLiteral(": --exit-after takes ms");
    listen->exitAfterMs = after;
    return QString();
}

} // namespace BaseUnitCommandLine
