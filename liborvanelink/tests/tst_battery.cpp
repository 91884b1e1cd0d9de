/*
 * Runs the battery handler against a simulated fuel gauge at address 0x0B and checks the tags it
 * fills and the bus traffic behind them. A poll writes a register number and reads two bytes, low
 * byte first; the answers reach recieveBatteryData(), which updates charge, charge state and
 * capacity. The charge state needs the design capacity, so a poll asks for that first while it is
 * unknown. Some tests let the gauge answer, others take it off the bus and hand in the answers
 * themselves.
 */
#include "battery.h"
#include "i2cbusfixture.h"
#include "logcapture.h"
#include "simfuelgauge.h"
#include "tag.h"
#include "tagdatabase.h"
#include "testmain.h"

#include <QtTest>

// The battery handler over the real bus worker and the simulated fuel gauge.
namespace {
// The gauge's watchdog (7600 ms) after a poll, with room to spare.
constexpr int WatchdogWaitMs = 12000;
} // namespace

class TestBattery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(bus.start()); }
    void init();
    void cleanup();
    void firstPollAsksForTheDesignCapacityThenTwoReadsPerPoll();
    void chargeStateArithmetic_data();
    void chargeStateArithmetic();
    void resultsOfOtherChipsAreIgnored();
    void missingTableTagsAreReportedAndTheRestWorks();
    void aTableDefinedBatCapKeepsTheTablesTag();
    void watchdogZeroesTheTagsWhileTheGaugeIsSilent();

private:
    Tag* addTag(const QString& name, const QVariant& value);

    I2cBusFixture bus;
    std::unique_ptr<TagDatabase> tags;
    // Both pointers refer to tags of the database made in init() and are of no use once a test
    // replaces that database.
    Tag* ruBattery = nullptr;
    Tag* chargeState = nullptr;
};

Tag* TestBattery::addTag(const QString& name, const QVariant& value)
{
    Tag* tag = new Tag(name, tags.get());
    tag->setValue(value);
    tags->append(tag);
    return tag;
}

void TestBattery::init()
{
    QVERIFY(bus.drain());
    // The gauge outlives a test, and one test leaves a charge of 54 behind, so the values are set
    // again each time.
    SimFuelGauge* gauge = bus.bus->fuelGauge();
    gauge->setStateOfCharge(55);
    gauge->setAverageCurrent(-100);
    gauge->setDesignCapacity(2000);
    tags = std::make_unique<TagDatabase>(nullptr);
    ruBattery = addTag(QStringLiteral("ru_battery"), 0);
    chargeState = addTag(QStringLiteral("ru_charge_state"), 0);
}

void TestBattery::cleanup()
{
    tags.reset();
}

void TestBattery::firstPollAsksForTheDesignCapacityThenTwoReadsPerPoll()
{
    battery handler(nullptr, tags.get(), bus.handler);
    QTRY_COMPARE_WITH_TIMEOUT(ruBattery->getValue(), QVariant(55), I2cBusFixture::WaitMs);
    // A current of -100 against a capacity of 2000 is -5 percent; the minus sign stands for
    // discharging.
    QTRY_COMPARE_WITH_TIMEOUT(chargeState->getValue(), QVariant(-5), I2cBusFixture::WaitMs);
    QCOMPARE(tags->get(QStringLiteral("bat_cap"))->getValue(), QVariant(2000));
    // Register 0x18 answers d0 07, which is 0x07d0 = 2000. Register 0x0b answers 9c ff, 0xff9c or
    // -100 as a signed 16-bit number, and 0x0d answers 37 00 = 55.
    QCOMPARE(bus.bus->logLines().mid(0, 6),
             QStringList({ "write 0x0b 18", "read 0x0b d0 07", "write 0x0b 0b", "read 0x0b 9c ff",
                           "write 0x0b 0d", "read 0x0b 37 00" }));

    // Once the capacity is known, a poll reads current and charge only.
    QVERIFY(bus.drain());
    // A changed charge marks the new poll: 54 cannot be left over from the first one.
    bus.bus->fuelGauge()->setStateOfCharge(54);
    handler.doBatteryReading();
    QTRY_COMPARE_WITH_TIMEOUT(ruBattery->getValue(), QVariant(54), I2cBusFixture::WaitMs);
    QCOMPARE(
        bus.bus->logLines().mid(0, 4),
        QStringList({ "write 0x0b 0b", "read 0x0b 9c ff", "write 0x0b 0d", "read 0x0b 36 00" }));
}

