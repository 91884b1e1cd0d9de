#include "servicecallqueue.h"

#include <QMetaObject>
#include <QThread>

ServiceCallQueue::ServiceCallQueue(QObject* owner)
    : owner(owner)
{
}

void ServiceCallQueue::run(std::function<void()> work)
{
    if (QThread::currentThread() == owner->thread() && waiting.load() == 0) {
        work();
        return;
    }
    // Queued calls to one receiver are delivered in the order they were
    // posted, so the counter only has to keep direct calls behind them.
    ++waiting;
    QMetaObject::invokeMethod(
        owner,
        [this, work] {
            --waiting;
            work();
        },
        Qt::QueuedConnection);
}
