#include "logcapture.h"
#include "periodicdatabody.h"
#include "periodicdatahandler.h"
#include "system/hostseam.h"
#include "tagdatabase.h"
#include "testenv.h"
#include "testmain.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The base unit's periodic data: the EG table and the EC table, reassembled
// from its blocks, cut into the output tags by start byte and byte size, and
// whether tables keep arriving.
class TestPeriodicDataHandler : public QObject
{
    Q_OBJECT
private slots:
    // First: the warning it checks is written once per process.
    void shortTableWarningIsWrittenOncePerProcess();

    void bodyParser_data();
    void bodyParser();
    void egTable_data();
    void egTable();
    void ecTable_data();
    void ecTable();
    void droppedBodies_data();
    void droppedBodies();
    void interleavedTablesKeepApart();
    void tagsAppendedLaterAreWritten();
    void fixtureTablesGiveExactValues();
    void dataGoStaleAndFreshAgain();
};

Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {
// The value an output tag holds until a table writes it.
constexpr int Untouched = -1;
constexpr int WaitMs = 10000; // generous bound for the 2000 ms freshness timer

const QString ShortTableWarning
    = QStringLiteral("Not recieveing all periodic data that are specified, got");

// A store with a few output tags of each table and two tags of other links
// at start byte 0, all holding Untouched.
//   EG: eg_word @0, eg_at8 @8, eg_at9 @9          (UINT, 2 bytes)
//   EC: ec_head @0, ec_mid @250, ec_tail @498      (UINT, 2 bytes)
struct OutputTags
{
    OutputTags()
    {
        add(QStringLiteral("eg_word"), Tag::EGOT, 0);
        add(QStringLiteral("eg_at8"), Tag::EGOT, 8);
        add(QStringLiteral("ec_head"), Tag::ECOT, 0);
        add(QStringLiteral("eg_at9"), Tag::EGOT, 9);
        add(QStringLiteral("input_word"), Tag::RIIT, 0);
        add(QStringLiteral("ec_mid"), Tag::ECOT, 250);
        add(QStringLiteral("plain_word"), Tag::NOLK, 0);
        add(QStringLiteral("ec_tail"), Tag::ECOT, 498);
    }

    Tag* add(const QString& name, Tag::HostLinkType link, quint16 startByte)
    {
        auto* tag = new Tag(name, &store);
        tag->setStartByte(startByte);
        tag->setByteSize(2);
        tag->setDataType(TDBT_UINT);
        tag->setHostLink(link);
        tag->setValue(QVariant(Untouched));
        store.append(tag);
        return tag;
    }

    int value(const QString& name) const { return store.get(name)->getValue().toInt(); }

    TagDatabase store;
};

QByteArray egBody(const QByteArray& table)
{
    return QByteArray(1, char(PERIODIC_DATA_FROM_EG)) + table;
}

// Body of EC block `block` of `table`: 200 table bytes a block. `tableSize`
// overrides the size field, `data` the block's bytes.
QByteArray ecBody(const QByteArray& table, int block, int tableSize = -1,
                  const QByteArray* data = nullptr)
{
    const int size = tableSize < 0 ? table.size() : tableSize;
    QByteArray body(1, char(PERIODIC_DATA_FROM_EC));
    body.append(char(size & 0xFF));
    body.append(char(size >> 8));
    body.append(char(block));
    body.append(char(0xEE)); // reserved
    body.append(
        data ? *data
             : table.mid(block * PeriodicDataBody::EcBlockBytes, PeriodicDataBody::EcBlockBytes));
    return body;
}

// Bytes 0x10, 0x11, ... (wrapping).
QByteArray counting(int size, int first = 0x10)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((first + i) & 0xFF));
    return bytes;
}

// A 500-byte EC table (blocks 0, 1, 2) of zeros with generation `gen`'s
// marks at the three EC tags: gen*0x100 + 1, + 2, + 3.
QByteArray markedEcTable(int gen)
{
    QByteArray table(500, 0);
    for (int mark = 1; mark <= 3; ++mark) {
        const int offset = (mark == 1) ? 0 : (mark == 2) ? 250 : 498;
        table[offset] = char(mark);
        table[offset + 1] = char(gen);
    }
    return table;
}
} // namespace

