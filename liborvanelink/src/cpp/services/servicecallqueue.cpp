#include "servicecallqueue.h"

#include "system/queuedcalls.h"

#include <QThread>

ServiceCallQueue::ServiceCallQueue(QObject* owner)
    : owner(owner)
    , calls(new QueuedCalls(owner))
{
}

void ServiceCallQueue::run(std::function<void()> work)
{
    // A direct call only keeps its place when nothing queued is still
    // waiting; otherwise it queues behind those calls.
    if (QThread::currentThread() == owner->thread() && calls->pending() == 0) {
        work();
        return;
    }
    calls->post(std::move(work));
}
