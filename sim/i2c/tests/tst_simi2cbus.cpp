#include "simbacklightchip.h"
#include "simfuelgauge.h"
#include "simi2cbus.h"
#include "simlightsensor.h"
#include "testmain.h"

#include <QtTest>

#include <cerrno>
#include <thread>

// The simulated bus in-process: the chips' registers and byte orders, the
// transfer log and the two scripted faults.
class TestSimI2cBus : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void chipsAnswerInTheirOwnByteOrder_data();
    void chipsAnswerInTheirOwnByteOrder();
    void writesFillTheChipsRegisters_data();
    void writesFillTheChipsRegisters();
    void absentChipsAndEmptyAddressesAreNotAcknowledged();
    void aStuckTransferHoldsTheBusUntilReleased();
    void shutDownReleasesAHeldTransfer();

private:
    std::unique_ptr<SimI2cBus> bus;
};

void TestSimI2cBus::init()
{
    bus = std::make_unique<SimI2cBus>();
    bus->addUnitChips();
}

void TestSimI2cBus::chipsAnswerInTheirOwnByteOrder_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("gauge charge") << 0x0B << 0x0D << 2 << QByteArray::fromHex("3700");
    QTest::newRow("gauge current, negative") << 0x0B << 0x0B << 2 << QByteArray::fromHex("9cff");
    QTest::newRow("gauge capacity") << 0x0B << 0x18 << 2 << QByteArray::fromHex("d007");
    QTest::newRow("light result, exponent high")
        << 0x44 << 0x00 << 2 << QByteArray::fromHex("5123");
    QTest::newRow("register nobody set") << 0x44 << 0x07 << 2 << QByteArray::fromHex("0000");
    QTest::newRow("short read") << 0x0B << 0x18 << 1 << QByteArray::fromHex("d0");
    QTest::newRow("long read idles high") << 0x0B << 0x18 << 3 << QByteArray::fromHex("d007ff");
}

void TestSimI2cBus::chipsAnswerInTheirOwnByteOrder()
{
    QFETCH(int, address);
    QFETCH(int, reg);
    QFETCH(int, count);
    QFETCH(QByteArray, expected);
    bus->fuelGauge()->setStateOfCharge(55);
    bus->fuelGauge()->setAverageCurrent(-100);
    bus->fuelGauge()->setDesignCapacity(2000);
    bus->lightSensor()->setResult(5, 0x123);

    QCOMPARE(bus->write(quint8(address), QByteArray(1, char(reg))), 1);
    QByteArray bytes;
    QCOMPARE(bus->read(quint8(address), count, &bytes), count);
    QCOMPARE(bytes, expected);
    QCOMPARE(bus->log().last().bytes, expected);
}

void TestSimI2cBus::writesFillTheChipsRegisters_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::newRow("backlight brightness, msb first")
        << 0x2D << QByteArray::fromHex("0085db") << 0 << 0x85DB;
    QTest::newRow("backlight current") << 0x2D << QByteArray::fromHex("020fff") << 2 << 0x0FFF;
    QTest::newRow("light configuration") << 0x44 << QByteArray::fromHex("01c610") << 1 << 0xC610;
    QTest::newRow("gauge word, lsb first")
        << 0x0B << QByteArray::fromHex("183412") << 0x18 << 0x1234;
}

void TestSimI2cBus::writesFillTheChipsRegisters()
{
    QFETCH(int, address);
    QFETCH(QByteArray, bytes);
    QFETCH(int, reg);
    QFETCH(int, value);
    QCOMPARE(bus->write(quint8(address), bytes), bytes.size());
    QCOMPARE(int(bus->chip(quint8(address))->registerValue(quint8(reg))), value);
    QCOMPARE(bus->chip(quint8(address))->writeCount(quint8(reg)), 1);
    QCOMPARE(bus->logLines(),
             QStringList { QStringLiteral("write 0x%1 %2")
                               .arg(address, 2, 16, QLatin1Char('0'))
                               .arg(QString::fromLatin1(bytes.toHex(' '))) });
}

void TestSimI2cBus::absentChipsAndEmptyAddressesAreNotAcknowledged()
{
    bus->setAbsent(0x0B, true);
    QByteArray bytes;
    QCOMPARE(bus->select(0x0B), 0); // selecting never touches the wire
    QCOMPARE(bus->write(0x0B, QByteArray::fromHex("0d")), -ENXIO);
    QCOMPARE(bus->read(0x0B, 2, &bytes), -ENXIO);
    QCOMPARE(bus->write(0x50, QByteArray::fromHex("00")), -ENXIO);
    QCOMPARE(bus->select(0x80), -EINVAL);

    bus->setAbsent(0x0B, false);
    QCOMPARE(bus->write(0x0B, QByteArray::fromHex("0d")), 1);
    QCOMPARE(bus->logLines(true),
             QStringList({ "select 0x0b", "write 0x0b nack", "read 0x0b nack", "write 0x50 nack",
                           "write 0x0b 0d" }));
}

void TestSimI2cBus::aStuckTransferHoldsTheBusUntilReleased()
{
    bus->setStuck(0x0B, true);
    int firstResult = 0;
    int secondResult = 0;
    std::thread first([&] { firstResult = bus->write(0x0B, QByteArray::fromHex("0d")); });
    QVERIFY(bus->waitUntilHeld(5000));
    // The held transfer keeps the whole bus: another chip waits behind it.
    std::thread second([&] { secondResult = bus->write(0x2D, QByteArray::fromHex("00")); });
    QTest::qWait(50);
    QCOMPARE(bus->logSize(), 0);

    bus->setStuck(0x0B, false);
    first.join();
    second.join();
    QCOMPARE(firstResult, 1);
    QCOMPARE(secondResult, 1);
    QCOMPARE(bus->logLines(), QStringList({ "write 0x0b 0d", "write 0x2d 00" }));
}

void TestSimI2cBus::shutDownReleasesAHeldTransfer()
{
    bus->setStuck(0x44, true);
    std::thread held([&] {
        QByteArray bytes;
        bus->read(0x44, 2, &bytes);
    });
    QVERIFY(bus->waitUntilHeld(5000));
    bus->shutDown();
    held.join();
    QCOMPARE(bus->logSize(), 1);
}

ORVANE_TEST_MAIN(TestSimI2cBus)
#include "tst_simi2cbus.moc"
