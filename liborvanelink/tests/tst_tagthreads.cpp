#include "app.h"
#include "appconfig.h"
#include "appdatabase.h"
#include "configfile.h"
#include "system/hostseam.h"
#include "tagdatabase.h"
#include "testenv.h"
#include "testmain.h"

#include <QDir>
#include <QEventLoop>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Tags and stores used from many threads at once, as the running system
// does: writers in several threads, readers in others, the main thread
// appending tags and cutting process images, and a receiver in another
// thread getting valueUpdated queued. Every real change is announced exactly
// once. Threads are std::threads so that ThreadSanitizer sees their joins
// (this program is meant to run under it too: label "threads").
class TestTagThreads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void tagPointersCrossThreads();
    void concurrentWritersReadersAndAppends();
};

namespace {
constexpr int Writers = 4;
constexpr int Readers = 3;
constexpr int Rounds = 400;
constexpr int PrivateWritesPerRound = 2;
constexpr int Appends = 300;
constexpr int Images = 200;
constexpr auto QueuedWait = std::chrono::seconds(30);

// All writers enter each round together, so every round's shared value is
// written by all of them at once.
class Barrier
{
public:
    explicit Barrier(int count)
        : threshold(count)
        , remaining(count)
    {
    }
    void arriveAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        const int arrivedIn = generation;
        if (--remaining == 0) {
            ++generation;
            remaining = threshold;
            released.notify_all();
            return;
        }
        released.wait(lock, [&] { return generation != arrivedIn; });
    }

private:
    std::mutex mutex;
    std::condition_variable released;
    const int threshold;
    int remaining;
    int generation = 0;
};

QByteArray littleEndian16(int value)
{
    return QByteArray(1, char(value & 0xff)) + QByteArray(1, char((value >> 8) & 0xff));
}
} // namespace

void TestTagThreads::initTestCase()
{
    QDir(TestEnv::deviceRoot() + QStringLiteral("/home")).removeRecursively();
    const QString apps = TestEnv::installFixture();
    QVERIFY(!apps.isEmpty());
    HostSeam::setProgramDirectory(apps + QStringLiteral("/controlapp"));
}

void TestTagThreads::cleanupTestCase()
{
    HostSeam::setProgramDirectory(QString());
}

// A Tag* can travel in a queued call once the store exists.
void TestTagThreads::tagPointersCrossThreads()
{
    TagDatabase store;
    QVERIFY(QMetaType::type("Tag*") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("tagDataType") != QMetaType::UnknownType);
}

