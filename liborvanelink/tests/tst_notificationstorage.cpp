/*
 * Checks a notification history against a real SQLite file. A test may first write rows or an
 * obstacle to disk, then constructs a storage, which opens the file and loads and prunes it, and
 * finally compares the entries in memory with what a second connection reads from the file. A
 * restart is played by destroying one storage and constructing another on the same path. The
 * directory is wiped before each test, so row ids start at 1 again, and several expectations rely
 * on that.
 */
#include "logcapture.h"
#include "metatypes.h"
#include "notificationstorage.h"
#include "testenv.h"
#include "testmain.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Qt keeps connections in a registry by name, and adding one under a name in use replaces it. A
// name of its own keeps the fixture apart from the storage's connection.
constexpr const char* FixtureConnection = "fixture";
constexpr qint64 BaseTime = 1700000000; // 2023-11-14
// Above 2147483647, the largest signed 32-bit number, so a time squeezed into 32 signed bits would
// come back wrong.
constexpr qint64 After2038 = 2208988800; // 2040-01-01
constexpr qint64 Year2100 = 4102444800;
constexpr qint64 OneDayAfterEpoch = 86400; // fewer digits than today's times

// The members stand in the order of the table's columns, and the tests fill them by position:
// text, popup, acked, id, severity, time. Reordering them would silently swap values, as most are
// integers.
struct Row
{
    QString message;
    int popup = 0;
    int acked = 0;
    int notificationId = 0;
    int severity = 0;
    qint64 datetime = 0;
};

// Spells the location out independently of the storage, so that databasePath() can be compared
// with it.
QString databaseDirectory()
{
    return TestEnv::deviceRoot() + QStringLiteral("/var/lib/orvanelinklibdata");
}

QString databaseFile()
{
    return databaseDirectory() + QStringLiteral("/notification.db");
}

// Runs `work` on a connection of the test's own to the history's file.
template<typename Work> void withFixtureDatabase(Work work)
{
    {
        // The handle lives in an inner block because removeDatabase() must run after the last copy
        // is gone; otherwise Qt warns that the connection is still in use. Queries made by `work`
        // are local to it and end earlier still.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                    QLatin1String(FixtureConnection));
        db.setDatabaseName(databaseFile());
        // QVERIFY returns from the function it stands in, which must therefore be void. That is
        // why `work` hands results back through captured variables and not as a return value.
        QVERIFY(db.open());
        work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(FixtureConnection));
}

// A history file as an earlier run of the program leaves it.
void writeDatabase(const QList<Row>& rows)
{
    QVERIFY(QDir().mkpath(databaseDirectory()));
    withFixtureDatabase([&rows](QSqlDatabase& db) {
        QSqlQuery query(db);
        // The datetime column is TEXT although 64-bit integers are bound to it. SQLite converts
        // them to text on storing, so comparing the bare column compares characters and not
        // numbers.
        QVERIFY(query.exec(QStringLiteral(
            "CREATE TABLE notifications (message TEXT, popup INTEGER, acked INTEGER, "
            "notificationid INTEGER, severity INTEGER, datetime TEXT)")));
        for (const Row& row : rows) {
            // The values are bound by position, so the addBindValue() calls must keep the column
            // order. Rows get the row ids 1, 2, 3 and so on in the order of the list.
            query.prepare(QStringLiteral("INSERT INTO notifications VALUES (?, ?, ?, ?, ?, ?)"));
            query.addBindValue(row.message);
            query.addBindValue(row.popup);
            query.addBindValue(row.acked);
            query.addBindValue(row.notificationId);
            query.addBindValue(row.severity);
            query.addBindValue(row.datetime);
            QVERIFY(query.exec());
        }
    });
}

// rowid -> message of every row in the file.
QMap<qint64, QString> rowsInDatabase()
{
    // QMap sorts by key, so keys() and firstKey() give row ids in ascending order whatever order
    // the query returns.
    QMap<qint64, QString> rows;
    withFixtureDatabase([&rows](QSqlDatabase& db) {
        QSqlQuery query(db);
        // Several tests call this while a storage still has the file open. It then sees what that
        // storage has committed, not what it merely holds in memory.
        QVERIFY(query.exec(QStringLiteral("SELECT rowid, message FROM notifications")));
        while (query.next())
            rows.insert(query.value(0).toLongLong(), query.value(1).toString());
    });
    return rows;
}