void TestPeriodicDataHandler::shortTableWarningIsWrittenOncePerProcess()
{
    LogCapture log;
    OutputTags tags;
    PeriodicDataHandler handler(nullptr, &tags.store);
    // Ten table bytes: eg_at8 takes the last two, eg_at9 would end at 11.
    handler.recvPeriodicData(egBody(counting(10)));
    QCOMPARE(tags.value(QStringLiteral("eg_at8")), 0x1918);
    QCOMPARE(tags.value(QStringLiteral("eg_at9")), Untouched);
    QCOMPARE(log.messages(QtWarningMsg),
             QStringList { ShortTableWarning + QStringLiteral(" 10 of 11 ...") });

    handler.recvPeriodicData(egBody(counting(3)));
    handler.recvPeriodicData(ecBody(markedEcTable(0xA), 0, 100));
    PeriodicDataHandler second(nullptr, &tags.store);
    second.recvPeriodicData(egBody(QByteArray()));
    QCOMPARE(log.count(ShortTableWarning), 1);
    QCOMPARE(tags.value(QStringLiteral("eg_word")), 0x1110);
    QCOMPARE(tags.value(QStringLiteral("ec_head")), 0x0A01);
}

void TestPeriodicDataHandler::bodyParser_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("tableSize");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("lastBlock");

    using K = PeriodicDataBody::Kind;
    QTest::newRow("empty") << QByteArray() << int(K::Empty) << QByteArray() << 0 << 0 << 0;
    QTest::newRow("EG origin only")
        << QByteArray::fromHex("00") << int(K::EgTable) << QByteArray() << 0 << 0 << 0;
    QTest::newRow("EG table") << QByteArray::fromHex("00a1b2c3") << int(K::EgTable)
                              << QByteArray::fromHex("a1b2c3") << 0 << 0 << 0;
    QTest::newRow("EC size 350 block 0") << QByteArray::fromHex("015e0100ee0102") << int(K::EcBlock)
                                         << QByteArray::fromHex("0102") << 350 << 0 << 1;
    QTest::newRow("EC size 350 block 1 no data")
        << QByteArray::fromHex("015e0101ee") << int(K::EcBlock) << QByteArray() << 350 << 1 << 1;
    QTest::newRow("EC without reserved byte")
        << QByteArray::fromHex("01c80005") << int(K::EcBlock) << QByteArray() << 200 << 5 << 0;
    QTest::newRow("EC size 0") << QByteArray::fromHex("01000000ee") << int(K::EcBlock)
                               << QByteArray() << 0 << 0 << 0;
    QTest::newRow("EC size 201") << QByteArray::fromHex("01c90000ee") << int(K::EcBlock)
                                 << QByteArray() << 201 << 0 << 1;
    QTest::newRow("EC size 65535 block 255") << QByteArray::fromHex("01ffffffee") << int(K::EcBlock)
                                             << QByteArray() << 65535 << 255 << 327;
    QTest::newRow("EC origin only")
        << QByteArray::fromHex("01") << int(K::ShortEcHeader) << QByteArray() << 0 << 0 << 0;
    QTest::newRow("EC size without block")
        << QByteArray::fromHex("015e01") << int(K::ShortEcHeader) << QByteArray() << 0 << 0 << 0;
    QTest::newRow("origin 2") << QByteArray::fromHex("020000") << int(K::UnknownOrigin)
                              << QByteArray() << 0 << 0 << 0;
    QTest::newRow("origin 255") << QByteArray::fromHex("ff") << int(K::UnknownOrigin)
                                << QByteArray() << 0 << 0 << 0;
}

