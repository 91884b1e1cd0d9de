#include "logcapture.h"
#include "metatypes.h"
#include "processdata.h"
#include "processdataelement.h"
#include "tagdatabase.h"
#include "testmain.h"

#include <QtTest>

namespace {

constexpr int WaitMs = 5000;

struct TagSpec
{
    const char* name;
    tagDataType type;
    int byteSize;
};

// The outgoing fields with the sizes of a usual installation: a 16-byte payload.
const TagSpec UsualLayout[] = {
    { "ru_identity", TDBT_UINT, 2 },    { "rc_state", TDBT_UINT, 1 },
    { "g_link_status", TDBT_UINT, 1 },  { "g_link_rssi", TDBT_UINT, 1 },
    { "g_link_cable", TDBT_UINT, 1 },   { "ru_battery", TDBT_UINT, 1 },
    { "ru_charge_state", TDBT_INT, 1 }, { "led_control_1_to_8", TDBT_RAW, 8 },
};

Tag* addTag(TagDatabase& store, const QString& name, tagDataType type, int byteSize)
{
    auto* tag = new Tag(name, &store);
    tag->setDataType(type);
    tag->setByteSize(quint16(byteSize));
    store.append(tag);
    return tag;
}

void addUsualLayout(TagDatabase& store)
{
    for (const TagSpec& spec : UsualLayout)
        addTag(store, QString::fromLatin1(spec.name), spec.type, spec.byteSize);
    store.get(QStringLiteral("led_control_1_to_8"))->setValue(QByteArray(8, '\0'));
}

} // namespace

// Process data: field encodings, the outgoing payload and the incoming image.
class TestProcessData : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void encoding_data();
    void encoding();
    void goldenPayload();
    void shortLedFieldShortensThePayload();
    void unencodableFieldSkipsTheTick_data();
    void unencodableFieldSkipsTheTick();
    void missingTagIsReportedAtConstruction();
    void payloadLeavesEvery500Ms();
    void valueChangeSendsNothingByItself();
    void incomingImageGoesToTheTagStoreUnchanged_data();
    void incomingImageGoesToTheTagStoreUnchanged();
};

void TestProcessData::initTestCase()
{
    registerOrvaneMetaTypes();
}

void TestProcessData::encoding_data()
{
    QTest::addColumn<tagDataType>("type");
    QTest::addColumn<int>("byteSize");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("int 1 -1") << TDBT_INT << 1 << QVariant(-1) << QByteArray::fromHex("ff");
    QTest::newRow("int 2 -1") << TDBT_INT << 2 << QVariant(-1) << QByteArray::fromHex("ffff");
    QTest::newRow("int 2 70000 keeps the low 16 bits")
        << TDBT_INT << 2 << QVariant(70000) << QByteArray::fromHex("7011");
    QTest::newRow("int 4 -2") << TDBT_INT << 4 << QVariant(-2) << QByteArray::fromHex("feffffff");
    QTest::newRow("uint 1 300 keeps the low 8 bits")
        << TDBT_UINT << 1 << QVariant(300) << QByteArray::fromHex("2c");
    QTest::newRow("uint 2 513") << TDBT_UINT << 2 << QVariant(513) << QByteArray::fromHex("0102");
    QTest::newRow("uint 4 70000") << TDBT_UINT << 4 << QVariant(70000)
                                  << QByteArray::fromHex("70110100");
    QTest::newRow("uint 1 from a text number")
        << TDBT_UINT << 1 << QVariant(QStringLiteral("7")) << QByteArray::fromHex("07");
    QTest::newRow("uint 1 from a boolean")
        << TDBT_UINT << 1 << QVariant(true) << QByteArray::fromHex("01");
    QTest::newRow("raw ignores the byte size")
        << TDBT_RAW << 8 << QVariant(QByteArray::fromHex("010203"))
        << QByteArray::fromHex("010203");
}

void TestProcessData::encoding()
{
    QFETCH(tagDataType, type);
    QFETCH(int, byteSize);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, bytes);
    TagDatabase store;
    addTag(store, QStringLiteral("field"), type, byteSize)->setValue(value);
    ProcessdataElement element(nullptr, QStringLiteral("field"), &store);
    bool ok = false;
    QCOMPARE(element.getValue(&ok), bytes);
    QVERIFY(ok);
}

void TestProcessData::goldenPayload()
{
    TagDatabase store;
    addUsualLayout(store);
    store.get(QStringLiteral("ru_identity"))->setValue(QVariant(513));
    store.get(QStringLiteral("led_control_1_to_8"))
        ->setValue(QByteArray::fromHex("01000000000000ff"));
    ProcessData service(1, &store, nullptr);
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    service.storeAndSendProcessData();
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toByteArray(),
             QByteArray::fromHex("0102000000000000"
                                 "01000000000000ff"));
    QCOMPARE(sent.at(0).at(1).value<Link>(), Internal);
    QCOMPARE(sent.at(0).at(2).toInt(), 1);
    QCOMPARE(sent.at(0).at(3).toInt(), int(MSG_CLASS_TRANSP_ACK));
}

void TestProcessData::shortLedFieldShortensThePayload()
{
    TagDatabase store;
    addUsualLayout(store);
    store.get(QStringLiteral("led_control_1_to_8"))->setValue(QByteArray::fromHex("aabbcc"));
    ProcessData service(1, &store, nullptr);
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    service.storeAndSendProcessData();
    QCOMPARE(sent.count(), 1);
    const QByteArray payload = sent.at(0).at(0).toByteArray();
    QCOMPARE(payload.size(), 16 - 5);
    QCOMPARE(payload.right(3), QByteArray::fromHex("aabbcc"));
}

