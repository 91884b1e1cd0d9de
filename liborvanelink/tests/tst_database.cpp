/*
 * Tests the keyed record store: append, lookup by position and by key, clearing, and the
 * databaseUpdated signal that reports changes. Records are created on the heap with the store as
 * parent, so they are freed with it whether or not append accepts them. Two rules matter most to
 * callers: cleared records live on until their deferred deletion, and the signal is sent without
 * the lock held, so a receiver may call back into the store. One test reads from several threads
 * while the main thread appends.
 */
#include "database.h"
#include "logcapture.h"
#include "testmain.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

// Exposes the protected parts a concrete store uses.
class TestStore : public Database
{
public:
    using Database::allowDuplicates;
    using Database::clear;
    using Database::Database;
    using Database::setAllowDuplicates;
};

// Each test builds its own store or record, so the order of the tests does not matter.
class TestDatabase : public QObject
{
    Q_OBJECT
private slots:
    void appendRefusesDuplicatesByDefault();
    void appendAllowsDuplicatesWhenAsked();
    void emptyKeyIsNeverAppended_data();
    void emptyKeyIsNeverAppended();
    void positionLookup_data();
    void positionLookup();
    void keyLookupIsExact();
    void clearDeletesLaterAndSignalsOnce();
    void readersInOtherThreadsWhileAppending();
    void signalIsEmittedOutsideTheLock();
    void recordFields();
};

void TestDatabase::appendRefusesDuplicatesByDefault()
{
    LogCapture log;
    TestStore store;
    QSignalSpy updated(&store, &Database::databaseUpdated);
    auto* a1 = new Data(QStringLiteral("a"), &store);
    auto* b = new Data(QStringLiteral("b"), &store);
    auto* a2 = new Data(QStringLiteral("a"), &store);
    store.append(a1);
    store.append(b);
    store.append(a2);
    QCOMPARE(store.size(), 2);
    // The first record keeps the key; the later one does not replace it.
    QCOMPARE(store.get(QStringLiteral("a")), a1);
    // Two signals for three calls: a refused append reports no change.
    QCOMPARE(updated.count(), 2);
    QCOMPARE(log.messages(QtWarningMsg),
             QStringList { QStringLiteral("Database tag \"a\" exists, not appended") });
    QCOMPARE(a2->parent(), &store); // a refused record stays with its parent
}

void TestDatabase::appendAllowsDuplicatesWhenAsked()
{
    TestStore store;
    store.setAllowDuplicates(true);
    QVERIFY(store.allowDuplicates());
    QSignalSpy updated(&store, &Database::databaseUpdated);
    auto* a1 = new Data(QStringLiteral("a"), &store);
    store.append(a1);
    store.append(new Data(QStringLiteral("b"), &store));
    store.append(new Data(QStringLiteral("a"), &store));
    QCOMPARE(store.size(), 3);
    // With duplicates in the store, lookup by key returns the one appended first.
    QCOMPARE(store.get(QStringLiteral("a")), a1);
    QCOMPARE(updated.count(), 3);
}

void TestDatabase::emptyKeyIsNeverAppended_data()
{
    QTest::addColumn<bool>("duplicates");
    QTest::newRow("duplicates refused") << false;
    QTest::newRow("duplicates allowed") << true;
}

void TestDatabase::emptyKeyIsNeverAppended()
{
    QFETCH(bool, duplicates);
    LogCapture log;
    TestStore store;
    store.setAllowDuplicates(duplicates);
    QSignalSpy updated(&store, &Database::databaseUpdated);
    // A null string and an empty one are both refused, and neither sends the signal.
    store.append(new Data(QString(), &store));
    store.append(new Data(QStringLiteral(""), &store));
    QCOMPARE(store.size(), 0);
    QCOMPARE(updated.count(), 0);
    QCOMPARE(log.count(QStringLiteral("Database append error, empty tag")), 2);
}

void TestDatabase::positionLookup_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("found");
    QTest::newRow("first") << 3 << 0 << true;
    QTest::newRow("last") << 3 << 2 << true;
    // Valid positions run from 0 to size - 1, so 3 is the first one outside a store of 3.
    QTest::newRow("at size") << 3 << 3 << false;
    QTest::newRow("negative") << 3 << -1 << false;
    // In an empty store even position 0 is outside.
    QTest::newRow("empty store") << 0 << 0 << false;
}

void TestDatabase::positionLookup()
{
    QFETCH(int, records);
    QFETCH(int, index);
    QFETCH(bool, found);
    LogCapture log;
    TestStore store;
    // Each key is the record's own position as text, so the tag tells whether the right record
    // came back.
    for (int i = 0; i < records; ++i)
        store.append(new Data(QString::number(i), &store));
    Data* record = store.at(index);
    if (found) {
        QVERIFY(record);
        QCOMPARE(record->getTag(), QString::number(index));
        QVERIFY(log.messages().isEmpty());
    } else {
        QVERIFY(!record);
        // A position outside the range gives a null pointer and one warning with both numbers, for
        // example index = 3 and size = 3.
        QCOMPARE(
            log.messages(QtWarningMsg),
            QStringList { QStringLiteral("Database index is out of range, index = %1  size = %2")
                              .arg(index)
                              .arg(records) });
    }
}