void TestTagThreads::concurrentWritersReadersAndAppends()
{
    TagDatabase store;
    store.prePopulate();
    AppDatabase apps;
    apps.prePopulate();
    App* thisApp = apps.getThisApp();
    QVERIFY(thisApp);

    // Shared by all writers: one set by value, one by raw bytes.
    Tag* byValue = store.get(QStringLiteral("ru_battery"));
    Tag* byBytes = store.get(QStringLiteral("boom_angle")); // INT, 2 bytes, not an input tag
    Tag* image = store.get(QStringLiteral("state")); // written by the main thread
    QVector<Tag*> privateTags;
    for (int w = 0; w < Writers; ++w)
        privateTags << store.get(QStringLiteral("switch_0%1_id").arg(w + 1));
    QVERIFY(byValue && byBytes && image);
    QVERIFY(!privateTags.contains(nullptr));

    std::atomic<int> byValueSignals { 0 };
    std::atomic<int> byBytesSignals { 0 };
    std::atomic<int> imageSignals { 0 };
    std::atomic<int> privateSignals { 0 };
    std::atomic<int> wrongArguments { 0 };
    connect(byValue, &Tag::valueUpdated, [&](const QVariant&) { ++byValueSignals; });
    connect(byBytes, &Tag::valueUpdated, [&](const QVariant& value) {
        ++byBytesSignals;
        if (value.userType() != QMetaType::Int)
            ++wrongArguments;
    });
    connect(image, &Tag::valueUpdated, [&](const QVariant&) { ++imageSignals; });
    for (Tag* tag : privateTags)
        connect(tag, &Tag::valueUpdated, [&](const QVariant&) { ++privateSignals; });

    // A receiver with its own event loop in another thread.
    std::atomic<int> queued { 0 };
    std::mutex loopMutex;
    std::condition_variable loopReady;
    QEventLoop* receiverLoop = nullptr;
    std::thread receiverThread([&] {
        QEventLoop loop;
        QObject receiver;
        connect(byValue, &Tag::valueUpdated, &receiver, [&](const QVariant& value) {
            if (value.toInt() < 1 || value.toInt() > Rounds)
                ++wrongArguments;
            ++queued;
        });
        {
            std::lock_guard<std::mutex> lock(loopMutex);
            receiverLoop = &loop;
        }
        loopReady.notify_all();
        loop.exec();
    });
    {
        std::unique_lock<std::mutex> lock(loopMutex);
        loopReady.wait(lock, [&] { return receiverLoop != nullptr; });
    }

    std::atomic<bool> done { false };
    std::atomic<int> appended { 0 };
    std::atomic<int> inconsistencies { 0 };
    std::vector<std::thread> threads;
    Barrier barrier(Writers);
    for (int w = 0; w < Writers; ++w) {
        threads.emplace_back([&, w] {
            Tag* own = privateTags.at(w);
            for (int round = 1; round <= Rounds; ++round) {
                barrier.arriveAndWait();
                byValue->setValue(QVariant(round));
                byBytes->setValue(littleEndian16(round));
                for (int i = 0; i < PrivateWritesPerRound; ++i) {
                    const QVariant unique((w + 1) * 1000000 + round * PrivateWritesPerRound + i);
                    own->setValue(unique);
                    own->setValue(unique); // the same value again: no change
                }
            }
        });
    }
    for (int r = 0; r < Readers; ++r) {
        threads.emplace_back([&, r] {
            while (!done.load()) {
                const int size = store.size();
                Tag* last = store.at(size - 1);
                if (!last || !store.get(last->getTag()))
                    ++inconsistencies;
                const int seen = appended.load();
                if (seen > 0 && !store.get(QStringLiteral("extra_%1").arg(seen - 1)))
                    ++inconsistencies;
                const QByteArray raw = byBytes->getRawData();
                if (!raw.isEmpty() && raw.size() != 2)
                    ++inconsistencies;
                if (byValue->getValue().toInt() < 0 || image->getValue().toUInt() > 2)
                    ++inconsistencies;
                if (byBytes->getLabel() != QLatin1String("Boom angle"))
                    ++inconsistencies;
                if (r == 0) {
                    // Services read the running application's configuration.
                    AppConfig* buid = thisApp->getConfig(QStringLiteral("BUID"));
                    if (!buid || buid->getValue() != QLatin1String("12")
                        || !thisApp->getKeyFile()->keyExists(QStringLiteral("BUID")))
                        ++inconsistencies;
                }
            }
        });
    }

    // The main thread appends tags and cuts process images meanwhile.
    QByteArray processImage(18, 0);
    for (int i = 0; i < std::max(Appends, Images); ++i) {
        if (i < Appends) {
            auto* tag = new Tag(QStringLiteral("extra_%1").arg(i), &store);
            tag->setLabel(QStringLiteral("Extra"));
            tag->setDataType(TDBT_UINT);
            store.append(tag);
            ++appended;
        }
        if (i < Images) {
            processImage[0] = char(1 + i % 2); // state alternates 1, 2: a change every time
            store.processProsessData(processImage);
        }
    }

    for (int w = 0; w < Writers; ++w)
        threads.at(size_t(w)).join();
    done = true;
    for (size_t t = Writers; t < threads.size(); ++t)
        threads.at(t).join();

    const auto deadline = std::chrono::steady_clock::now() + QueuedWait;
    while (queued.load() < Rounds && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QMetaObject::invokeMethod(receiverLoop, "quit", Qt::QueuedConnection);
    receiverThread.join();

    QCOMPARE(inconsistencies.load(), 0);
    QCOMPARE(wrongArguments.load(), 0);
    QCOMPARE(byValueSignals.load(), Rounds);
    QCOMPARE(byBytesSignals.load(), Rounds);
    QCOMPARE(queued.load(), Rounds);
    QCOMPARE(privateSignals.load(), Writers * Rounds * PrivateWritesPerRound);
    QCOMPARE(imageSignals.load(), Images);
    QCOMPARE(byValue->getValue(), QVariant(Rounds));
    QCOMPARE(byBytes->getValue(), QVariant(Rounds));
    QCOMPARE(byBytes->getRawData(), littleEndian16(Rounds));
    QCOMPARE(store.get(QStringLiteral("extra_%1").arg(Appends - 1))->getLabel(),
             QStringLiteral("Extra"));
}

ORVANE_TEST_MAIN(TestTagThreads)
#include "tst_tagthreads.moc"
