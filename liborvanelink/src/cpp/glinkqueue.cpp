#include "glinkqueue.h"

#include "glinkmessages.h"

QByteArray GLinkQueue::entry(quint8 msgId, const QByteArray& body)
{
    return QByteArray(1, char(msgId)) + body;
}

quint8 GLinkQueue::msgId(const QByteArray& entry)
{
    return entry.isEmpty() ? quint8(GLINK_MSG_ID_INVALID) : quint8(entry.at(0));
}

QVector<QByteArray> GLinkQueue::addWhileNoLink(const QVector<QByteArray>& queue,
                                               const QByteArray& entry)
{
    QVector<QByteArray> kept;
    for (const QByteArray& queued : queue) {
        if (msgId(queued) == GLINK_MSG_ID_M_STOP)
            kept.append(queued);
    }
    if (msgId(entry) != GLINK_MSG_ID_M_STOP || kept.isEmpty())
        kept.append(entry);
    return kept;
}
