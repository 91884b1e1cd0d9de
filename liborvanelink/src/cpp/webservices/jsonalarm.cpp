#include "jsonalarm.h"

#include "notificationstorageelement.h"

#include <QDateTime>

namespace {
const QString WhenFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
}

QJsonObject JsonAlarm(const NotificationStorageElement* entry)
{
    QJsonObject alarm;
    alarm.insert(QStringLiteral("id"), int(entry->getId()));
    alarm.insert(QStringLiteral("when"), entry->getDateTime().toUTC().toString(WhenFormat));
    alarm.insert(QStringLiteral("severity"), int(entry->getSeverity()));
    alarm.insert(QStringLiteral("reference"), entry->getReference());
    alarm.insert(QStringLiteral("msg"), entry->getMessage());
    alarm.insert(QStringLiteral("acked"), entry->getAcked());
    alarm.insert(QStringLiteral("popup"), entry->getPopup());
    return alarm;
}
