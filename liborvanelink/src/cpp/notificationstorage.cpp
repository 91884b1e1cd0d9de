#include "notificationstorage.h"

#include "system/hostseam.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

constexpr const char* Driver = "QSQLITE";

constexpr const char* CreateTableSql
    = "CREATE TABLE notifications (message TEXT, popup INTEGER, acked INTEGER, "
      "notificationid INTEGER, severity INTEGER, datetime TEXT)";
constexpr const char* InsertSql
    = "INSERT INTO notifications (message, popup, acked, notificationid, severity, datetime) "
      "VALUES (?, ?, ?, ?, ?, ?)";
// The datetime column is declared TEXT, so SQLite keeps the seconds as text;
// they are compared as numbers, or a time with fewer digits (a unit whose
// clock starts at 1970) would sort as the newest. Ties go to the later row.
constexpr const char* SelectSql
    = "SELECT message, popup, acked, notificationid, severity, datetime FROM notifications "
      "ORDER BY CAST(datetime AS INTEGER) DESC, rowid DESC";
constexpr const char* PruneSql = "DELETE FROM notifications WHERE CAST(datetime AS INTEGER) < ?";
constexpr const char* DeleteRowSql = "DELETE FROM notifications WHERE rowid = ?";

enum SelectColumn { MessageColumn, PopupColumn, AckedColumn, IdColumn, SeverityColumn, TimeColumn };

OrvaneLinkDefines::NotificationSeverity severityFromStored(qlonglong value)
{
    switch (value) {
    case OrvaneLinkDefines::WARNING:
        return OrvaneLinkDefines::WARNING;
    case OrvaneLinkDefines::ALARM:
        return OrvaneLinkDefines::ALARM;
    }
    return OrvaneLinkDefines::INFO;
}

using Lock = std::lock_guard<std::mutex>;

} // namespace

NotificationStorage::NotificationStorage(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<NotificationStorageElement*>("NotificationStorageElement");
    qRegisterMetaType<NotificationStorageElement*>();
    setCount(0);
    const QString directory = HostSeam::devicePath(QString::fromLatin1(DirectoryPath));
    if (directory.isEmpty()) {
        qWarning() << "Failed to create notification database directory: " << DirectoryPath;
        return;
    }
    dbLocation = directory + QLatin1Char('/') + QLatin1String(FileName);
    loadDb(dbLocation);
}

NotificationStorage::~NotificationStorage()
{
    if (!QSqlDatabase::contains(QLatin1String(ConnectionName)))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(ConnectionName), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(ConnectionName));
}

QSqlError NotificationStorage::loadDb(QString path)
{
    const QString directory = QFileInfo(path).path();
    if (!QDir(directory).exists()) {
        if (QDir().mkpath(directory))
            qInfo() << "Created notification database directory:" << directory;
        else
            qWarning() << "Failed to create notification database directory: " << directory;
    }

    QSqlDatabase db
        = QSqlDatabase::addDatabase(QLatin1String(Driver), QLatin1String(ConnectionName));
    db.setDatabaseName(path);
    if (!db.open()) {
        qWarning() << "Failed to open notification database at: " << path;
        return db.lastError();
    }

    if (!db.tables().contains(QLatin1String(TableName), Qt::CaseInsensitive)) {
        QSqlQuery create(db);
        if (!create.exec(QLatin1String(CreateTableSql))) {
            qWarning() << "NotificationStorage: cannot create the notification table:"
                       << create.lastError().text();
            return create.lastError();
        }
        return QSqlError();
    }

    QSqlQuery select(db);
    select.setForwardOnly(true);
    if (!select.exec(QLatin1String(SelectSql))) {
        qWarning() << "NotificationStorage: cannot read the notification table:"
                   << select.lastError().text();
        return select.lastError();
    }
    QList<QObject*> loaded;
    qint64 oldestKeptTime = 0;
    bool moreRows = false;
    while (select.next()) {
        if (loaded.size() == LoadLimit) {
            moreRows = true;
            break;
        }
        // Children of the storage like inserted entries: QML must not take
        // them over (an object without parent returned to QML may be
        // collected by it while still listed here).
        auto* entry = new NotificationStorageElement(
            this, select.value(MessageColumn).toString(),
            select.value(PopupColumn).toLongLong() != 0,
            NOTIFICATION_ID_T(quint16(select.value(IdColumn).toLongLong())),
            severityFromStored(select.value(SeverityColumn).toLongLong()), -1, 0);
        entry->setAcked(select.value(AckedColumn).toLongLong() != 0);
        // Seconds since 1970 as a 64-bit number: dates after 2038 survive.
        oldestKeptTime = select.value(TimeColumn).toLongLong();
        entry->setDateTime(QDateTime::fromSecsSinceEpoch(oldestKeptTime));
        loaded.append(entry);
    }
    select.finish();
    {
        Lock lock(listMutex);
        notifications = loaded;
    }
    setCount(quint32(loaded.size()));

    if (moreRows) {
        QSqlQuery prune(db);
        prune.prepare(QLatin1String(PruneSql));
        prune.addBindValue(oldestKeptTime);
        if (!prune.exec())
            qWarning() << "Failed to delete rows in notification db";
    }
    return QSqlError();
}

