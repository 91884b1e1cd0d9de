#include "baseunitcommandline.h"

#include "baseunitserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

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

bool readListenAddress(const QCommandLineParser& parser, const ListenOptions& options,
                       const QString& program, QHostAddress* address, quint16* port)
{
    *address = QHostAddress(parser.value(options.address));
    if (!BaseUnitServer::isLoopback(*address)) {
        printError(QStringLiteral("%1: address %2 refused: only 127.0.0.0/8 is served")
                       .arg(program, parser.value(options.address)));
        return false;
    }
    int number = 0;
    if (!parseNumber(parser.value(options.port), &number, 0xFFFF)) {
        printError(program + QStringLiteral(": --port takes 0 to 65535"));
        return false;
    }
    *port = quint16(number);
    return true;
}

bool scheduleExit(const QCommandLineParser& parser, const ListenOptions& options,
                  const QString& program, QCoreApplication* app)
{
    if (!parser.isSet(options.exitAfter))
        return true;
    int after = 0;
    if (!parseNumber(parser.value(options.exitAfter), &after)) {
        printError(program + QStringLiteral(": --exit-after takes ms"));
        return false;
    }
    QTimer::singleShot(after, app, &QCoreApplication::quit);
    return true;
}

} // namespace BaseUnitCommandLine