// An index past the end yields a null pointer: value() falls back to a default and qobject_cast
// passes null through.
NotificationStorageElement* entryAt(NotificationStorage& storage, int index)
{
    return qobject_cast<NotificationStorageElement*>(storage.getNotificationsQML().value(index));
}

// Keeps the order of the list, which is newest first: inserting A and then B gives "B", "A".
QStringList messages(NotificationStorage& storage)
{
    QStringList result;
    for (QObject* object : storage.getNotificationsQML())
        result.append(qobject_cast<NotificationStorageElement*>(object)->getMessage());
    return result;
}

} // namespace

// The notification history on a real SQLite file under the test's device root.
class TestNotificationStorage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void freshUnitCreatesDirectoryTableAndFirstRow();
    void hundredRowsArePrunedTo79AndTheSame79LoadAfterARestart();
    void timesAreOrderedAndKeptAs64BitSeconds_data();
    void timesAreOrderedAndKeptAs64BitSeconds();
    void restartPreservesWhatWasInserted();
    void textIsStoredVerbatim_data();
    void textIsStoredVerbatim();
    void removeTakesTheNewestMatchAndItsRow();
    void removeOfAnUnknownReferenceChangesNothing();
    void resetSlotRemoves();
    void markAsAckedMarksTheNewestMatchInMemoryOnly();
    void markAsAckedTellsTheEntrysReadersOnce();
    void loadedEntriesBelongToTheStorage();
    void unusableDatabaseKeepsTheHistoryInMemory_data();
    void unusableDatabaseKeepsTheHistoryInMemory();
    void noDeviceRootKeepsTheHistoryInMemory();
    void listIsSafeToReadFromAnotherThread();
};

void TestNotificationStorage::initTestCase()
{
    registerOrvaneMetaTypes();
}

void TestNotificationStorage::init()
{
    // QTest runs this before each test and also before each data row, so rows of one table do not
    // see each other's file.
    QDir(TestEnv::deviceRoot() + QStringLiteral("/var")).removeRecursively();
    // Covers the case where the path is a plain file, which the directory removal above does not
    // handle.
    QFile::remove(TestEnv::deviceRoot() + QStringLiteral("/var"));
}

void TestNotificationStorage::freshUnitCreatesDirectoryTableAndFirstRow()
{
    // Has to exist before the storage, whose constructor already writes the messages checked here.
    LogCapture log;
    NotificationStorage storage;
    QVERIFY(QFileInfo(databaseDirectory()).isDir());
    QVERIFY(log.contains(QStringLiteral("Created notification database directory:")));
    QCOMPARE(storage.databasePath(), databaseFile());
    QCOMPARE(storage.getCount(), 0u);
    QVERIFY(rowsInDatabase().isEmpty()); // the table exists

    QSignalSpy counts(&storage, &NotificationStorage::countChanged);
    QSignalSpy added(&storage, &NotificationStorage::newNotification);
    storage.insert(QStringLiteral("Stop active"), NTFY_ID_STOP_ACTIVE, true, 7,
                   OrvaneLinkDefines::ALARM);

    QCOMPARE(added.count(), 1);
    auto* entry = added.at(0).at(0).value<NotificationStorageElement*>();
    // The signal must carry the very object that the list holds, not a copy of it.
    QCOMPARE(entry, entryAt(storage, 0));
    QCOMPARE(entry->getDbRowId(), 1u);
    QCOMPARE(entry->getReference(), 7);
    QCOMPARE(entry->getId(), NTFY_ID_STOP_ACTIVE);
    QVERIFY(entry->getPopup());
    QVERIFY(!entry->getAcked());
    QCOMPARE(entry->getSeverity(), OrvaneLinkDefines::ALARM);
    // The entry takes the current time by itself; a minute of slack allows for a slow machine.
    QVERIFY(qAbs(entry->getDateTime().secsTo(QDateTime::currentDateTime())) < 60);
    QCOMPARE(counts.count(), 1);
    QCOMPARE(counts.at(0).at(0).toUInt(), 1u);
    // Read by property name as well, the way QML reaches the count.
    QCOMPARE(storage.property("count").toUInt(), 1u);
    QCOMPARE(rowsInDatabase(), (QMap<qint64, QString> { { 1, QStringLiteral("Stop active") } }));
}

