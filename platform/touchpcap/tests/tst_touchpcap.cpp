/*
 * Drives the library's C functions and checks results, stored state and call log through the
 * simulated controller behind them. That controller is shared by the whole process, so init()
 * resets it before each test function and data row. Most tests script the controller first, then
 * open the device and make their calls. The last two run a second thread to show what the overlap
 * detector counts and what it does not.
 */
#include "simulatedtouchcontroller.h"
#include "testmain.h"
#include "touchpcap.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <cstring>

// The stand-in touch-controller library: what its simulated controller
// accepts, refuses and records, and its detector of overlapping callers.
class TestTouchPcap : public QObject
{
    Q_OBJECT
private slots:
    // Without this, an open device, a scripted failure or a call delay would carry over into the
    // next test.
    void init() { sim().reset(); }
    void closedDeviceRefusesEverything_data();
    void closedDeviceRefusesEverything();
    void openReadsDefaults();
    void namesAreTruncatedToTheBuffer();
    void writesAreCheckedAndLogged_data();
    void writesAreCheckedAndLogged();
    void ignoredTouchStateWrite();
    void scriptedFailures();
    void detectorCountsOverlappingCallers();
    void detectorStaysQuietForSerialisedCallers();

private:
    static SimulatedTouchController& sim() { return simulatedTouchController(); }
};

void TestTouchPcap::closedDeviceRefusesEverything_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("never opened") << true;
    QTest::newRow("no controller") << false;
}

// Covers both ways to be closed: a controller that is there but was never opened, and one whose
// absence makes OpenDevice() fail.
void TestTouchPcap::closedDeviceRefusesEverything()
{
    QFETCH(bool, present);
    sim().setPresent(present);
    if (!present)
        QCOMPARE(OpenDevice(), 0);
    char name[64] = {};
    // The 7s are markers: a refused read has to leave the caller's variables as they were.
    unsigned char byte = 7;
    int word = 7;
    QCOMPARE(GetDevModelName(name), 0);
    QCOMPARE(PCAPGetTouchState(2, &byte), 0);
    QCOMPARE(PCAPSetTouchState(2, 0), 0);
    QCOMPARE(FingerGloveMode(0, &byte), 0);
    QCOMPARE(GetDevStateInfo(&word), 0);
    QCOMPARE(CloseDevice(), 0);
    QCOMPARE(byte, (unsigned char)7);
    QCOMPARE(word, 7);
    // The refused write of 0 above must not have reached the state, which is still the default 1.
    QCOMPARE(sim().touchOnOff(), (unsigned char)1);
}

void TestTouchPcap::openReadsDefaults()
{
    QVERIFY(OpenDevice() != 0);
    QVERIFY(sim().isOpen());
    QVERIFY(EX5960SoftRestart(0) != 0);
    char name[64] = {};
    QVERIFY(GetDevTypeName(name) != 0);
    QVERIFY(std::strlen(name) > 0);
    // Both start at values other than the defaults 1 and 0, so the comparisons below prove that
    // the calls wrote them.
    unsigned char on = 0, glove = 9;
    QVERIFY(PCAPGetTouchState(2, &on) != 0);
    QVERIFY(FingerGloveMode(0, &glove) != 0);
    QCOMPARE(on, (unsigned char)1);
    QCOMPARE(glove, (unsigned char)0);
    QVERIFY(CloseDevice() != 0);
    QVERIFY(!sim().isOpen());
    const std::vector<std::string> expected { "OpenDevice()",       "EX5960SoftRestart(0)",
                                              "GetDevTypeName()",   "PCAPGetTouchState(2)",
                                              "FingerGloveMode(0)", "CloseDevice()" };
    // Compares the order as well as the texts; the device is closed by now, but the log outlives
    // that.
    QVERIFY(sim().callLog() == expected);
}

void TestTouchPcap::namesAreTruncatedToTheBuffer()
{
    sim().setNames(std::string(100, 'm'), "T", "");
    QVERIFY(OpenDevice() != 0);
    char name[64];
    // Filled with 'x' so that no NUL is there by chance: a length of 63 then means that the
    // library put one at index 63.
    std::memset(name, 'x', sizeof name);
    QVERIFY(GetDevModelName(name) != 0);
    QCOMPARE(std::strlen(name), size_t(63));
    QVERIFY(GetDevVersionName(name) != 0);
    // The buffer still holds the long model name, so an empty version has to overwrite its first
    // byte with the NUL.
    QCOMPARE(name[0], '\0');
}

void TestTouchPcap::writesAreCheckedAndLogged_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("onOff");
    QTest::addColumn<int>("glove");
    QTest::addColumn<bool>("onOffAccepted");
    QTest::addColumn<bool>("gloveAccepted");
    QTest::newRow("off, finger") << 2 << 0 << 0 << true << true;
    QTest::newRow("on, water rejection off") << 2 << 1 << 2 << true << true;
    // Both refusal rows pair a bad touch write with a bad glove write. This one has a wrong item
    // with a valid state, the next a valid item with a state above 1; 3 is the first glove value
    // past the limit and 255 the largest a byte holds.
    QTest::newRow("unknown item, glove value 3") << 3 << 1 << 3 << false << false;
    QTest::newRow("on/off value 2, glove value 255") << 2 << 2 << 255 << false << false;
}

