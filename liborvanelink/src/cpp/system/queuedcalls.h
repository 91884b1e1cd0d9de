#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

// Runs calls posted from any thread in the thread this object lives in, one
// per event, in the order they were posted. The calls themselves pass through
// our own std::mutex-guarded queue and Qt's event only wakes the receiver:
// Qt's event queue orders the two threads too, but with locks inside Qt that
// ThreadSanitizer cannot see, so a functor handed over inside the event looks
// unsynchronised. Handed over here, the order stays visible and the tool
// still checks whatever the calls themselves touch.
class QueuedCalls : public QObject
{
    Q_OBJECT
public:
    explicit QueuedCalls(QObject* parent = nullptr);

    // Queues `work` behind every call posted before it; returns at once.
    void post(std::function<void()> work);
    // Calls posted and not yet started.
    int pending() const;

private:
    Q_INVOKABLE void runNext();

    mutable std::mutex mutex;
    std::deque<std::function<void()>> calls;
};
