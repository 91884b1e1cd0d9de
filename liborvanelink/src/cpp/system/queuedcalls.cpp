#include "queuedcalls.h"

#include <QMetaObject>

QueuedCalls::QueuedCalls(QObject* parent)
    : QObject(parent)
{
}

void QueuedCalls::post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(work));
    }
    // One event per call: each takes the oldest call, so the order holds
    // whichever thread posted.
    QMetaObject::invokeMethod(this, "runNext", Qt::QueuedConnection);
}

int QueuedCalls::pending() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return int(calls.size());
}

void QueuedCalls::runNext()
{
    std::function<void()> work;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (calls.empty())
            return;
        work = std::move(calls.front());
        calls.pop_front();
    }
    work();
}
