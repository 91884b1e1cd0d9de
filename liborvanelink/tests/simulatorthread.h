#pragma once

#include "system/linkpriority.h"
#include "system/queuedcalls.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <type_traits>

// A thread of its own for a simulated peer that the link holds to its 50 ms
// acknowledgements: however busy the test's thread is, the peer answers in
// time. The test hands the peer over with adopt() and reaches it, its
// children and their records only through run().
class SimulatorThread
{
public:
    explicit SimulatorThread(const QString& name)
    {
        thread.setObjectName(name);
        context.moveToThread(&thread);
    }
    SimulatorThread(const SimulatorThread&) = delete;
    SimulatorThread& operator=(const SimulatorThread&) = delete;
    // Call stop() first when the peer must end in its own thread.
    ~SimulatorThread() { stop(); }

    // Moves `peer` (with its children) into the thread and starts it. The
    // peer stands in for a chip or unit with a processor of its own, so its
    // thread runs at the link's priority: a machine loaded by other tests
    // must not keep it from answering within the link's time.
    void adopt(QObject* peer)
    {
        peer->moveToThread(&thread);
        LinkPriority::raiseWhenStarted(&thread);
        thread.start();
    }

    // Runs `f` in the thread, waits for it and gives back what it returns.
    // Only from another thread, while the thread runs and the application
    // object exists: without it Qt drops events posted to other threads, and
    // the call would never arrive. The call and its end
    // are handed over with std primitives (QueuedCalls, a condition), which
    // ThreadSanitizer follows, rather than Qt's blocking call, which it
    // cannot see.
    template<typename F> auto run(F f) const
    {
        using Result = decltype(f());
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        auto finish = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            ended.notify_one();
        };
        auto wait = [&] {
            std::unique_lock<std::mutex> lock(mutex);
            ended.wait(lock, [&] { return done; });
        };
        if constexpr (std::is_void_v<Result>) {
            context.post([&] {
                f();
                finish();
            });
            wait();
        } else {
            Result result {};
            context.post([&] {
                result = f();
                finish();
            });
            wait();
            return result;
        }
    }

    // Runs `last` in the thread (deleting the peer, say), then ends it.
    template<typename F> void stop(F last)
    {
        if (!thread.isRunning())
            return;
        // Once the application object is gone (a fixture ending after main)
        // nothing reaches the thread: the peer is left to its owner.
        if (QCoreApplication::instance())
            run(last);
        stop();
    }
    void stop()
    {
        thread.quit();
        thread.wait();
    }

private:
    QThread thread;
    mutable QueuedCalls context; // lives in the thread; run() queues its calls on it
};
