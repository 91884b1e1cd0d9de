#pragma once

#include "notificationstorageelement.h"
#include "notificationtypes.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSqlError>
#include <QString>

#include <atomic>
#include <mutex>

// The notification history: every notification that reached the unit, in
// memory newest first (for QML's notification centre and the REST API), and
// each new one in the SQLite file "notification.db" so the history survives a
// restart. At start it loads the newest 79 rows and prunes the older ones.
// Without a usable database file it keeps the history in memory only.
//
// Lives in the main thread; all database work happens there. The list of
// entries is guarded by a lock so getNotificationsQML() and getCount() may be
// called from other threads (the REST API's handler threads). Entries are
// children of the storage and are never deleted while it lives, so pointers
// handed out stay valid. One storage per process: its database connection has
// a fixed name.
class NotificationStorage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(uint count READ getCount NOTIFY countChanged)
public:
    static constexpr const char* DirectoryPath = "/var/lib/orvanelinklibdata";
    static constexpr const char* FileName = "notification.db";
    static constexpr const char* ConnectionName = "notification.db";
    static constexpr const char* TableName = "notifications";
    static constexpr int LoadLimit = 79; // rows loaded at start; older ones are pruned

    explicit NotificationStorage(QObject* parent = nullptr);
    ~NotificationStorage() override;

    // Adds a notification in front, stamped with the current local time, and
    // writes its row. `reference` is the sender's number, -1 when it has none.
    Q_INVOKABLE void insert(QString message, NOTIFICATION_ID_T id, bool popup, int reference,
                            OrvaneLinkDefines::NotificationSeverity severity);
    // Takes the newest entry with this reference out of the list (without
    // deleting it) and deletes its row.
    Q_INVOKABLE void remove(int reference);
    // Marks the newest entry with this reference as acknowledged (in memory).
    Q_INVOKABLE void markAsAcked(int reference);
    // Always null; kept for callers of the map form.
    Q_INVOKABLE QMap<int, NotificationStorageElement*>* getNotifications();
    // A copy of the entries, newest first. Any thread.
    Q_INVOKABLE QList<QObject*> getNotificationsQML();

    quint32 getCount() const;
    // Stores the count and emits countChanged, also when it did not change.
    void setCount(const quint32& value);

    QString databasePath() const { return dbLocation; }

public slots:
    // A withdrawal from the microcontroller.
    void notificationResetSlot(int ref);

signals:
    void newNotification(NotificationStorageElement* notification);
    void countChanged(uint count);

private:
    QSqlError loadDb(QString path);
    void addToDb(NotificationStorageElement* entry);
    // Opens the connection when needed; false, with a warning, when it cannot.
    bool openDatabase();

    QList<QObject*> notifications; // NotificationStorageElement*, newest first; under listMutex
    QString dbLocation; // empty when the device path cannot be resolved
    std::atomic<quint32> count { 0 };
    mutable std::mutex listMutex;
};
