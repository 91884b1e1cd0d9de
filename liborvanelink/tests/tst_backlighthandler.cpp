/*
 * Runs the backlight handler against simulated chips and checks both ends: the bytes written to
 * the bus and the values left in the tags. An intensity goes in through setBacklightIntesity(), is
 * clamped or refused, and comes out as two register writes and a tag value. Light readings travel
 * the other way, from the sensor's result register to a tag. The bus lives for the whole run,
 * while the tag database is made anew for each test; init() drains the bus so that a test reads a
 * log of its own.
 */
#include "backlighthandler.h"
#include "i2cbusfixture.h"
#include "logcapture.h"
#include "simbacklightchip.h"
#include "simlightsensor.h"
#include "tag.h"
#include "tagdatabase.h"
#include "testmain.h"

#include <QtTest>

#include <limits>

// The backlight and ambient-light handler over the real bus worker and the
// simulated backlight chip and light sensor.
class TestBacklightHandler : public QObject
{
    Q_OBJECT
private slots:
    // If this fails, QtTest skips the test functions of the class.
    void initTestCase() { QVERIFY(bus.start()); }
    void init();
    // The handler is a local of the test function and holds a plain pointer to this database, so
    // it is gone before the database is.
    void cleanup() { tags.reset(); }
    void startUpConfiguresTheSensorThenSetsHalfIntensity();
    void aTableDefinedIntensityTagIsReused();
    void intensityReachesTheChipMostSignificantByteFirst_data();
    void intensityReachesTheChipMostSignificantByteFirst();
    void currentWordFillsAtAboutAThird_data();
    void currentWordFillsAtAboutAThird();
    void intensitiesThatAreNotFiniteNumbersAreRefused_data();
    void intensitiesThatAreNotFiniteNumbersAreRefused();
    void lightSensorResults_data();
    void lightSensorResults();
    void lightSensorIsReadPeriodically();

private:
    I2cBusFixture bus;
    std::unique_ptr<TagDatabase> tags;
};

void TestBacklightHandler::init()
{
    QVERIFY(bus.drain());
    tags = std::make_unique<TagDatabase>(nullptr);
}

void TestBacklightHandler::startUpConfiguresTheSensorThenSetsHalfIntensity()
{
    BacklightHandler handler(nullptr, tags.get(), bus.handler);
    Tag* intensity = tags->get(QStringLiteral("backlightIntensity"));
    QVERIFY(intensity);
    QCOMPARE(intensity->getLabel(), QStringLiteral("Backlight Intensity"));
    QCOMPARE(intensity->getValue(), QVariant(0.5));

    // The bus works in the background, so the test waits for the log to fill: three writes, each
    // with a select entry, make six.
    QVERIFY(bus.bus->waitForLogSize(3 * 2, I2cBusFixture::WaitMs)); // each with its select
    // The order matters: the sensor's configuration 0xC610 goes to register 1 first, then the
    // words for an intensity of 0.5, brightness to register 0 and current to register 2.
    QCOMPARE(bus.bus->logLines().mid(0, 3),
             QStringList({ "write 0x44 01 c6 10", "write 0x2d 00 85 db", "write 0x2d 02 0f ff" }));
    QCOMPARE(bus.bus->backlight()->brightness(), quint16(0x85DB));
    QCOMPARE(bus.bus->backlight()->current(), quint16(0x0FFF));
    QCOMPARE(bus.bus->lightSensor()->configuration(), quint16(0xC610));
}

void TestBacklightHandler::aTableDefinedIntensityTagIsReused()
{
    // A tag of this name is there before the handler. The handler has to take it over and set it
    // to 0.5 instead of appending a second one, hence the checks for the same size and the same
    // pointer.
    Tag* tableTag = new Tag(QStringLiteral("backlightIntensity"), tags.get());
    tags->append(tableTag);
    const int size = tags->size();

    BacklightHandler handler(nullptr, tags.get(), bus.handler);
    QCOMPARE(tags->size(), size);
    QCOMPARE(tags->get(QStringLiteral("backlightIntensity")), tableTag);
    QCOMPARE(tableTag->getValue(), QVariant(0.5));
    handler.setBacklightIntesity(0.25);
    QCOMPARE(tableTag->getValue(), QVariant(0.25));
}