void TestPeriodicDataHandler::bodyParser()
{
    QFETCH(QByteArray, body);
    QFETCH(int, kind);
    QFETCH(QByteArray, data);
    QFETCH(int, tableSize);
    QFETCH(int, block);
    QFETCH(int, lastBlock);

    const PeriodicDataBody parsed = PeriodicDataBody::parse(body);
    QCOMPARE(int(parsed.kind), kind);
    QCOMPARE(parsed.data, data);
    QCOMPARE(int(parsed.ecTableSize), tableSize);
    QCOMPARE(int(parsed.blockNumber), block);
    QCOMPARE(parsed.lastBlockNumber, lastBlock);
    if (!body.isEmpty())
        QCOMPARE(int(parsed.origin), int(quint8(body.at(0))));
}

void TestPeriodicDataHandler::egTable_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("at8");
    QTest::addColumn<int>("at9");

    QTest::newRow("ten bytes: the tag at 9 is short")
        << counting(10) << 0x1110 << 0x1918 << Untouched;
    QTest::newRow("eleven bytes: every tag") << counting(11) << 0x1110 << 0x1918 << 0x1A19;
    QTest::newRow("two bytes") << counting(2) << 0x1110 << Untouched << Untouched;
    QTest::newRow("one byte") << counting(1) << Untouched << Untouched << Untouched;
    QTest::newRow("origin only: empty table")
        << QByteArray() << Untouched << Untouched << Untouched;
    QTest::newRow("oversized table of 4000 bytes")
        << counting(4000, 0) << 0x0100 << 0x0908 << 0x0A09;
}

void TestPeriodicDataHandler::egTable()
{
    QFETCH(QByteArray, table);
    QFETCH(int, word);
    QFETCH(int, at8);
    QFETCH(int, at9);

    OutputTags tags;
    PeriodicDataHandler handler(nullptr, &tags.store);
    QSignalSpy fresh(&handler, &PeriodicDataHandler::dataFresh);
    handler.recvPeriodicData(egBody(table));

    QCOMPARE(tags.value(QStringLiteral("eg_word")), word);
    QCOMPARE(tags.value(QStringLiteral("eg_at8")), at8);
    QCOMPARE(tags.value(QStringLiteral("eg_at9")), at9);
    // A table counts as arriving data even when it is too short for its tags.
    QCOMPARE(fresh.count(), 1);
    QCOMPARE(fresh.at(0).at(0), QVariant(true));
    // Only the EG tags: the EC tags and those of other links at the same
    // start byte keep their values.
    for (const char* other : { "ec_head", "input_word", "plain_word" })
        QCOMPARE(tags.value(QLatin1String(other)), Untouched);
    // The bytes themselves, cut by start byte and byte size.
    if (word != Untouched)
        QCOMPARE(tags.store.get(QStringLiteral("eg_word"))->getRawData(), table.left(2));
}

