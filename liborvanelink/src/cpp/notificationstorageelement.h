#pragma once

#include "notificationtypes.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <mutex>

// One entry of the notification history: a notification as the operator saw
// it, when it was stored, whether it was acknowledged and where its database
// row is.
// Belongs to the notification history in the main thread, which changes it
// there; the REST API reads it from its HTTP handler threads, so every field
// is guarded by the entry's own lock and the change signals are emitted after
// the lock is released.
class NotificationStorageElement : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString message READ getMessage WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(bool acked READ getAcked WRITE setAcked NOTIFY ackedChanged)
    Q_PROPERTY(QDateTime dateTime READ getDateTime WRITE setDateTime NOTIFY dateTimeChanged)
    Q_PROPERTY(OrvaneLinkDefines::NotificationSeverity severity READ getSeverity WRITE setSeverity
                   NOTIFY severityChanged)
    Q_PROPERTY(int reference READ getReference WRITE setReference NOTIFY referenceChanged)
    Q_PROPERTY(int dbRowId READ getDbRowId WRITE setDbRowId NOTIFY dbRowIdChanged)
public:
    // `reference` is the sender's number, -1 when it has none; `dbRowId` is
    // the SQLite row id, 0 when there is no row. dateTime starts null, acked
    // false.
    NotificationStorageElement(QObject* parent, QString message, bool popup, NOTIFICATION_ID_T id,
                               OrvaneLinkDefines::NotificationSeverity severity, qint32 reference,
                               quint64 dbRowId);

    QString getMessage() const;
    // Does not emit messageChanged.
    void setMessage(const QString& message);
    bool getAcked() const;
    // Emits ackedChanged when the flag changes, so a notification centre's
    // row shows an acknowledgement at once.
    void setAcked(bool acked);
    QDateTime getDateTime() const;
    void setDateTime(const QDateTime& dateTime);
    OrvaneLinkDefines::NotificationSeverity getSeverity() const;
    void setSeverity(OrvaneLinkDefines::NotificationSeverity severity);
    int getReference() const;
    void setReference(int reference);
    // The row id as an unsigned 32-bit value.
    quint32 getDbRowId() const;
    void setDbRowId(quint32 dbRowId);

    NOTIFICATION_ID_T getId() const;
    void setId(NOTIFICATION_ID_T id);
    bool getPopup() const;
    void setPopup(bool popup);

signals:
    void messageChanged();
    void ackedChanged();
    void dateTimeChanged();
    void severityChanged();
    void referenceChanged();
    void dbRowIdChanged();

private:
    mutable std::mutex mutex;
    QString message;
    bool popup;
    bool acked = false;
    NOTIFICATION_ID_T id;
    QDateTime dateTime;
    OrvaneLinkDefines::NotificationSeverity severity;
    qint32 reference;
    quint64 dbRowId;
};
