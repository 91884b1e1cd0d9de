#pragma once

#include <functional>

class QObject;
class QueuedCalls;

// Carries calls made from any thread into the thread of one object, in the
// order of the calls: a call made in the object's own thread runs at once
// unless calls from other threads are still waiting, in which case it queues
// behind them. Used by services whose operations the facade calls from the
// main thread while their state belongs to the service thread.
class ServiceCallQueue
{
public:
    explicit ServiceCallQueue(QObject* owner);
    ServiceCallQueue(const ServiceCallQueue&) = delete;
    ServiceCallQueue& operator=(const ServiceCallQueue&) = delete;

    // Runs `work` in the owner's thread, after every call queued before it.
    void run(std::function<void()> work);

private:
    QObject* owner;
    QueuedCalls* calls; // the owner's child, so it follows the owner's thread
};