void TestBattery::chargeStateArithmetic_data()
{
    QTest::addColumn<QByteArray>("capacity"); // empty: no 0x18 answer yet
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QVariant>("expected");

    // No other row expects 99, so finding it again means that the tag was left alone.
    const QVariant unchanged(99);
    QTest::newRow("discharging, -100 of 2000")
        << QByteArray::fromHex("d007") << QByteArray::fromHex("9cff") << QVariant(-5);
    // 100 * 50 / 3000 is 1.67 and comes out as 1.
    QTest::newRow("charging, 50 of 3000 truncates")
        << QByteArray::fromHex("b80b") << QByteArray::fromHex("3200") << QVariant(1);
    // -7 of 1000. Rounding down would give -1 instead of 0.
    QTest::newRow("-0.7 truncates toward zero")
        << QByteArray::fromHex("e803") << QByteArray::fromHex("f9ff") << QVariant(0);
    QTest::newRow("49.9 truncates to 49")
        << QByteArray::fromHex("e803") << QByteArray::fromHex("f301") << QVariant(49);
    // 100 * 32767 does not fit in 16 bits, so the product has to be formed in a wider type.
    QTest::newRow("largest current, smallest capacity")
        << QByteArray::fromHex("0100") << QByteArray::fromHex("ff7f") << QVariant(3276700);
    QTest::newRow("capacity not read yet")
        << QByteArray() << QByteArray::fromHex("9cff") << unchanged;
    // A capacity of 0 must not be divided by; the charge state keeps its old value.
    QTest::newRow("capacity 0") << QByteArray::fromHex("0000") << QByteArray::fromHex("9cff")
                                << unchanged;
    // The bytes 00 80 are 0x8000, which is -32768 as a signed number. Read as unsigned it would
    // pass for a capacity of 32768.
    QTest::newRow("negative capacity")
        << QByteArray::fromHex("0080") << QByteArray::fromHex("9cff") << unchanged;
}

void TestBattery::chargeStateArithmetic()
{
    QFETCH(QByteArray, capacity);
    QFETCH(QByteArray, current);
    QFETCH(QVariant, expected);
    bus.bus->setAbsent(0x0B, true); // only the answers given here
    chargeState->setValue(99);

    battery handler(nullptr, tags.get(), bus.handler);
    // The capacity goes in before the current, as in a poll, because the charge state is worked
    // out with the capacity already known.
    if (!capacity.isEmpty())
        handler.recieveBatteryData(0x0B, 0x18, capacity);
    // The first 0x0B is the chip's address, the second the register of the average current.
    handler.recieveBatteryData(0x0B, 0x0B, current);
    QCOMPARE(chargeState->getValue(), expected);
    QCOMPARE(ruBattery->getValue(), QVariant(0));
}

void TestBattery::resultsOfOtherChipsAreIgnored()
{
    bus.bus->setAbsent(0x0B, true);
    battery handler(nullptr, tags.get(), bus.handler);
    // Registers and data are in order here, and just the address belongs to another chip. The same
    // charge bytes are accepted from 0x0B below, which shows that the address made the difference.
    handler.recieveBatteryData(0x44, 0x0D, QByteArray::fromHex("3700"));
    handler.recieveBatteryData(0x2D, 0x18, QByteArray::fromHex("d007"));
    QCOMPARE(ruBattery->getValue(), QVariant(0));
    QCOMPARE(tags->get(QStringLiteral("bat_cap"))->getValue(), QVariant(0));
    handler.recieveBatteryData(0x0B, 0x0D, QByteArray::fromHex("3700"));
    QCOMPARE(ruBattery->getValue(), QVariant(55));
}

