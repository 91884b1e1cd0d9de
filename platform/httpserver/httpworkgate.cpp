#include "httpworkgate.h"

#include <QThread>

#include <algorithm>

namespace {
// How often a thread waiting for a slot looks whether it is asked to give up.
constexpr int InterruptionCheckMs = 50;
// The slot the calling thread holds, if any.
thread_local HttpWorkSlot* heldSlot = nullptr;
} // namespace

int HttpWorkGate::defaultCapacity()
{
    return std::max(1, QThread::idealThreadCount() - 2);
}

HttpWorkGate::HttpWorkGate(int capacity)
    : m_capacity(std::max(1, capacity))
    , m_free(m_capacity)
{
}

bool HttpWorkGate::enter()
{
    if (m_free.tryAcquire())
        return true;
    ++m_waiting;
    bool entered = true;
    while (!m_free.tryAcquire(1, InterruptionCheckMs)) {
        if (QThread::currentThread()->isInterruptionRequested()) {
            entered = false;
            break;
        }
    }
    --m_waiting;
    return entered;
}

void HttpWorkGate::leave()
{
    m_free.release();
}

HttpWorkSlot::HttpWorkSlot(HttpWorkGate* gate)
    : m_gate(gate && gate->enter() ? gate : nullptr)
    , m_held(!gate || m_gate)
{
    if (m_gate)
        heldSlot = this;
}

HttpWorkSlot::~HttpWorkSlot()
{
    if (heldSlot == this)
        heldSlot = nullptr;
    if (m_gate)
        m_gate->leave();
}

HttpWorkPause::HttpWorkPause()
    : m_slot(heldSlot && heldSlot->m_gate ? heldSlot : nullptr)
{
    if (m_slot)
        m_slot->m_gate->leave();
}

HttpWorkPause::~HttpWorkPause()
{
    // Asked to give up meanwhile (the listener stops): the answer is
    // completed without a slot.
    if (m_slot && !m_slot->m_gate->enter())
        m_slot->m_gate = nullptr;
}
