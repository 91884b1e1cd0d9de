#include "bootloaderconfig.h"

#include "simcommandline.h"

#include <limits>

QStringList BootloaderConfig::faultNames()
{
    return { QStringLiteral("silent-syncs"),     QStringLiteral("early-zeros"),
             QStringLiteral("sync-reply"),       QStringLiteral("silent-command"),
             QStringLiteral("reply-command"),    QStringLiteral("reply-byte"),
             QStringLiteral("nack-write-block"), QStringLiteral("corrupt-read"),
             QStringLiteral("erase-delay-ms"),   QStringLiteral("write-delay-ms") };
}

bool BootloaderConfig::parseFault(const QString& spec, QString* error)
{
    const int equals = spec.indexOf(QLatin1Char('='));
    const QString name = spec.left(equals);
    qint64 value = 0;
    if (equals < 0
        || !SimCommandLine::parseNumber(spec.mid(equals + 1), &value,
                                        std::numeric_limits<qint64>::min(),
                                        std::numeric_limits<qint64>::max())) {
        *error = QStringLiteral("fault \"%1\" is not name=number").arg(spec);
        return false;
    }
    const int index = faultNames().indexOf(name);
    switch (index) {
    case 0:
        faults.silentSyncs = int(value);
        break;
    case 1:
        faults.earlyZeros = int(value);
        break;
    case 2:
        faults.syncReply = int(value);
        break;
    case 3:
        faults.silentCommand = int(value);
        break;
    case 4:
        faults.replyCommand = int(value);
        break;
    case 5:
        faults.replyByte = int(value);
        break;
    case 6:
        faults.nackWriteBlock = int(value);
        break;
    case 7:
        faults.corruptReadAddress = value;
        break;
    case 8:
        faults.eraseDelayMs = int(value);
        break;
    case 9:
        faults.writeDelayMs = int(value);
        break;
    default:
        *error = QStringLiteral("unknown fault \"%1\"; known: %2")
                     .arg(name, faultNames().join(QLatin1String(", ")));
        return false;
    }
    return true;
}
