#include "stmisp.h"
#include "testmain.h"

#include <QtTest>

// The bytes WRITE MEMORY is given: an image moved out to whole write units
// of the device, with erased bytes (0xFF) around it, and the chip table's
// units themselves.
class TestStmIsp : public QObject
{
    Q_OBJECT
private slots:
    void alignToWriteUnit_data();
    void alignToWriteUnit();
    void writeUnitsOfTheDevices();
};

void TestStmIsp::alignToWriteUnit_data()
{
    QTest::addColumn<quint32>("address");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("unit");
    QTest::addColumn<quint32>("alignedAddress");
    QTest::addColumn<int>("before"); // 0xFF bytes added in front
    QTest::addColumn<int>("after"); // and behind

    QTest::newRow("aligned start and size stay as they are")
        << 0x08000000u << 300 << 4 << 0x08000000u << 0 << 0;
    QTest::newRow("300 bytes in double words: 4 bytes more")
        << 0x08000000u << 300 << 8 << 0x08000000u << 0 << 4;
    QTest::newRow("start 1 past a word") << 0x08000101u << 299 << 4 << 0x08000100u << 1 << 0;
    QTest::newRow("start 3 past a word, size 1 past")
        << 0x08000103u << 2 << 4 << 0x08000100u << 3 << 3;
    QTest::newRow("start 5 past a double word") << 0x08000105u << 11 << 8 << 0x08000100u << 5 << 0;
    QTest::newRow("start 7 past a double word, end 7 past")
        << 0x08000107u << 8 << 8 << 0x08000100u << 7 << 1;
    QTest::newRow("size 1 past a double word") << 0x08000000u << 9 << 8 << 0x08000000u << 0 << 7;
    QTest::newRow("one byte") << 0x08000006u << 1 << 8 << 0x08000000u << 6 << 1;
    QTest::newRow("the last byte of the flash") << 0x081FFFFFu << 1 << 4 << 0x081FFFFCu << 3 << 0;
}

void TestStmIsp::alignToWriteUnit()
{
    QFETCH(quint32, address);
    QFETCH(int, size);
    QFETCH(int, unit);
    QFETCH(quint32, alignedAddress);
    QFETCH(int, before);
    QFETCH(int, after);

    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char(i + 1);
    const StmIsp::Block block = StmIsp::alignToWriteUnit(address, image, unit);
    QCOMPARE(block.address, alignedAddress);
    QCOMPARE(block.data.toHex(),
             (QByteArray(before, char(0xFF)) + image + QByteArray(after, char(0xFF))).toHex());
    QCOMPARE(block.address % quint32(unit), 0u);
    QCOMPARE(block.data.size() % unit, 0);
}

void TestStmIsp::writeUnitsOfTheDevices()
{
    QCOMPARE(StmIsp::writeUnit(STM32F76XXX), 4);
    QCOMPARE(StmIsp::writeUnit(STM32L47XXX), 8);
    QCOMPARE(StmIsp::writeUnit(STM_UNKNOWN), 0);
}

ORVANE_TEST_MAIN(TestStmIsp)
#include "tst_stmisp.moc"