void TestNotificationStorage::hundredRowsArePrunedTo79AndTheSame79LoadAfterARestart()
{
    QList<Row> rows;
    // Each row is a minute newer than the one before, and popup, id and severity cycle with
    // different periods (2, 20 and 3), so entries loaded in the wrong order or with swapped
    // columns are noticed.
    for (int i = 0; i < 100; ++i)
        rows.append(
            { QStringLiteral("row %1").arg(i), i % 2, 0, i % 20, i % 3, BaseTime + i * 60 });
    writeDatabase(rows);

    QStringList expected;
    // Newest first, from 99 down to 21, which is 79 entries.
    for (int i = 99; i >= 21; --i)
        expected.append(QStringLiteral("row %1").arg(i));

    // The first run has to cut 100 rows to 79. The second starts with those 79 and must leave them
    // as they are.
    for (int run = 0; run < 2; ++run) {
        NotificationStorage storage;
        QCOMPARE(storage.getCount(), 79u);
        QCOMPARE(messages(storage), expected);
        for (int index = 0; index < 79; ++index) {
            // Index 0 is row 99 and index 78 is row 21.
            const int i = 99 - index;
            NotificationStorageElement* entry = entryAt(storage, index);
            QCOMPARE(entry->getDateTime(), QDateTime::fromSecsSinceEpoch(BaseTime + i * 60));
            QCOMPARE(entry->getPopup(), i % 2 == 1);
            QCOMPARE(int(entry->getId()), i % 20);
            QCOMPARE(int(entry->getSeverity()), i % 3);
            // The table has no column for the reference, so a loaded entry has -1. Its row id is
            // not taken over either and reads 0.
            QCOMPARE(entry->getReference(), -1);
            QCOMPARE(entry->getDbRowId(), 0u);
        }
        const QMap<qint64, QString> left = rowsInDatabase();
        QCOMPARE(left.size(), 79);
        // Row ids start at 1, so row i has id i + 1, and the oldest row kept, 21, has id 22.
        QCOMPARE(left.firstKey(), qint64(22)); // rows 1..21 (row 0..20) went
    }
}

void TestNotificationStorage::timesAreOrderedAndKeptAs64BitSeconds_data()
{
    QTest::addColumn<qint64>("older");
    QTest::addColumn<qint64>("newer");
    QTest::newRow("2023 then 2040") << BaseTime << After2038;
    QTest::newRow("2040 then 2100") << After2038 << Year2100;
    // Tells numeric order from text order: as text "86400" sorts after "1700000000", because 8 is
    // greater than 1, and the wrong row would be pruned.
    QTest::newRow("1970 then 2023 (fewer digits)") << OneDayAfterEpoch << BaseTime;
}

void TestNotificationStorage::timesAreOrderedAndKeptAs64BitSeconds()
{
    QFETCH(qint64, older);
    QFETCH(qint64, newer);
    // 80 rows: the older time is the one row that must be pruned.
    QList<Row> rows { { QStringLiteral("oldest"), 0, 0, 1, 0, older } };
    // The 79 rows to keep get the times newer to newer + 78, so the first and last entries of the
    // list can be checked exactly.
    for (int i = 0; i < 79; ++i)
        rows.append({ QStringLiteral("kept %1").arg(i), 0, 0, 1, 0, newer + i });
    writeDatabase(rows);

    {
        NotificationStorage storage;
        QCOMPARE(storage.getCount(), 79u);
        QCOMPARE(entryAt(storage, 0)->getDateTime().toSecsSinceEpoch(), newer + 78);
        QCOMPARE(entryAt(storage, 78)->getDateTime().toSecsSinceEpoch(), newer);
        QVERIFY(!messages(storage).contains(QStringLiteral("oldest")));
    }
    // Read from the file after the storage is gone: the old row must have left the table, not just
    // the list.
    QVERIFY(!rowsInDatabase().values().contains(QStringLiteral("oldest")));
    QCOMPARE(rowsInDatabase().size(), 79);
}