void TestBacklightHandler::intensityReachesTheChipMostSignificantByteFirst_data()
{
    QTest::addColumn<QVariant>("intensity");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<double>("stored");

    // The brightness word runs from 3000 (0x0bb8) at 0 to 65535 at 1. Intensity 0 therefore still
    // writes a brightness above zero; it is the current word that goes to 0.
    QTest::newRow("0") << QVariant(0.0)
                       << QStringList { "write 0x2d 00 0b b8", "write 0x2d 02 00 00" } << 0.0;
    QTest::newRow("0.1") << QVariant(0.1)
                         << QStringList { "write 0x2d 00 24 25", "write 0x2d 02 01 99" } << 0.1;
    // Brightness: 3000 + 0.25 * 62535 = 18633.75, cut to 18633 = 0x48c9. The current words fit
    // 4095 * 10 * x * x with a ceiling of 4095: 0.25 gives 2559.4, written as 2559 = 0x09ff.
    QTest::newRow("0.25") << QVariant(0.25)
                          << QStringList { "write 0x2d 00 48 c9", "write 0x2d 02 09 ff" } << 0.25;
    QTest::newRow("0.5") << QVariant(0.5)
                         << QStringList { "write 0x2d 00 85 db", "write 0x2d 02 0f ff" } << 0.5;
    QTest::newRow("1") << QVariant(1)
                       << QStringList { "write 0x2d 00 ff ff", "write 0x2d 02 0f ff" } << 1.0;
    QTest::newRow("text from a client")
        << QVariant(QStringLiteral("0.25"))
        << QStringList { "write 0x2d 00 48 c9", "write 0x2d 02 09 ff" } << 0.25;
    QTest::newRow("above 1 is clamped")
        << QVariant(1.5) << QStringList { "write 0x2d 00 ff ff", "write 0x2d 02 0f ff" } << 1.0;
    // Large but finite numbers are clamped, while infinity is refused altogether in the test of
    // refused values.
    QTest::newRow("huge is clamped")
        << QVariant(1e300) << QStringList { "write 0x2d 00 ff ff", "write 0x2d 02 0f ff" } << 1.0;
    QTest::newRow("negative is clamped")
        << QVariant(-0.2) << QStringList { "write 0x2d 00 0b b8", "write 0x2d 02 00 00" } << 0.0;
}

void TestBacklightHandler::intensityReachesTheChipMostSignificantByteFirst()
{
    QFETCH(QVariant, intensity);
    QFETCH(QStringList, writes);
    QFETCH(double, stored);
    BacklightHandler handler(nullptr, tags.get(), bus.handler);
    // Takes the start-up writes for 0.5 out of the log; otherwise they would stand before the two
    // expected lines.
    QVERIFY(bus.drain());

    handler.setBacklightIntesity(intensity);
    QVERIFY(bus.flush());
    // Picked out by address, because polls of the light sensor at 0x44 may fall in between.
    const QStringList lines = bus.linesOf(QStringLiteral("0x2d"));
    QCOMPARE(lines, writes);
    // The tag holds the clamped number, not the one asked for: 1.5 is stored as 1 and the text
    // 0.25 as a number.
    QCOMPARE(tags->get(QStringLiteral("backlightIntensity"))->getValue().toDouble(), stored);
}

void TestBacklightHandler::currentWordFillsAtAboutAThird_data()
{
    QTest::addColumn<double>("intensity");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("current");
    // The ceiling is reached where 10 * x * x is 1, at about 0.3162. There 4095 * 0.99982 is
    // 4094.3, cut to 4094; at 0.3163 the product is already above 4095 and is held there.
    // Brightness goes on rising past this point, as the 0.9 row shows.
    QTest::newRow("just below") << 0.3162 << 22773 << 4094;
    QTest::newRow("just above") << 0.3163 << 22779 << 4095;
    QTest::newRow("0.9") << 0.9 << 59281 << 4095;
}

void TestBacklightHandler::currentWordFillsAtAboutAThird()
{
    QFETCH(double, intensity);
    QFETCH(int, brightness);
    QFETCH(int, current);
    const BacklightHandler::BacklightWords words = BacklightHandler::backlightWords(intensity);
    QCOMPARE(int(words.brightness), brightness);
    QCOMPARE(int(words.current), current);
}

void TestBacklightHandler::intensitiesThatAreNotFiniteNumbersAreRefused_data()
{
    QTest::addColumn<QVariant>("intensity");
    QTest::newRow("NaN") << QVariant(std::numeric_limits<double>::quiet_NaN());
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity());
    QTest::newRow("minus infinity") << QVariant(-std::numeric_limits<double>::infinity());
    // This text converts to a NaN without an error, so checking the conversion is not enough.
    // Clamping would not catch it either, since comparisons with NaN are false.
    QTest::newRow("NaN as text") << QVariant(QStringLiteral("nan"));
    QTest::newRow("text that is no number") << QVariant(QStringLiteral("bright"));
    QTest::newRow("empty") << QVariant();
}