bool NotificationStorage::openDatabase()
{
    if (!dbLocation.isEmpty() && QSqlDatabase::contains(QLatin1String(ConnectionName))) {
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(ConnectionName), true);
        if (db.isOpen())
            return true;
    }
    qWarning() << "Failed to open notification database at: " << dbLocation;
    return false;
}

void NotificationStorage::addToDb(NotificationStorageElement* entry)
{
    if (!openDatabase())
        return;
    QSqlQuery insertRow(QSqlDatabase::database(QLatin1String(ConnectionName), false));
    insertRow.prepare(QLatin1String(InsertSql));
    insertRow.addBindValue(entry->getMessage());
    insertRow.addBindValue(entry->getPopup() ? 1 : 0);
    insertRow.addBindValue(entry->getAcked() ? 1 : 0);
    insertRow.addBindValue(int(entry->getId()));
    insertRow.addBindValue(int(entry->getSeverity()));
    insertRow.addBindValue(qint64(entry->getDateTime().toSecsSinceEpoch()));
    if (!insertRow.exec())
        return;
    const QVariant rowId = insertRow.lastInsertId();
    if (rowId.isValid())
        entry->setDbRowId(quint32(rowId.toULongLong()));
}

void NotificationStorage::insert(QString message, NOTIFICATION_ID_T id, bool popup, int reference,
                                 OrvaneLinkDefines::NotificationSeverity severity)
{
    auto* entry = new NotificationStorageElement(this, message, popup, id, severity, reference, 0);
    entry->setDateTime(QDateTime::currentDateTime());
    int size = 0;
    {
        Lock lock(listMutex);
        notifications.prepend(entry);
        size = notifications.size();
    }
    setCount(quint32(size));
    addToDb(entry);
    emit newNotification(entry);
}

void NotificationStorage::remove(int reference)
{
    openDatabase();
    NotificationStorageElement* removed = nullptr;
    int size = 0;
    {
        Lock lock(listMutex);
        for (int i = 0; i < notifications.size(); ++i) {
            auto* entry = static_cast<NotificationStorageElement*>(notifications.at(i));
            if (entry->getReference() == reference) {
                removed = entry;
                notifications.removeAt(i);
                break;
            }
        }
        size = notifications.size();
    }
    if (!removed)
        return;
    setCount(quint32(size));

    const quint32 rowId = removed->getDbRowId();
    if (rowId == 0 || !QSqlDatabase::contains(QLatin1String(ConnectionName)))
        return;
    qDebug() << "NotificationStorage::remove:" << DeleteRowSql << rowId;
    QSqlQuery deleteRow(QSqlDatabase::database(QLatin1String(ConnectionName), false));
    deleteRow.prepare(QLatin1String(DeleteRowSql));
    deleteRow.addBindValue(qint64(rowId));
    deleteRow.exec();
}

void NotificationStorage::markAsAcked(int reference)
{
    NotificationStorageElement* found = nullptr;
    {
        Lock lock(listMutex);
        for (QObject* object : qAsConst(notifications)) {
            auto* entry = static_cast<NotificationStorageElement*>(object);
            if (entry->getReference() == reference) {
                found = entry;
                break;
            }
        }
    }
    // Outside the list's lock: a receiver of ackedChanged may read the list.
    // Entries are never deleted, so the pointer stays good.
    if (found)
        found->setAcked(true);
}

QMap<int, NotificationStorageElement*>* NotificationStorage::getNotifications()
{
    return nullptr;
}

QList<QObject*> NotificationStorage::getNotificationsQML()
{
    Lock lock(listMutex);
    return notifications;
}

quint32 NotificationStorage::getCount() const
{
    return count.load();
}

void NotificationStorage::setCount(const quint32& value)
{
    count.store(value);
    emit countChanged(value);
}

void NotificationStorage::notificationResetSlot(int ref)
{
    qDebug() << "NotificationStorage::notificationResetSlot( " << ref << " )";
    remove(ref);
}