void TestNotificationStorage::restartPreservesWhatWasInserted()
{
    const QDateTime before = QDateTime::currentDateTime();
    {
        // The inner block destroys this storage before the next one opens the same file, as a
        // restart would.
        NotificationStorage storage;
        storage.insert(QStringLiteral("first"), NTFY_ID_RU_DROP_DETECTED, false, 1,
                       OrvaneLinkDefines::WARNING);
        storage.insert(QStringLiteral("second"), NOTIFICATION_ID_T(65535), true, 2,
                       OrvaneLinkDefines::ALARM);
        storage.insert(QStringLiteral("third"), NTFY_ID_GENERIC, false, -1,
                       OrvaneLinkDefines::INFO);
        storage.markAsAcked(2);
    }
    NotificationStorage storage;
    QCOMPARE(storage.getCount(), 3u);
    // The three inserts can fall within one second, and times are stored in whole seconds. The
    // order after loading must therefore hold even when the times are equal.
    QCOMPARE(messages(storage), QStringList({ "third", "second", "first" }));

    NotificationStorageElement* second = entryAt(storage, 1);
    QCOMPARE(second->getId(), NOTIFICATION_ID_T(65535));
    QVERIFY(second->getPopup());
    QVERIFY(!second->getAcked()); // acknowledgements live in memory only
    QCOMPARE(second->getSeverity(), OrvaneLinkDefines::ALARM);
    // Reference 2 was given on insert but is not stored, so it cannot be matched after a restart.
    QCOMPARE(second->getReference(), -1);
    QCOMPARE(second->getDbRowId(), 0u);
    NotificationStorageElement* first = entryAt(storage, 2);
    QCOMPARE(first->getId(), NTFY_ID_RU_DROP_DETECTED);
    QVERIFY(!first->getPopup());
    QCOMPARE(first->getSeverity(), OrvaneLinkDefines::WARNING);
    for (int i = 0; i < 3; ++i) {
        const QDateTime stored = entryAt(storage, i)->getDateTime();
        // Compared in whole seconds, since the stored time has lost its milliseconds: an insert at
        // 10.9 s comes back as 10 s and would otherwise seem to precede a `before` of 10.5 s.
        QVERIFY(stored.toSecsSinceEpoch() >= before.toSecsSinceEpoch());
        QVERIFY(stored.secsTo(QDateTime::currentDateTime()) < 60);
    }
}

void TestNotificationStorage::textIsStoredVerbatim_data()
{
    QTest::addColumn<QString>("text");
    // Would end the string and drop the table if the text were pasted into the statement instead
    // of being bound.
    QTest::newRow("statement splice") << QStringLiteral("x'); DROP TABLE notifications; --");
    QTest::newRow("quotes of both kinds") << QStringLiteral("it's \"stopped\" ''");
    // Holds placeholder forms of SQL and of Qt's and C's formatting, none of which may be replaced
    // on the way to the file.
    QTest::newRow("placeholders") << QStringLiteral("? :message @p $1 %1 %s");
    QTest::newRow("backslashes and control characters")
        << QStringLiteral("a\\b\\\\c\n\t\r\x01 end");
    // The literal is split because a hex escape takes as many hex digits as follow: without the
    // break, the "d" of "dstopp" would be read as part of \xB8. The text mixes characters of two,
    // three and four UTF-8 bytes.
    QTest::newRow("non-ASCII") << QString::fromUtf8("N\xC3\xB8"
                                                    "dstopp \xE2\x9A\xA0 \xF0\x9F\x9B\x91");
    QTest::newRow("empty") << QString();
    QTest::newRow("long") << QString(10000, QLatin1Char('z'));
}

void TestNotificationStorage::textIsStoredVerbatim()
{
    QFETCH(QString, text);
    {
        NotificationStorage storage;
        storage.insert(QStringLiteral("before"), NTFY_ID_GENERIC, false, 1,
                       OrvaneLinkDefines::INFO);
        storage.insert(text, NTFY_ID_GENERIC, false, 2, OrvaneLinkDefines::INFO);
        // The row inserted second has row id 2, which is the key used for the lookup in the file
        // below.
        QCOMPARE(entryAt(storage, 0)->getDbRowId(), 2u);
    }
    const QMap<qint64, QString> rows = rowsInDatabase();
    // Two rows show that the table survived the text and that the earlier row is still there.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.value(2), text);
    NotificationStorage storage;
    QCOMPARE(messages(storage), QStringList({ text, QStringLiteral("before") }));
}