void TestPeriodicDataHandler::ecTable_data()
{
    QTest::addColumn<QList<QByteArray>>("bodies");
    QTest::addColumn<int>("head");
    QTest::addColumn<int>("mid");
    QTest::addColumn<int>("tail");
    QTest::addColumn<bool>("written");

    const QByteArray a = markedEcTable(0xA);
    const QByteArray b = markedEcTable(0xB);
    const int aHead = 0x0A01, aMid = 0x0A02, aTail = 0x0A03;
    const int bHead = 0x0B01, bMid = 0x0B02, bTail = 0x0B03;
    const int u = Untouched;

    QTest::newRow("blocks 0 1 2 in order")
        << QList<QByteArray> { ecBody(a, 0), ecBody(a, 1), ecBody(a, 2) } << aHead << aMid << aTail
        << true;
    QTest::newRow("nothing is written before the last block")
        << QList<QByteArray> { ecBody(a, 0), ecBody(a, 1) } << u << u << u << false;
    QTest::newRow("block 1 without block 0 is dropped")
        << QList<QByteArray> { ecBody(a, 1), ecBody(a, 2) } << u << u << u << false;
    QTest::newRow("a missed block 0 waits for the next block 0")
        << QList<QByteArray> { ecBody(a, 1), ecBody(a, 2), ecBody(b, 0), ecBody(b, 1),
                               ecBody(b, 2) }
        << bHead << bMid << bTail << true;
    QTest::newRow("a skipped block is dropped until the order resumes")
        << QList<QByteArray> { ecBody(a, 0), ecBody(a, 2), ecBody(a, 1), ecBody(a, 2) } << aHead
        << aMid << aTail << true;
    QTest::newRow("a missed middle block spoils the table")
        << QList<QByteArray> { ecBody(a, 0), ecBody(a, 2) } << u << u << u << false;
    QTest::newRow("block 0 starts the table over")
        << QList<QByteArray> { ecBody(a, 0), ecBody(a, 1), ecBody(b, 0), ecBody(b, 1),
                               ecBody(b, 2) }
        << bHead << bMid << bTail << true;
    QTest::newRow("a repeated block is dropped")
        << QList<QByteArray> { ecBody(a, 0), ecBody(a, 1), ecBody(a, 1), ecBody(a, 2) } << aHead
        << aMid << aTail << true;
    QTest::newRow("a late block after the table is complete is dropped")
        << QList<QByteArray> { ecBody(a, 0), ecBody(a, 1), ecBody(a, 2), ecBody(b, 2) } << aHead
        << aMid << aTail << true;
    QTest::newRow("bad bodies between the blocks do no harm")
        << QList<QByteArray> { ecBody(a, 0), QByteArray::fromHex("015e"),
                               QByteArray(), QByteArray::fromHex("07aabbcc"),
                               ecBody(a, 1), ecBody(a, 2) }
        << aHead << aMid << aTail << true;
    const QByteArray shortLast = a.mid(400, 50);
    QTest::newRow("a short last block leaves the tail tag as it was")
        << QList<QByteArray> { ecBody(a, 0), ecBody(a, 1), ecBody(a, 2, -1, &shortLast) } << aHead
        << aMid << u << true;
    QTest::newRow("an oversized block 0 of a one-block table is taken whole")
        << QList<QByteArray> { ecBody(a, 0, 200, &a) } << aHead << aMid << aTail << true;
    QTest::newRow("a table of 200 bytes is one block")
        << QList<QByteArray> { ecBody(a.left(200), 0) } << aHead << u << u << true;
    QTest::newRow("a table of size 0 is written at once")
        << QList<QByteArray> { ecBody(QByteArray(), 0) } << u << u << u << true;
    QTest::newRow("a header without the reserved byte")
        << QList<QByteArray> { QByteArray::fromHex("01000000") } << u << u << u << true;
    QTest::newRow("size 350: 200 then 150 bytes")
        << QList<QByteArray> { ecBody(a.left(350), 0), ecBody(a.left(350), 1) } << aHead << aMid
        << u << true;
}

void TestPeriodicDataHandler::ecTable()
{
    QFETCH(QList<QByteArray>, bodies);
    QFETCH(int, head);
    QFETCH(int, mid);
    QFETCH(int, tail);
    QFETCH(bool, written);

    OutputTags tags;
    PeriodicDataHandler handler(nullptr, &tags.store);
    QSignalSpy fresh(&handler, &PeriodicDataHandler::dataFresh);
    for (const QByteArray& body : bodies)
        handler.recvPeriodicData(body);

    QCOMPARE(tags.value(QStringLiteral("ec_head")), head);
    QCOMPARE(tags.value(QStringLiteral("ec_mid")), mid);
    QCOMPARE(tags.value(QStringLiteral("ec_tail")), tail);
    QCOMPARE(fresh.count(), written ? 1 : 0);
    for (const char* other : { "eg_word", "input_word", "plain_word" })
        QCOMPARE(tags.value(QLatin1String(other)), Untouched);
}