void TestDatabase::keyLookupIsExact()
{
    LogCapture log;
    TestStore store;
    auto* record = new Data(QStringLiteral("Tag"), &store);
    store.append(record);
    QCOMPARE(store.get(QStringLiteral("Tag")), record);
    // Neither case nor spaces are evened out: a key has to match character for character.
    QVERIFY(!store.get(QStringLiteral("tag")));
    QVERIFY(!store.get(QStringLiteral(" Tag")));
    QVERIFY(!store.get(QStringLiteral("Tag ")));
    QVERIFY(!store.get(QString()));
    // A key that is not found is an ordinary result and logs nothing, unlike a position out of
    // range.
    QVERIFY(log.messages().isEmpty());
    QCOMPARE(store.getAll(), QVector<Data*> { record });
}

void TestDatabase::clearDeletesLaterAndSignalsOnce()
{
    TestStore store;
    // A QPointer turns null when its object is destroyed, which shows the moment of deletion.
    QPointer<Data> a = new Data(QStringLiteral("a"), &store);
    QPointer<Data> b = new Data(QStringLiteral("b"), &store);
    store.append(a);
    store.append(b);
    // Attached after the two appends, so it counts the signal of clear alone: one for the whole
    // store, not one per record.
    QSignalSpy updated(&store, &Database::databaseUpdated);
    store.clear();
    QCOMPARE(store.size(), 0);
    QCOMPARE(updated.count(), 1);
    QVERIFY(a && b); // still valid until the event loop runs
    // The key is gone at once, although the record itself still exists.
    QVERIFY(!store.get(QStringLiteral("a")));
    // No event loop runs in this test, so the deferred deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!a && !b);
    store.append(new Data(QStringLiteral("a"), &store)); // the key is free again
    QCOMPARE(store.size(), 1);
}

// Readers in other threads see a consistent store while the main thread
// appends (run under ThreadSanitizer too).
void TestDatabase::readersInOtherThreadsWhileAppending()
{
    constexpr int Records = 2000;
    constexpr int Readers = 4;
    TestStore store;
    std::atomic<bool> done { false };
    // The readers count errors here and leave the verdict to the main thread, as a failing
    // QCOMPARE in a lambda would merely return from it.
    std::atomic<int> inconsistencies { 0 };
    // std::thread, not QThread: its join is visible to ThreadSanitizer.
    std::vector<std::thread> threads;
    for (int r = 0; r < Readers; ++r) {
        threads.emplace_back([&] {
            while (!done.load()) {
                // The store does nothing but grow during the test, so positions below n stay valid
                // even if more records arrive before the next call.
                const int n = store.size();
                if (n > 0) {
                    Data* last = store.at(n - 1);
                    if (!last || last->getTag() != QString::number(n - 1))
                        ++inconsistencies;
                    // With n = 9 this looks up "4", which was appended before size() returned 9
                    // and so has to be found.
                    if (store.get(QString::number(n / 2)) == nullptr)
                        ++inconsistencies;
                }
                const QVector<Data*> all = store.getAll();
                // Checks every 97th record to keep a round short; with all 2000 records that makes
                // 21, from 0 to 1940.
                for (int i = 0; i < all.size(); i += 97) {
                    if (all.at(i)->getTag() != QString::number(i))
                        ++inconsistencies;
                }
            }
        });
    }
    for (int i = 0; i < Records; ++i)
        store.append(new Data(QString::number(i), &store));
    // Set after the last append, so the readers are at work during the whole filling. They are
    // joined before the store goes out of scope.
    done = true;
    for (std::thread& t : threads)
        t.join();
    QCOMPARE(inconsistencies.load(), 0);
    QCOMPARE(store.size(), Records);
}

// A receiver of databaseUpdated() may read and even append (a store that
// fills itself on its own signal would deadlock if the lock were held).
void TestDatabase::signalIsEmittedOutsideTheLock()
{
    TestStore store;
    int seen = -1;
    connect(&store, &Database::databaseUpdated, this, [&] {
        seen = store.size();
        // Keeps the recursion finite. Appending "first" sets seen to 1 and appends "second"; that
        // append sends the signal again, seen becomes 2, and the key is now found. The outer call
        // does not touch seen again, so 2 is what remains.
        if (!store.get(QStringLiteral("second")))
            store.append(new Data(QStringLiteral("second"), &store));
    });
    store.append(new Data(QStringLiteral("first"), &store));
    QCOMPARE(store.size(), 2);
    QCOMPARE(seen, 2);
}

void TestDatabase::recordFields()
{
    Data record(QStringLiteral("key"));
    QCOMPARE(record.getTag(), QStringLiteral("key"));
    // An unknown field gives a null string and not an error.
    QVERIFY(record.getField(QStringLiteral("x")).isNull());
    record.insertField(QStringLiteral("x"), QStringLiteral("1"));
    // Inserting the same field name again replaces the value.
    record.insertField(QStringLiteral("x"), QStringLiteral("2"));
    QCOMPARE(record.getField(QStringLiteral("x")), QStringLiteral("2"));
}

ORVANE_TEST_MAIN(TestDatabase)
#include "tst_database.moc"
