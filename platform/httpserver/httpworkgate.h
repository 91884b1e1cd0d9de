#pragma once

#include <QSemaphore>

#include <atomic>

// How many of a listener's handler threads may answer requests at the same
// moment. The others wait for a slot blocked, not runnable: however many
// clients are served, the handlers never keep every core busy, and the
// unit's own threads (a machine stop passes through several of them) find a
// free core at once instead of queueing behind web work.
class HttpWorkGate
{
public:
    // All cores but two, at least one.
    static int defaultCapacity();

    explicit HttpWorkGate(int capacity = defaultCapacity());

    int capacity() const { return m_capacity; }
    // Takes a slot, waiting as long as it takes; false when the calling
    // thread is asked to give up (QThread::requestInterruption) first.
    bool enter();
    void leave();
    // Threads waiting in enter() now.
    int waiting() const { return m_waiting.load(); }

private:
    const int m_capacity;
    QSemaphore m_free;
    std::atomic<int> m_waiting { 0 };
};

// A slot held for one answer, in the thread that answers.
class HttpWorkSlot
{
public:
    // Waits for a slot of `gate`; null: no gate, nothing to wait for.
    explicit HttpWorkSlot(HttpWorkGate* gate);
    ~HttpWorkSlot();
    HttpWorkSlot(const HttpWorkSlot&) = delete;
    HttpWorkSlot& operator=(const HttpWorkSlot&) = delete;

    // False when the thread gave up waiting for the slot.
    explicit operator bool() const { return m_held; }

private:
    friend class HttpWorkPause;
    HttpWorkGate* m_gate; // null when no slot is held
    bool m_held;
};

// Gives the calling thread's slot back while it waits for something other
// than the processor (the main thread, say) and takes one again after. A
// handler waiting that way must not keep others from answering: a GET never
// waits behind a POST that waits for the main thread. Nothing in a thread
// that holds no slot.
class HttpWorkPause
{
public:
    HttpWorkPause();
    ~HttpWorkPause();
    HttpWorkPause(const HttpWorkPause&) = delete;
    HttpWorkPause& operator=(const HttpWorkPause&) = delete;

private:
    HttpWorkSlot* m_slot;
};
