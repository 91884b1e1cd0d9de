// The gate that keeps web work off some of the cores: threads beyond its
// capacity wait, a waiting thread gives up when asked to, and a thread that
// waits for something else lends its slot out meanwhile.
#include "httpworkgate.h"
#include "testmain.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
constexpr int WaitMs = 10000;

// A thread that takes a slot of the gate and holds it until told to let go;
// `pauseWhile` set: it lends the slot out while that flag is up. A standard
// thread, so that ThreadSanitizer sees it joined.
class Holder
{
public:
    Holder(HttpWorkGate* gate, std::atomic<bool>* pauseWhile)
        : m_gate(gate)
        , m_pauseWhile(pauseWhile)
    {
    }
    ~Holder()
    {
        letGo = true;
        join();
    }

    void start()
    {
        m_thread = std::thread([this] {
            qThread = QThread::currentThread();
            run();
        });
    }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    std::atomic<QThread*> qThread { nullptr };
    std::atomic<bool> letGo { false };
    std::atomic<bool> inside { false };
    std::atomic<bool> gaveUp { false };
    std::atomic<bool> paused { false };

private:
    void run()
    {
        const HttpWorkSlot slot(m_gate);
        if (!slot) {
            gaveUp = true;
            return;
        }
        inside = true;
        if (m_pauseWhile) {
            {
                const HttpWorkPause pause;
                paused = true;
                while (m_pauseWhile->load() && !letGo.load())
                    QThread::msleep(1);
            }
            paused = false;
        }
        while (!letGo.load())
            QThread::msleep(1);
        inside = false;
    }

    HttpWorkGate* m_gate;
    std::atomic<bool>* m_pauseWhile;
    std::thread m_thread;
};

// The holders of one test. All are told to let go before any is joined, so
// one still waiting for a slot gets it from the others and ends too.
class Holders
{
public:
    ~Holders()
    {
        for (const auto& holder : m_holders)
            holder->letGo = true;
        m_holders.clear();
    }
    Holder* add(HttpWorkGate* gate, std::atomic<bool>* pauseWhile = nullptr)
    {
        m_holders.push_back(std::make_unique<Holder>(gate, pauseWhile));
        return m_holders.back().get();
    }

private:
    std::vector<std::unique_ptr<Holder>> m_holders;
};

} // namespace

class TestHttpWorkGate : public QObject
{
    Q_OBJECT
private slots:
    void capacityLeavesTwoCores();
    void threadsBeyondTheCapacityWait();
    void aWaitingThreadGivesUpWhenAsked();
    void aPausedSlotIsLentOut();
    void noGateNoWait();
};

void TestHttpWorkGate::capacityLeavesTwoCores()
{
    QCOMPARE(HttpWorkGate::defaultCapacity(), qMax(1, QThread::idealThreadCount() - 2));
    QCOMPARE(HttpWorkGate().capacity(), HttpWorkGate::defaultCapacity());
    QCOMPARE(HttpWorkGate(0).capacity(), 1);
}

void TestHttpWorkGate::threadsBeyondTheCapacityWait()
{
    const auto gate = std::make_unique<HttpWorkGate>(2);
    Holders holders;
    Holder* first = holders.add(gate.get());
    Holder* second = holders.add(gate.get());
    Holder* third = holders.add(gate.get());
    first->start();
    second->start();
    QTRY_VERIFY_WITH_TIMEOUT(first->inside && second->inside, WaitMs);
    third->start();
    QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, WaitMs);
    QVERIFY(!third->inside);
    first->letGo = true;
    QTRY_VERIFY_WITH_TIMEOUT(third->inside, WaitMs);
    QCOMPARE(gate->waiting(), 0);
}

void TestHttpWorkGate::aWaitingThreadGivesUpWhenAsked()
{
    const auto gate = std::make_unique<HttpWorkGate>(1);
    Holders holders;
    Holder* first = holders.add(gate.get());
    Holder* waiter = holders.add(gate.get());
    first->start();
    QTRY_VERIFY_WITH_TIMEOUT(first->inside, WaitMs);
    waiter->start();
    QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, WaitMs);
    // It is waiting, so running: its Qt thread is there to be asked.
    waiter->qThread.load()->requestInterruption();
    waiter->join();
    QVERIFY(waiter->gaveUp);
    // The one that gave up took nothing: the slot is the next thread's as
    // soon as the holder lets go.
    first->letGo = true;
    first->join();
    Holder* next = holders.add(gate.get());
    next->start();
    QTRY_VERIFY_WITH_TIMEOUT(next->inside, WaitMs);
}

void TestHttpWorkGate::aPausedSlotIsLentOut()
{
    const auto gate = std::make_unique<HttpWorkGate>(1);
    const auto waitingElsewhere = std::make_unique<std::atomic<bool>>(true);
    Holders holders;
    Holder* pausing = holders.add(gate.get(), waitingElsewhere.get());
    pausing->start();
    QTRY_VERIFY_WITH_TIMEOUT(pausing->paused, WaitMs);
    // While it waits for something else, another thread answers.
    Holder* other = holders.add(gate.get());
    other->start();
    QTRY_VERIFY_WITH_TIMEOUT(other->inside, WaitMs);
    // Its wait over, it takes a slot again, once there is one.
    *waitingElsewhere = false;
    QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, WaitMs);
    QVERIFY(pausing->inside);
    other->letGo = true;
    QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 0, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!pausing->paused, WaitMs);
    pausing->letGo = true;
    pausing->join();
    other->join();
    // Every slot is back: one more thread gets in at once.
    Holder* last = holders.add(gate.get());
    last->start();
    QTRY_VERIFY_WITH_TIMEOUT(last->inside, WaitMs);
}

void TestHttpWorkGate::noGateNoWait()
{
    const HttpWorkSlot slot(nullptr);
    QVERIFY(bool(slot));
    // A pause in a thread without a slot does nothing.
    const HttpWorkPause pause;
}

ORVANE_TEST_MAIN(TestHttpWorkGate)
#include "tst_httpworkgate.moc"