void TestBattery::missingTableTagsAreReportedAndTheRestWorks()
{
    // An empty database takes the place of the one from init(), so the two table tags are missing
    // when the constructor looks for them.
    tags = std::make_unique<TagDatabase>(nullptr);
    LogCapture log;
    battery handler(nullptr, tags.get(), bus.handler);
    // The whole list is compared: both texts, in this order, and no further warning.
    QCOMPARE(
        log.messages(QtWarningMsg),
        QStringList(
            { "batteryHandler: 'ru_charge_state' tag don't exists. Please check the config file.",
              "batteryHandler: 'ru_battery' tag don't exists. Please check the config file." }));
    Tag* capacity = tags->get(QStringLiteral("bat_cap"));
    QVERIFY(capacity);
    QCOMPARE(capacity->getLabel(), QStringLiteral("Battery capasity"));
    // The handler adds this tag itself, so the capacity is read even without the table's tags.
    QTRY_COMPARE_WITH_TIMEOUT(capacity->getValue(), QVariant(2000), I2cBusFixture::WaitMs);
}

void TestBattery::aTableDefinedBatCapKeepsTheTablesTag()
{
    // The handler brings a bat_cap of its own. As the name is taken, that one stays out of the
    // database, and a lookup by name goes on finding the table's tag.
    Tag* tableCapacity = addTag(QStringLiteral("bat_cap"), 0);
    LogCapture log;
    battery handler(nullptr, tags.get(), bus.handler);
    QVERIFY(log.contains(QStringLiteral("exists, not appended")));
    QCOMPARE(tags->get(QStringLiteral("bat_cap")), tableCapacity);

    // The handler's own capacity still drives the charge state.
    QTRY_COMPARE_WITH_TIMEOUT(chargeState->getValue(), QVariant(-5), I2cBusFixture::WaitMs);
    // The capacity read from the gauge went to the handler's own tag, so the table's tag keeps its
    // 0.
    QCOMPARE(tableCapacity->getValue(), QVariant(0));
}

void TestBattery::watchdogZeroesTheTagsWhileTheGaugeIsSilent()
{
    battery handler(nullptr, tags.get(), bus.handler);
    Tag* capacity = tags->get(QStringLiteral("bat_cap"));
    QTRY_COMPARE_WITH_TIMEOUT(ruBattery->getValue(), QVariant(55), I2cBusFixture::WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(chargeState->getValue(), QVariant(-5), I2cBusFixture::WaitMs);

    // Unplugged: the polls go on every 2500 ms unanswered; the watchdog runs
    // from the first of them and is not restarted by the later ones.
    bus.bus->setAbsent(0x0B, true);
    QSignalSpy zeroed(ruBattery, &Tag::valueUpdated);
    QElapsedTimer silence;
    silence.start();
    // A watchdog started by a poll up to 2500 ms before the clock would end after about 5100 ms at
    // the earliest, one started by the next poll after about 10100 ms at the latest. The limits of
    // 5000 and 12000 ms enclose both.
    QVERIFY(zeroed.wait(WatchdogWaitMs));
    QVERIFY2(silence.elapsed() >= 5000, "the watchdog fired long before 7600 ms");
    // wait() returns after the event that changed the tag has been handled to its end, so the
    // other tags can be compared without waiting again.
    QCOMPARE(ruBattery->getValue(), QVariant(0));
    QCOMPARE(chargeState->getValue(), QVariant(0));
    // Zeroing the capacity too is what makes the next poll begin with register 0x18, as after a
    // fresh start.
    QCOMPARE(capacity->getValue(), QVariant(0));

    // Back on the bus: the next poll asks for the capacity again.
    QVERIFY(bus.drain());
    handler.doBatteryReading();
    QTRY_COMPARE_WITH_TIMEOUT(ruBattery->getValue(), QVariant(55), I2cBusFixture::WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(chargeState->getValue(), QVariant(-5), I2cBusFixture::WaitMs);
    QCOMPARE(bus.bus->logLines().first(), QStringLiteral("write 0x0b 18"));
}

ORVANE_TEST_MAIN(TestBattery)
#include "tst_battery.moc"
