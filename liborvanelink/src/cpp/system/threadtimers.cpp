#include "threadtimers.h"

#include <QThread>
#include <QTimer>

void stopTimersWhenThreadEnds(QThread* thread, QObject* object)
{
    // QThread::finished is emitted in the ending thread itself.
    QObject::connect(
        thread, &QThread::finished, object,
        [object] {
            for (QTimer* timer : object->findChildren<QTimer*>())
                timer->stop();
        },
        Qt::DirectConnection);
}