void TestNotificationStorage::removeTakesTheNewestMatchAndItsRow()
{
    NotificationStorage storage;
    storage.insert(QStringLiteral("A"), NTFY_ID_GENERIC, false, 5, OrvaneLinkDefines::INFO);
    storage.insert(QStringLiteral("B"), NTFY_ID_GENERIC, true, 5, OrvaneLinkDefines::INFO);
    storage.insert(QStringLiteral("C"), NTFY_ID_GENERIC, false, 6, OrvaneLinkDefines::INFO);
    // The list is C, B, A, so index 1 is B. QPointer turns null when its object is deleted, which
    // makes the later check possible.
    QPointer<NotificationStorageElement> b = entryAt(storage, 1);
    QCOMPARE(b->getDbRowId(), 2u);

    QSignalSpy counts(&storage, &NotificationStorage::countChanged);
    LogCapture log;
    // A and B share reference 5. B is newer and goes first, and A stays in both the list and the
    // file.
    storage.remove(5);
    QCOMPARE(messages(storage), QStringList({ "C", "A" }));
    QCOMPARE(counts.count(), 1);
    QCOMPARE(counts.at(0).at(0).toUInt(), 2u);
    // A reader that fetched the list earlier may still hold the pointer;
    // listIsSafeToReadFromAnotherThread() depends on this.
    QVERIFY(!b.isNull()); // taken out of the list, not deleted
    QCOMPARE(rowsInDatabase().keys(), QList<qint64>({ 1, 3 }));
    QVERIFY(log.contains(QStringLiteral("DELETE FROM notifications WHERE rowid = ?")));

    storage.remove(5);
    QCOMPARE(messages(storage), QStringList({ "C" }));
    QCOMPARE(rowsInDatabase().keys(), QList<qint64>({ 3 }));
    // No entry has reference 5 any more, so this call must leave C and its row 3 alone.
    storage.remove(5);
    QCOMPARE(messages(storage), QStringList({ "C" }));
    QCOMPARE(rowsInDatabase().keys(), QList<qint64>({ 3 }));
    QCOMPARE(storage.getCount(), 1u);
}

void TestNotificationStorage::removeOfAnUnknownReferenceChangesNothing()
{
    // After loading, this entry has reference -1, so the storage holds one loaded and one new
    // entry, and neither matches 4.
    writeDatabase({ { QStringLiteral("old"), 0, 0, 1, 0, BaseTime } });
    NotificationStorage storage;
    storage.insert(QStringLiteral("new"), NTFY_ID_GENERIC, false, 3, OrvaneLinkDefines::INFO);
    QSignalSpy counts(&storage, &NotificationStorage::countChanged);
    storage.remove(4);
    QCOMPARE(messages(storage), QStringList({ "new", "old" }));
    // countChanged stays silent when the count did not change.
    QCOMPARE(counts.count(), 0);
    QCOMPARE(rowsInDatabase().size(), 2);
}

void TestNotificationStorage::resetSlotRemoves()
{
    NotificationStorage storage;
    storage.insert(QStringLiteral("A"), NTFY_ID_GENERIC, false, 4660, OrvaneLinkDefines::INFO);
    LogCapture log;
    storage.notificationResetSlot(4660);
    QCOMPARE(storage.getCount(), 0u);
    QVERIFY(rowsInDatabase().isEmpty());
    QVERIFY(log.contains(QStringLiteral("NotificationStorage::notificationResetSlot(  4660  )")));
}

