#pragma once

#include <QByteArray>
#include <QVector>

// The G-link controller's queue of messages for the base unit, as plain
// values: each entry is the message id byte followed by the body. The rule
// for what the queue keeps while no link is up lives here, apart from the
// controller's threads and timers, so it is tested as a table.
namespace GLinkQueue {

QByteArray entry(quint8 msgId, const QByteArray& body);
quint8 msgId(const QByteArray& entry);
inline QByteArray body(const QByteArray& entry)
{
    return entry.mid(1);
}

// The queue after `entry` is added while no link is up. Only the newest
// message is worth sending once a link comes, except that a machine stop is
// never dropped for a later message: queued stops stay, ahead of the newest
// message, and a stop is queued only when none is waiting yet.
QVector<QByteArray> addWhileNoLink(const QVector<QByteArray>& queue, const QByteArray& entry);

} // namespace GLinkQueue