void TestPeriodicDataHandler::droppedBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("warning"); // empty: none

    QTest::newRow("empty body") << QByteArray() << QString();
    QTest::newRow("origin 2") << QByteArray::fromHex("0211223344")
                              << QStringLiteral("PeriodicDataHandler: dropped periodic data of "
                                                "unknown origin 2");
    QTest::newRow("origin 255 alone")
        << QByteArray::fromHex("ff")
        << QStringLiteral("PeriodicDataHandler: dropped periodic data of unknown origin 255");
    const QString shortHeader = QStringLiteral(
        "PeriodicDataHandler: dropped an EC block without table size and block number, body "
        "bytes %1");
    QTest::newRow("EC origin alone") << QByteArray::fromHex("01") << shortHeader.arg(1);
    QTest::newRow("EC half a size") << QByteArray::fromHex("0100") << shortHeader.arg(2);
    QTest::newRow("EC size without block") << QByteArray::fromHex("010000") << shortHeader.arg(3);
}

void TestPeriodicDataHandler::droppedBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, warning);

    OutputTags tags;
    PeriodicDataHandler handler(nullptr, &tags.store);
    QSignalSpy fresh(&handler, &PeriodicDataHandler::dataFresh);
    LogCapture log;
    handler.recvPeriodicData(body);

    QCOMPARE(log.messages(QtWarningMsg),
             warning.isEmpty() ? QStringList() : QStringList { warning });
    QCOMPARE(fresh.count(), 0);
    for (Data* record : tags.store.getAll())
        QCOMPARE(static_cast<Tag*>(record)->getValue().toInt(), Untouched);

    // The handler goes on as usual.
    handler.recvPeriodicData(egBody(counting(2)));
    QCOMPARE(tags.value(QStringLiteral("eg_word")), 0x1110);
}

void TestPeriodicDataHandler::interleavedTablesKeepApart()
{
    OutputTags tags;
    PeriodicDataHandler handler(nullptr, &tags.store);
    const QByteArray a = markedEcTable(0xA);
    handler.recvPeriodicData(ecBody(a, 0));
    handler.recvPeriodicData(egBody(counting(2, 0x20)));
    QCOMPARE(tags.value(QStringLiteral("eg_word")), 0x2120);
    handler.recvPeriodicData(ecBody(a, 1));
    handler.recvPeriodicData(egBody(counting(2, 0x30)));
    QCOMPARE(tags.value(QStringLiteral("ec_head")), Untouched);
    handler.recvPeriodicData(ecBody(a, 2));

    QCOMPARE(tags.value(QStringLiteral("ec_head")), 0x0A01);
    QCOMPARE(tags.value(QStringLiteral("ec_mid")), 0x0A02);
    QCOMPARE(tags.value(QStringLiteral("ec_tail")), 0x0A03);
    QCOMPARE(tags.value(QStringLiteral("eg_word")), 0x3130);
    QCOMPARE(tags.value(QStringLiteral("eg_at8")), Untouched);
}

void TestPeriodicDataHandler::tagsAppendedLaterAreWritten()
{
    OutputTags tags;
    PeriodicDataHandler handler(nullptr, &tags.store);
    Tag* late = tags.add(QStringLiteral("eg_late"), Tag::EGOT, 4);
    QSignalSpy changed(late, &Tag::valueUpdated);
    handler.recvPeriodicData(egBody(counting(6)));
    QCOMPARE(late->getValue().toInt(), 0x1514);
    QCOMPARE(changed.count(), 1);
    // The same table again changes nothing, so nothing is signalled.
    handler.recvPeriodicData(egBody(counting(6)));
    QCOMPARE(changed.count(), 1);
}