void TestNotificationStorage::markAsAckedMarksTheNewestMatchInMemoryOnly()
{
    NotificationStorage storage;
    storage.insert(QStringLiteral("older"), NTFY_ID_GENERIC, false, 9, OrvaneLinkDefines::INFO);
    storage.insert(QStringLiteral("newer"), NTFY_ID_GENERIC, false, 9, OrvaneLinkDefines::INFO);
    // Both entries have reference 9. The newer one is at index 0 and is the one marked.
    storage.markAsAcked(9);
    QVERIFY(entryAt(storage, 0)->getAcked());
    QVERIFY(!entryAt(storage, 1)->getAcked());
    storage.markAsAcked(10); // nobody has it
    withFixtureDatabase([](QSqlDatabase& db) {
        QSqlQuery query(db);
        // Counts marked rows in the file while the storage is still open; zero shows that the mark
        // was not written.
        QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM notifications WHERE acked != 0")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 0);
    });
}

// A notification centre's row binds to `acked`: it hears the change at once,
// may read the list while it does, and hears nothing when nothing changed.
void TestNotificationStorage::markAsAckedTellsTheEntrysReadersOnce()
{
    NotificationStorage storage;
    storage.insert(QStringLiteral("Pump 2 low"), NTFY_ID_GENERIC, false, 5,
                   OrvaneLinkDefines::WARNING);
    NotificationStorageElement* entry = entryAt(storage, 0);
    int listedWhenTold = -1;
    // The slot runs inside markAsAcked(), in the same thread. If the signal were sent while a
    // non-recursive lock on the list was held, reading the list here would hang.
    QObject::connect(entry, &NotificationStorageElement::ackedChanged,
                     [&] { listedWhenTold = storage.getNotificationsQML().size(); });
    QSignalSpy told(entry, &NotificationStorageElement::ackedChanged);
    storage.markAsAcked(5);
    QCOMPARE(told.count(), 1);
    QCOMPARE(listedWhenTold, 1);
    QVERIFY(entry->getAcked());
    // The entry is already marked, so neither a repeated call on the storage nor a direct
    // setAcked(true) may send the signal again.
    storage.markAsAcked(5);
    entry->setAcked(true);
    QCOMPARE(told.count(), 1);
}

void TestNotificationStorage::loadedEntriesBelongToTheStorage()
{
    // Gives the list one entry from the file and one from insert(), since the two are created on
    // different paths and both must have the storage as parent. The parent decides who deletes
    // them, and it keeps the QML engine from claiming them.
    writeDatabase({ { QStringLiteral("old"), 0, 0, 1, 0, BaseTime } });
    NotificationStorage storage;
    storage.insert(QStringLiteral("new"), NTFY_ID_GENERIC, false, 3, OrvaneLinkDefines::INFO);
    for (QObject* entry : storage.getNotificationsQML())
        QCOMPARE(entry->parent(), &storage);
    // Null although the list holds two entries; readers get them through getNotificationsQML().
    QCOMPARE(storage.getNotifications(), nullptr);
}

void TestNotificationStorage::unusableDatabaseKeepsTheHistoryInMemory_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("warning");
    QTest::newRow("a file where the directories should be")
        << QStringLiteral("/var/lib") << QByteArray("not a directory")
        << QStringLiteral("Failed to create notification database directory: ");
    // Writing a file "x" below it turns notification.db into a directory, which SQLite cannot open
    // as a database.
    QTest::newRow("a directory where the database should be")
        << QStringLiteral("/var/lib/orvanelinklibdata/notification.db/x") << QByteArray()
        << QStringLiteral("Failed to open notification database at: ");
    // SQLite does not look at the content when opening, so the open succeeds and the first
    // statement fails. That is why this row expects a different warning from the one before.
    QTest::newRow("a database file that is not SQLite")
        << QStringLiteral("/var/lib/orvanelinklibdata/notification.db") << QByteArray(4096, '\x5A')
        << QStringLiteral("NotificationStorage: cannot");
}