void TestProcessData::unencodableFieldSkipsTheTick_data()
{
    QTest::addColumn<QString>("tagName");
    QTest::addColumn<tagDataType>("type");
    QTest::addColumn<int>("byteSize");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("real") << QStringLiteral("rc_state") << TDBT_REAL << 4 << QVariant(1.5)
                          << QStringLiteral(
                                 "ProcessdataElement::getValue( void ) Unrecognized data type");
    QTest::newRow("string") << QStringLiteral("g_link_status") << TDBT_STRING << 1
                            << QVariant(QStringLiteral("x"))
                            << QStringLiteral(
                                   "ProcessdataElement::getValue( void ) Unrecognized data type");
    QTest::newRow("big-endian uint")
        << QStringLiteral("ru_battery") << TDBT_BE_UINT << 1 << QVariant(1)
        << QStringLiteral("ProcessdataElement::getValue( void ) Unrecognized data type");
    QTest::newRow("uint of 3 bytes")
        << QStringLiteral("ru_identity") << TDBT_UINT << 3 << QVariant(1)
        << QStringLiteral(
               "ProcessdataElement::getValue( void ) Illegal size in tag:  \"ru_identity\"");
    QTest::newRow("int of 8 bytes")
        << QStringLiteral("ru_charge_state") << TDBT_INT << 8 << QVariant(1)
        << QStringLiteral(
               "ProcessdataElement::getValue( void ) Illegal size in tag:  \"ru_charge_state\"");
    QTest::newRow("text that holds no number")
        << QStringLiteral("g_link_rssi") << TDBT_UINT << 1 << QVariant(QStringLiteral("strong"))
        << QStringLiteral("g_link_rssi");
    QTest::newRow("invalid value") << QStringLiteral("g_link_cable") << TDBT_UINT << 1 << QVariant()
                                   << QStringLiteral("g_link_cable");
}

// One field that cannot be encoded spoils the whole tick, with one debug line;
// the next tick tries again.
void TestProcessData::unencodableFieldSkipsTheTick()
{
    QFETCH(QString, tagName);
    QFETCH(tagDataType, type);
    QFETCH(int, byteSize);
    QFETCH(QVariant, value);
    QFETCH(QString, logLine);
    TagDatabase store;
    addUsualLayout(store);
    Tag* tag = store.get(tagName);
    tag->setDataType(type);
    tag->setByteSize(quint16(byteSize));
    tag->setValue(value);
    ProcessData service(1, &store, nullptr);
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);

    LogCapture log;
    service.storeAndSendProcessData();
    QCOMPARE(sent.count(), 0);
    const QStringList lines = log.messages(QtDebugMsg);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(logLine), qPrintable(lines.first()));

    tag->setDataType(TDBT_UINT);
    tag->setByteSize(1);
    tag->setValue(QVariant(5));
    service.storeAndSendProcessData();
    QCOMPARE(sent.count(), 1);
}

void TestProcessData::missingTagIsReportedAtConstruction()
{
    TagDatabase store;
    addTag(store, QStringLiteral("ru_identity"), TDBT_UINT, 2);
    LogCapture log;
    ProcessData service(1, &store, nullptr);
    QVERIFY2(log.contains(QStringLiteral("Tag  \"rc_state\"  could not be found...")),
             qPrintable(log.messages().join(QLatin1Char('\n'))));
    QCOMPARE(log.count(QStringLiteral("could not be found...")), 7);
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    service.storeAndSendProcessData();
    QCOMPARE(sent.count(), 0);
}

void TestProcessData::payloadLeavesEvery500Ms()
{
    TagDatabase store;
    addUsualLayout(store);
    ProcessData service(1, &store, nullptr);
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    QElapsedTimer clock;
    clock.start();
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, WaitMs);
    QVERIFY2(clock.elapsed() >= 400, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 2, WaitMs);
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(sent.at(0).at(0).toByteArray().size(), 16);
}

void TestProcessData::valueChangeSendsNothingByItself()
{
    TagDatabase store;
    addUsualLayout(store);
    ProcessData service(1, &store, nullptr);
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    service.storeAndSendProcessData();
    store.get(QStringLiteral("ru_battery"))->setValue(QVariant(77));
    QCOMPARE(sent.count(), 1);
    service.storeAndSendProcessData();
    QCOMPARE(sent.count(), 2);
    QCOMPARE(quint8(sent.at(0).at(0).toByteArray().at(6)), quint8(0));
    QCOMPARE(quint8(sent.at(1).at(0).toByteArray().at(6)), quint8(77));
}

void TestProcessData::incomingImageGoesToTheTagStoreUnchanged_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::newRow("empty image") << QByteArray();
    QTest::newRow("three bytes") << QByteArray::fromHex("040102");
    QTest::newRow("longer than any table") << QByteArray(600, '\x11');
}

void TestProcessData::incomingImageGoesToTheTagStoreUnchanged()
{
    QFETCH(QByteArray, image);
    TagDatabase store;
    addUsualLayout(store);
    Tag* state = addTag(store, QStringLiteral("state"), TDBT_UINT, 1);
    state->setHostLink(Tag::RIIT);
    ProcessData service(1, &store, nullptr);
    QSignalSpy images(&service, &ProcessData::newProcessData);
    service.readData(image, Internal, 1);
    QCOMPARE(images.count(), 1);
    QCOMPARE(images.at(0).at(0).toByteArray(), image);
    QCOMPARE(state->getValue().toInt(), image.isEmpty() ? 0 : int(quint8(image.at(0))));
}

ORVANE_TEST_MAIN(TestProcessData)
#include "tst_processdata.moc"
