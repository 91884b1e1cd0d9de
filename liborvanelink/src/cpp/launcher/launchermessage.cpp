#include "launchermessage.h"

#include "launcherprotocol.h"

#include <QDebug>
#include <QRegularExpression>

const QString LauncherMessage::validCommands[10] = {
    LauncherProtocol::HeartbeatCommand,      LauncherProtocol::AppStartCommand,
    LauncherProtocol::AppStartFailedCommand, LauncherProtocol::AppCloseCommand,
    LauncherProtocol::AppCloseAllCommand,    LauncherProtocol::UserLoginCommand,
    LauncherProtocol::UserLogOutCommand,     LauncherProtocol::UserGetCurrentCommand,
    LauncherProtocol::UserLoggedInIsCommand, LauncherProtocol::NotifyCommand,
};

LauncherMessage::LauncherMessage(QString message, QObject* parent)
    : QObject(parent)
{
    static const QRegularExpression field(QStringLiteral("\\S+"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    QRegularExpressionMatchIterator fields = field.globalMatch(message);
    if (!fields.hasNext())
        return;
    command = fields.next().captured();
    if (!fields.hasNext())
        return;
    const int dataStart = fields.peekNext().capturedStart();
    int dataEnd = dataStart;
    while (fields.hasNext())
        dataEnd = fields.next().capturedEnd();
    data = message.mid(dataStart, dataEnd - dataStart);
}

LauncherMessage::LauncherMessage(QString command, QString data, QObject* parent)
    : QObject(parent)
    , command(std::move(command))
    , data(std::move(data))
{
}

bool LauncherMessage::hasValidCommand() const
{
    if (command.isEmpty()) {
        qWarning() << "launchermessage: Command is missing!";
        return false;
    }
    for (const QString& valid : validCommands) {
        if (command == valid)
            return true;
    }
    qWarning() << "launchermessage: No valid commands found!";
    return false;
}

QString LauncherMessage::getCommand() const
{
    return command;
}

QString LauncherMessage::getData() const
{
    return data;
}

QString LauncherMessage::getMessage() const
{
    if (data.isEmpty())
        return command;
    return command + QLatin1Char(' ') + data;
}
