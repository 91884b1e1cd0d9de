#include "database.h"

#include <QDebug>

#include <mutex>

Database::Database(QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(dataType)
}

int Database::indexOfLocked(const QString& tag) const
{
    return tags.indexOf(tag);
}

void Database::append(Data* record)
{
    const QString key = record->getTag();
    if (key.isEmpty()) {
        qWarning() << "Database append error, empty tag";
        return;
    }
    {
        std::unique_lock<std::mutex> locker(lock);
        if (!m_allowDuplicates && indexOfLocked(key) >= 0) {
            locker.unlock();
            qWarning() << "Database tag" << key << "exists, not appended";
            return;
        }
        data.append(record);
        tags.append(key);
        changes.fetch_add(1, std::memory_order_acq_rel);
    }
    emit databaseUpdated();
}

Data* Database::at(int index) const
{
    std::unique_lock<std::mutex> locker(lock);
    const int count = data.size();
    if (index < 0 || index >= count) {
        locker.unlock();
        qWarning() << "Database index is out of range, index =" << index << " size =" << count;
        return nullptr;
    }
    return data.at(index);
}

Data* Database::get(QString tag) const
{
    std::lock_guard<std::mutex> locker(lock);
    const int index = indexOfLocked(tag);
    return index < 0 ? nullptr : data.at(index);
}

QVector<Data*> Database::getAll() const
{
    std::lock_guard<std::mutex> locker(lock);
    // A copy of its own, not a shared one: the store's array is appended to in
    // place, which must not race with a reader still holding a reference.
    QVector<Data*> copy;
    copy.reserve(data.size());
    for (Data* record : data)
        copy.append(record);
    return copy;
}

int Database::size() const
{
    std::lock_guard<std::mutex> locker(lock);
    return data.size();
}

void Database::clear()
{
    {
        std::lock_guard<std::mutex> locker(lock);
        for (Data* record : qAsConst(data))
            record->deleteLater();
        data.clear();
        tags.clear();
        changes.fetch_add(1, std::memory_order_acq_rel);
    }
    emit databaseUpdated();
}

bool Database::allowDuplicates() const
{
    std::lock_guard<std::mutex> locker(lock);
    return m_allowDuplicates;
}

void Database::setAllowDuplicates(bool allow)
{
    std::lock_guard<std::mutex> locker(lock);
    m_allowDuplicates = allow;
}