void TestTouchPcap::writesAreCheckedAndLogged()
{
    QFETCH(int, item);
    QFETCH(int, onOff);
    QFETCH(int, glove);
    QFETCH(bool, onOffAccepted);
    QFETCH(bool, gloveAccepted);
    // Both values start at 1, which is what a refused write must leave behind.
    sim().setTouchOnOff(1);
    sim().setFingerGlove(1);
    QVERIFY(OpenDevice() != 0);
    // Drops the OpenDevice() entry, so that the expected log holds just the two writes.
    sim().clearCallLog();
    QCOMPARE(PCAPSetTouchState(item, (unsigned char)onOff) != 0, onOffAccepted);
    unsigned char value = (unsigned char)glove;
    QCOMPARE(FingerGloveMode(1, &value) != 0, gloveAccepted);
    QCOMPARE(int(sim().touchOnOff()), onOffAccepted ? onOff : 1);
    QCOMPARE(int(sim().fingerGlove()), gloveAccepted ? glove : 1);
    const std::vector<std::string> expected { "PCAPSetTouchState(" + std::to_string(item) + ", "
                                                  + std::to_string(onOff) + ")",
                                              "FingerGloveMode(1, " + std::to_string(glove) + ")" };
    // The same two entries are expected in every row, as refused calls are logged with their
    // arguments too.
    QVERIFY(sim().callLog() == expected);
}

void TestTouchPcap::ignoredTouchStateWrite()
{
    sim().setIgnoreTouchStateWrites(true);
    QVERIFY(OpenDevice() != 0);
    QVERIFY(PCAPSetTouchState(2, 0) != 0);
    unsigned char on = 9;
    QVERIFY(PCAPGetTouchState(2, &on) != 0);
    // The write of 0 was acknowledged, yet the state reads back as the default 1.
    QCOMPARE(on, (unsigned char)1);
}

void TestTouchPcap::scriptedFailures()
{
    sim().setStatusWord(0x1800);
    sim().setFailing(SimulatedTouchController::Operation::StateInfo, true);
    QVERIFY(OpenDevice() != 0);
    int word = 0;
    QCOMPARE(GetDevStateInfo(&word), 0);
    sim().setFailing(SimulatedTouchController::Operation::StateInfo, false);
    QVERIFY(GetDevStateInfo(&word) != 0);
    QCOMPARE(word, 0x1800);
    // Presence is not the only thing that stops an open: here the controller is present and the
    // scripted failure alone makes the call return 0.
    sim().setFailing(SimulatedTouchController::Operation::OpenDevice, true);
    QCOMPARE(OpenDevice(), 0);
}

void TestTouchPcap::detectorCountsOverlappingCallers()
{
    constexpr int DelayUs = 50000;
    sim().setCallDelayMicroseconds(DelayUs);
    QVERIFY(OpenDevice() != 0);
    // OpenDevice() ran alone, so the count must still be 0 before the second thread starts.
    QCOMPARE(sim().overlapCount(), 0);
    QSemaphore ready;
    QScopedPointer<QThread> other(QThread::create([&ready] {
        ready.release();
        int w = 0;
        GetDevStateInfo(&w);
    }));
    other->start();
    // Waits until the other thread is running, so its start-up time does not eat into the 50 ms
    // delay.
    ready.acquire();
    // Both calls sleep inside the library for far longer than the other
    // thread needs to enter, so whichever comes second sees the first.
    int word = 0;
    GetDevStateInfo(&word);
    // The thread has to end before its QThread is deleted and while `ready`, which it refers to,
    // still exists.
    QVERIFY(other->wait(10000));
    QVERIFY(sim().overlapCount() >= 1);
}

void TestTouchPcap::detectorStaysQuietForSerialisedCallers()
{
    sim().setCallDelayMicroseconds(1000);
    QVERIFY(OpenDevice() != 0);
    QMutex lock;
    auto worker = [&lock] {
        for (int i = 0; i < 20; ++i) {
            // Held for the whole library call, sleep included, so one visit ends before the next
            // begins. Locking inside the library would not do, as the detector counts callers
            // before they reach its mutex.
            QMutexLocker locker(&lock);
            int w = 0;
            GetDevStateInfo(&w);
        }
    };
    QScopedPointer<QThread> a(QThread::create(worker));
    QScopedPointer<QThread> b(QThread::create(worker));
    a->start();
    b->start();
    QVERIFY(a->wait(10000));
    QVERIFY(b->wait(10000));
    QCOMPARE(sim().overlapCount(), 0);
    // One OpenDevice() and two threads with 20 calls each: 1 + 2 * 20 = 41.
    QCOMPARE(int(sim().callLog().size()), 41);
}

ORVANE_TEST_MAIN(TestTouchPcap)
#include "tst_touchpcap.moc"