void TestNotificationStorage::unusableDatabaseKeepsTheHistoryInMemory()
{
    QFETCH(QString, obstacle);
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    // The obstacle has to be in place before the storage is constructed, as the constructor is
    // what opens the file.
    QVERIFY(TestEnv::writeFile(TestEnv::deviceRoot() + obstacle, content));

    LogCapture log;
    NotificationStorage storage;
    QVERIFY2(log.contains(warning), qPrintable(log.messages().join('\n')));
    QCOMPARE(storage.getCount(), 0u);

    QSignalSpy added(&storage, &NotificationStorage::newNotification);
    storage.insert(QStringLiteral("A"), NTFY_ID_GENERIC, true, 1, OrvaneLinkDefines::ALARM);
    storage.insert(QStringLiteral("B"), NTFY_ID_GENERIC, false, 2, OrvaneLinkDefines::INFO);
    QCOMPARE(added.count(), 2);
    QCOMPARE(messages(storage), QStringList({ "B", "A" }));
    // Without a database there is no row, and the row id stays 0.
    QCOMPARE(entryAt(storage, 0)->getDbRowId(), 0u);
    storage.markAsAcked(1);
    QVERIFY(entryAt(storage, 1)->getAcked());
    storage.remove(2);
    QCOMPARE(messages(storage), QStringList({ "A" }));
    QCOMPARE(storage.getCount(), 1u);
    // Whatever was in the way must still have its content: the storage may not overwrite or
    // replace it.
    QCOMPARE(TestEnv::readFile(TestEnv::deviceRoot() + obstacle), content);
}

void TestNotificationStorage::noDeviceRootKeepsTheHistoryInMemory()
{
    // Kept so that it can be put back below; later tests need it to find their directory.
    const QByteArray root = qgetenv("ORVANE_DEVICE_ROOT");
    qunsetenv("ORVANE_DEVICE_ROOT");
    {
        // The block ends the storage's life while the variable is still unset, so its destructor
        // also runs without a device root.
        LogCapture log;
        NotificationStorage storage;
        QVERIFY(storage.databasePath().isEmpty());
        QVERIFY(log.contains(QStringLiteral("Failed to create notification database directory: ")));
        // The list has to work even though there is no path at all to a database.
        storage.insert(QStringLiteral("A"), NTFY_ID_GENERIC, false, 1, OrvaneLinkDefines::INFO);
        QCOMPARE(storage.getCount(), 1u);
        QVERIFY(log.contains(QStringLiteral("Failed to open notification database at: ")));
    }
    qputenv("ORVANE_DEVICE_ROOT", root);
    // Checked after the root is restored, since the path is built from it: nothing may have been
    // created there in the meantime.
    QVERIFY(!QFileInfo::exists(databaseDirectory()));
}

void TestNotificationStorage::listIsSafeToReadFromAnotherThread()
{
    // Far more than the 79 entries kept on loading, so the final count also shows that inserting
    // does not prune.
    constexpr int Inserts = 300;
    NotificationStorage storage;
    std::atomic<bool> done { false };
    std::atomic<int> longestSeen { 0 };
    std::thread reader([&] {
        while (!done.load()) {
            const QList<QObject*> list = storage.getNotificationsQML();
            // The main thread may remove an entry between fetching the list and reading it here.
            // The pointer stays usable because remove() takes entries out of the list without
            // deleting them.
            for (QObject* object : list) {
                auto* entry = static_cast<NotificationStorageElement*>(object);
                if (entry->getMessage().isEmpty() || entry->getReference() < 0)
                    longestSeen.store(-1000000);
                // The results are dropped on purpose; the calls are there to overlap with the
                // inserts and marks of the main thread.
                entry->getDbRowId();
                entry->getAcked();
                entry->getDateTime();
            }
            if (list.size() > longestSeen.load())
                longestSeen.store(list.size());
            storage.getCount();
        }
    });
    for (int i = 0; i < Inserts; ++i) {
        storage.insert(QStringLiteral("n%1").arg(i), NTFY_ID_GENERIC, false, i,
                       OrvaneLinkDefines::INFO);
        // Marks and removals are spread among the inserts at different steps, so the reader meets
        // a list that grows, shrinks and changes its entries.
        if (i % 3 == 0)
            storage.markAsAcked(i);
        if (i % 5 == 0)
            storage.remove(i);
    }
    done.store(true);
    // Must come before the storage goes out of scope, because the reader uses it by reference.
    reader.join();
    QVERIFY(longestSeen.load() >= 0);
    // One insert in five is removed again, i = 0, 5, ... 295, which is 60 of 300, leaving 240.
    QCOMPARE(storage.getCount(), quint32(Inserts - Inserts / 5));
}

ORVANE_TEST_MAIN(TestNotificationStorage)
#include "tst_notificationstorage.moc"