void TestBacklightHandler::intensitiesThatAreNotFiniteNumbersAreRefused()
{
    QFETCH(QVariant, intensity);
    BacklightHandler handler(nullptr, tags.get(), bus.handler);
    QVERIFY(bus.drain());
    Tag* tag = tags->get(QStringLiteral("backlightIntensity"));
    // Set up after the constructor has stored 0.5, so no signal means that the refused value did
    // not reach the tag even for a moment.
    QSignalSpy changes(tag, &Tag::valueUpdated);

    LogCapture log;
    handler.setBacklightIntesity(intensity);
    QVERIFY(
        log.contains(QStringLiteral("BacklightHandler::setBacklightIntesity: refusing intensity")));
    // Gives a write made by mistake the time to reach the log before its absence is checked.
    QVERIFY(bus.flush());
    QCOMPARE(bus.linesOf(QStringLiteral("0x2d")), QStringList());
    QCOMPARE(tag->getValue(), QVariant(0.5));
    QCOMPARE(changes.size(), 0);
}

void TestBacklightHandler::lightSensorResults_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("reg");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QVariant>("expected");

    // None of the accepted rows expects -1, so it tells an ignored result from a reading of 0.
    const QVariant unchanged(-1.0f);
    QTest::newRow("exponent 0 uses 2")
        << 0x44 << 0 << QByteArray::fromHex("0064") << QVariant(20.0f);
    QTest::newRow("exponent 2 gives 0")
        << 0x44 << 0 << QByteArray::fromHex("2100") << QVariant(0.0f);
    // The word is sent high byte first and splits into four upper bits and twelve lower ones:
    // 0x5fff is exponent 5 and mantissa 0xfff, or 4095.
    QTest::newRow("exponent 5, full mantissa")
        << 0x44 << 0 << QByteArray::fromHex("5fff") << QVariant(2866.5f);
    QTest::newRow("exponent 15") << 0x44 << 0 << QByteArray::fromHex("f001") << QVariant(1.3f);
    QTest::newRow("another chip") << 0x0B << 0 << QByteArray::fromHex("0064") << unchanged;
    QTest::newRow("another register") << 0x44 << 1 << QByteArray::fromHex("0064") << unchanged;
    QTest::newRow("too short") << 0x44 << 0 << QByteArray::fromHex("00") << unchanged;
}

void TestBacklightHandler::lightSensorResults()
{
    QFETCH(int, address);
    QFETCH(int, reg);
    QFETCH(QByteArray, data);
    QFETCH(QVariant, expected);
    bus.bus->setAbsent(0x44, true); // only the results given here
    BacklightHandler handler(nullptr, tags.get(), bus.handler);

    handler.recieveLightSensorResult(quint8(address), quint8(reg), data); // no tag yet: skipped
    // The tag is added after the handler was built and must still be found, so a single lookup in
    // the constructor would not do.
    Tag* light = new Tag(QStringLiteral("light_sensor_value"), tags.get());
    light->setValue(-1.0f);
    tags->append(light);
    handler.recieveLightSensorResult(quint8(address), quint8(reg), data);
    // The type is checked apart from the value, because comparing two QVariants converts between
    // number types.
    QCOMPARE(light->getValue().userType(), int(QMetaType::Float));
    QCOMPARE(light->getValue(), expected);
}

void TestBacklightHandler::lightSensorIsReadPeriodically()
{
    // Set before the handler exists, so the first poll already finds it. It is the same reading as
    // 0x5fff in the rows above.
    bus.bus->lightSensor()->setResult(5, 0xFFF);
    Tag* light = new Tag(QStringLiteral("light_sensor_value"), tags.get());
    tags->append(light);
    BacklightHandler handler(nullptr, tags.get(), bus.handler);
    QTRY_COMPARE_WITH_TIMEOUT(light->getValue(), QVariant(2866.5f), I2cBusFixture::WaitMs);

    // The test calls nothing on the handler, so the new value can arrive only through a later poll
    // of its own.
    bus.bus->lightSensor()->setResult(0, 100);
    QTRY_COMPARE_WITH_TIMEOUT(light->getValue(), QVariant(20.0f), I2cBusFixture::WaitMs);
    const QStringList reads = bus.linesOf(QStringLiteral("0x44")).filter(QStringLiteral("read"));
    QVERIFY(reads.size() >= 2);
    // The bare register number 00 is written to choose the result register for the reads.
    QVERIFY(bus.linesOf(QStringLiteral("0x44")).contains(QStringLiteral("write 0x44 00")));
}

ORVANE_TEST_MAIN(TestBacklightHandler)
#include "tst_backlighthandler.moc"
