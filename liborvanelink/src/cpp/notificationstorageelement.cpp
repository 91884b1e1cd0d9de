#include "notificationstorageelement.h"

using Lock = std::lock_guard<std::mutex>;

NotificationStorageElement::NotificationStorageElement(
    QObject* parent, QString message, bool popup, NOTIFICATION_ID_T id,
    OrvaneLinkDefines::NotificationSeverity severity, qint32 reference, quint64 dbRowId)
    : QObject(parent)
    , message(std::move(message))
    , popup(popup)
    , id(id)
    , severity(severity)
    , reference(reference)
    , dbRowId(dbRowId)
{
}

QString NotificationStorageElement::getMessage() const
{
    Lock lock(mutex);
    return message;
}

void NotificationStorageElement::setMessage(const QString& value)
{
    Lock lock(mutex);
    message = value;
}

bool NotificationStorageElement::getAcked() const
{
    Lock lock(mutex);
    return acked;
}

void NotificationStorageElement::setAcked(bool value)
{
    {
        Lock lock(mutex);
        if (acked == value)
            return;
        acked = value;
    }
    emit ackedChanged();
}

QDateTime NotificationStorageElement::getDateTime() const
{
    Lock lock(mutex);
    return dateTime;
}

void NotificationStorageElement::setDateTime(const QDateTime& value)
{
    {
        Lock lock(mutex);
        dateTime = value;
    }
    emit dateTimeChanged();
}

OrvaneLinkDefines::NotificationSeverity NotificationStorageElement::getSeverity() const
{
    Lock lock(mutex);
    return severity;
}

void NotificationStorageElement::setSeverity(OrvaneLinkDefines::NotificationSeverity value)
{
    {
        Lock lock(mutex);
        severity = value;
    }
    emit severityChanged();
}

int NotificationStorageElement::getReference() const
{
    Lock lock(mutex);
    return reference;
}

void NotificationStorageElement::setReference(int value)
{
    {
        Lock lock(mutex);
        reference = value;
    }
    emit referenceChanged();
}

quint32 NotificationStorageElement::getDbRowId() const
{
    Lock lock(mutex);
    return quint32(dbRowId);
}

void NotificationStorageElement::setDbRowId(quint32 value)
{
    {
        Lock lock(mutex);
        dbRowId = value;
    }
    emit dbRowIdChanged();
}

NOTIFICATION_ID_T NotificationStorageElement::getId() const
{
    Lock lock(mutex);
    return id;
}

void NotificationStorageElement::setId(NOTIFICATION_ID_T value)
{
    Lock lock(mutex);
    id = value;
}

bool NotificationStorageElement::getPopup() const
{
    Lock lock(mutex);
    return popup;
}

void NotificationStorageElement::setPopup(bool value)
{
    Lock lock(mutex);
    popup = value;
}
