/*
 * Checks the CRC helper against fixed byte strings, from the lookup table up to the calls that
 * work on whole messages. add appends the 4 CRC bytes, check compares them, and remove cuts them
 * off; checkAndRemove joins the last two. These calls keep no state between them, so the tests are
 * independent of each other.
 */
#include "crcstd32.h"
#include "testmain.h"

#include <QtTest>

// CRC-32/MPEG-2 as the internal link and the G-link carry it: 4 bytes, most
// significant first.
class TestCrcStd32 : public QObject
{
    Q_OBJECT
private slots:
    void tableMatchesThePolynomial();
    void add_data();
    void add();
    void check_data();
    void check();
    void everySingleBitFlipIsCaught();
    void remove_data();
    void remove();
    void checkAndRemoveAlwaysRemoves_data();
    void checkAndRemoveAlwaysRemoves();
    void calculateChains();
};

void TestCrcStd32::tableMatchesThePolynomial()
{
    QCOMPARE(CrcStd32::CRCTABLE[0], 0u);
    // A 1 in the lowest bit leaves at the top on the last of the eight shifts, so this entry is
    // the polynomial itself.
    QCOMPARE(CrcStd32::CRCTABLE[1], 0x04C11DB7u);
    QCOMPARE(CrcStd32::CRCTABLE[128], 0x690CE0EEu); // 0x80 shifted through all eight bits
    QCOMPARE(CrcStd32::CRCTABLE[255], 0xB1F740B4u);
}

void TestCrcStd32::add_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("crc");
    QTest::newRow("check value 1..9") << QByteArray("123456789") << QByteArray::fromHex("0376e6e7");
    // The CRC starts at FFFFFFFF and has no final XOR, so no data at all gives the start value.
    QTest::newRow("empty") << QByteArray() << QByteArray::fromHex("ffffffff");
    QTest::newRow("acknowledgement C5 01")
        << QByteArray::fromHex("c501") << QByteArray::fromHex("50812d6b");
    QTest::newRow("RESET 40 00 00")
        << QByteArray::fromHex("400000") << QByteArray::fromHex("c14f5cc0");
    QTest::newRow("40 00 82") << QByteArray::fromHex("400082") << QByteArray::fromHex("a1c18740");
}

void TestCrcStd32::add()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, crc);
    QByteArray message = data;
    // Works in place: the 9 bytes of the first row become 13.
    CrcStd32::add(message);
    QCOMPARE(message.toHex(' '), (data + crc).toHex(' '));
}

void TestCrcStd32::check_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::newRow("1..9 with its CRC")
        << QByteArray("123456789") + QByteArray::fromHex("0376e6e7") << true;
    // The right CRC with its least significant byte first has to be refused.
    QTest::newRow("1..9 with CRC bytes swapped")
        << QByteArray("123456789") + QByteArray::fromHex("e7e67603") << false;
    // Fewer than 4 bytes cannot hold a CRC.
    QTest::newRow("empty") << QByteArray() << false;
    // Passes because no data precedes the CRC and the start value is FFFFFFFF; for the same reason
    // four zero bytes fail.
    QTest::newRow("CRC of nothing alone") << QByteArray::fromHex("ffffffff") << true;
    QTest::newRow("four zero bytes") << QByteArray(4, '\0') << false;
}

void TestCrcStd32::check()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, ok);
    QCOMPARE(CrcStd32::check(data), ok);
}

void TestCrcStd32::everySingleBitFlipIsCaught()
{
    const QByteArray good = QByteArray("123456789") + QByteArray::fromHex("0376e6e7");
    QVERIFY(CrcStd32::check(good));
    // Runs over all 104 bits, those of the CRC included. Bit 75, for example, is bit 3 of byte 9,
    // the first CRC byte.
    for (int bit = 0; bit < good.size() * 8; ++bit) {
        QByteArray bad = good;
        bad[bit / 8] = char(bad[bit / 8] ^ (1 << (bit % 8)));
        QVERIFY2(!CrcStd32::check(bad), qPrintable(QStringLiteral("bit %1").arg(bit)));
    }
}

void TestCrcStd32::remove_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("rest");
    QTest::newRow("twelve bytes") << QByteArray("abcdefghijkl") << QByteArray("abcdefgh");
    QTest::newRow("exactly four") << QByteArray("abcd") << QByteArray("");
    // Anything shorter than a CRC is left as it is and not cut down to nothing.
    QTest::newRow("three stay") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestCrcStd32::remove()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, rest);
    CrcStd32::remove(data);
    QCOMPARE(data, rest);
}

void TestCrcStd32::checkAndRemoveAlwaysRemoves_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("rest");
    QTest::newRow("passing, 13 bytes") << QByteArray("123456789") + QByteArray::fromHex("0376e6e7")
                                       << true << QByteArray("123456789");
    // The last 4 bytes go even when the check fails, so the result is the one sign of a bad
    // message; the bytes left do not show it.
    QTest::newRow("failing, 12 bytes")
        << QByteArray("abcdefghijkl") << false << QByteArray("abcdefgh");
    QTest::newRow("failing, 3 bytes stay") << QByteArray("abc") << false << QByteArray("abc");
}

void TestCrcStd32::checkAndRemoveAlwaysRemoves()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, ok);
    QFETCH(QByteArray, rest);
    QCOMPARE(CrcStd32::checkAndRemove(data), ok);
    QCOMPARE(data, rest);
}

void TestCrcStd32::calculateChains()
{
    const quint32 whole = CrcStd32::calculate("123456789", 9);
    // The third argument carries the CRC of the first five bytes on into the last four. This works
    // because no final XOR has to be undone in between.
    const quint32 chained = CrcStd32::calculate("6789", 4, CrcStd32::calculate("12345", 5));
    QCOMPARE(whole, 0x0376E6E7u);
    QCOMPARE(chained, whole);
}

ORVANE_TEST_MAIN(TestCrcStd32)
#include "tst_crcstd32.moc"