void TestPeriodicDataHandler::fixtureTablesGiveExactValues()
{
    QDir(TestEnv::deviceRoot() + QStringLiteral("/home")).removeRecursively();
    const QString apps = TestEnv::installFixture();
    QVERIFY(!apps.isEmpty());
    HostSeam::setProgramDirectory(apps + QStringLiteral("/controlapp"));
    TagDatabase store;
    store.prePopulate();
    HostSeam::setProgramDirectory(QString());

    LogCapture log;
    PeriodicDataHandler handler(nullptr, &store);
    QCOMPARE(log.messages(QtDebugMsg),
             QStringList { QStringLiteral("PeriodicDataHandler: 6 EC and 6 EG output tags") });

    // EG: boom_angle INT @0, load_weight UINT4 @2, eg_status_word @6 with
    // overload_warning its bit 3, eg_mode bits 4-7 of byte 8, eg_machine_name
    // STRING 8 @9.
    const QByteArray eg = QByteArray::fromHex("d3ff"
                                              "39300000"
                                              "080a"
                                              "5c")
        + QByteArray("Crane\0\0\0", 8);
    handler.recvPeriodicData(egBody(eg));
    QCOMPARE(store.get(QStringLiteral("boom_angle"))->getValue(), QVariant(-45));
    QCOMPARE(store.get(QStringLiteral("load_weight"))->getValue(), QVariant(12345u));
    QCOMPARE(store.get(QStringLiteral("eg_status_word"))->getValue(), QVariant(0x0A08u));
    QCOMPARE(store.get(QStringLiteral("overload_warning"))->getValue(), QVariant(1u));
    QCOMPARE(store.get(QStringLiteral("eg_mode"))->getValue(), QVariant(5u));
    QCOMPARE(store.get(QStringLiteral("eg_machine_name"))->getValue(),
             QVariant(QStringLiteral("Crane")));

    // EC: 304 bytes in two blocks (200 + 104). hydraulic_pressure REAL @0,
    // engine_rpm @4, oil_temperature INT @6, work_light bit 0 and horn bit 1
    // of byte 8, ec_operating_hours UINT4 @300.
    QByteArray ec(304, 0);
    ec.replace(0, 9,
               QByteArray::fromHex("0000c03f"
                                   "dc05"
                                   "f4ff"
                                   "02"));
    ec.replace(300, 4, QByteArray::fromHex("a0860100"));
    handler.recvPeriodicData(ecBody(ec, 0));
    QCOMPARE(store.get(QStringLiteral("engine_rpm"))->getValue().toInt(), 0);
    handler.recvPeriodicData(ecBody(ec, 1));
    QCOMPARE(store.get(QStringLiteral("hydraulic_pressure"))->getValue().toDouble(), 1.5);
    QCOMPARE(store.get(QStringLiteral("engine_rpm"))->getValue(), QVariant(1500u));
    QCOMPARE(store.get(QStringLiteral("oil_temperature"))->getValue(), QVariant(-12));
    QCOMPARE(store.get(QStringLiteral("work_light"))->getValue(), QVariant(false));
    QCOMPARE(store.get(QStringLiteral("horn"))->getValue(), QVariant(true));
    QCOMPARE(store.get(QStringLiteral("ec_operating_hours"))->getValue(), QVariant(100000u));
    QCOMPARE(log.messages(QtWarningMsg), QStringList());
}

void TestPeriodicDataHandler::dataGoStaleAndFreshAgain()
{
    OutputTags tags;
    PeriodicDataHandler handler(nullptr, &tags.store);
    QSignalSpy fresh(&handler, &PeriodicDataHandler::dataFresh);

    handler.recvPeriodicData(egBody(counting(2)));
    handler.recvPeriodicData(egBody(counting(3)));
    QCOMPARE(fresh.count(), 1); // one report per change
    QCOMPARE(fresh.at(0).at(0), QVariant(true));

    QTRY_COMPARE_WITH_TIMEOUT(fresh.count(), 2, WaitMs);
    QCOMPARE(fresh.at(1).at(0), QVariant(false));

    // A completed EC table makes them fresh again; its first block does not.
    const QByteArray a = markedEcTable(0xA);
    handler.recvPeriodicData(ecBody(a, 0));
    handler.recvPeriodicData(ecBody(a, 1));
    QCOMPARE(fresh.count(), 2);
    handler.recvPeriodicData(ecBody(a, 2));
    QCOMPARE(fresh.count(), 3);
    QCOMPARE(fresh.at(2).at(0), QVariant(true));
    QTRY_COMPARE_WITH_TIMEOUT(fresh.count(), 4, WaitMs);
    QCOMPARE(fresh.at(3).at(0), QVariant(false));
}

ORVANE_TEST_MAIN(TestPeriodicDataHandler)
#include "tst_periodicdatahandler.moc"
