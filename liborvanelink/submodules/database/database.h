#pragma once

#include "data.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <mutex>

// An ordered keyed container of records, looked up by key or position.
// Appends and clears happen in the main thread; other threads may read
// (size, at, get, getAll) at any time: the lists are guarded by a lock held
// only for a lookup or a copy, and databaseUpdated() is emitted after it is
// released. A plain std::mutex: unlike a reader-preferring read-write lock it
// never starves the appending thread.
//
// The library's one lock type: its own state is guarded by std::mutex (with
// std::lock_guard; std::atomic for single values), never by QMutex or
// QReadWriteLock. Debian's Qt is not built with ThreadSanitizer, which
// therefore cannot see a hand-off through Qt's locks and reports each one as
// a race; it follows the std primitives, so the tests of the stores, tags and
// notification history run under it as a gate (tests/harness/README.md).
// Only the two counting-semaphore queues (popup handler, I2C worker) use
// QSemaphore, as C++17 has no semaphore of its own.
// The store does not own its records: their Qt parent does.
class Database : public QObject
{
    Q_OBJECT
public:
    enum DataType { DATA = 0, APPCONFIG = 1, USER = 2, TAG = 3, NOTIFICATION = 4 };
    Q_ENUM(DataType)

    explicit Database(QObject* parent = nullptr);

    // Refuses (with a warning) an empty key, and a key already held unless
    // duplicates are allowed. A refused record stays with its Qt parent.
    void append(Data* data);
    Q_INVOKABLE Data* at(int index) const;
    Q_INVOKABLE Data* get(QString tag) const;
    QVector<Data*> getAll() const;
    Q_INVOKABLE int size() const;
    // Counts the appends and clears so far: a reader that cached something
    // built from the store sees whether it still holds without taking the
    // store's lock.
    quint64 changeCount() const { return changes.load(std::memory_order_acquire); }

signals:
    void databaseUpdated();

protected:
    // Schedules every record for deletion (deleteLater) and empties the store.
    Q_INVOKABLE void clear();
    bool allowDuplicates() const;
    void setAllowDuplicates(bool allow);

private:
    int indexOfLocked(const QString& tag) const;

    QVector<Data*> data;
    QVector<QString> tags;
    DataType dataType = DATA;
    bool m_allowDuplicates = false;
    mutable std::mutex lock;
    std::atomic<quint64> changes { 0 };
};
