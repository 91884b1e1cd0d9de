#include "bytehelpers.h"
#include "testbytes.h"

#include <QProcess>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

class TestByteHelpers : public QObject
{
    Q_OBJECT
private slots:
    void writers();
    void readers16_data();
    void readers16();
    void readers32_data();
    void readers32();
    void singleBytes();
    void floats_data();
    void floats();
    void shortArraysReadMissingBytesAsZero();
    void reverse();
    void bitValue_data();
    void bitValue();
    void uintFromBits_data();
    void uintFromBits();
    void intFromBits_data();
    void intFromBits();
    void brokenPreconditionsAreFatal_data();
    void brokenPreconditionsAreFatal();
};

void TestByteHelpers::writers()
{
    QByteArray data("x");
    appendInt16(data, -2);
    appendUint16(data, 0x1234);
    appendUint32(data, 258);
    appendInt32(data, -2);
    appendInt16(data, std::numeric_limits<qint16>::min());
    appendUint32(data, 0xDEADBEEF);
    QCOMPARE(data, QByteArray("x") + hex("feff 3412 02010000 feffffff 0080 efbeadde"));
}

void TestByteHelpers::readers16_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("BE");
    QTest::addColumn<int>("u16");
    QTest::addColumn<int>("i16");
    QTest::newRow("little-endian") << hex("3412") << false << 0x1234 << 0x1234;
    QTest::newRow("big-endian") << hex("3412") << true << 0x3412 << 0x3412;
    QTest::newRow("all ones LE") << hex("ffff") << false << 0xFFFF << -1;
    QTest::newRow("all ones BE") << hex("ffff") << true << 0xFFFF << -1;
    QTest::newRow("sign bit LE") << hex("0080") << false << 0x8000 << -32768;
    QTest::newRow("sign bit BE") << hex("8000") << true << 0x8000 << -32768;
    QTest::newRow("extra bytes ignored") << hex("0100ff") << false << 1 << 1;
}

void TestByteHelpers::readers16()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, BE);
    QFETCH(int, u16);
    QFETCH(int, i16);
    QCOMPARE(int(toUint16(bytes, BE)), u16);
    QCOMPARE(int(toInt16(bytes, BE)), i16);
}

void TestByteHelpers::readers32_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("BE");
    QTest::addColumn<quint32>("u32");
    QTest::addColumn<qint32>("i32");
    QTest::newRow("one LE") << hex("01000000") << false << 1U << 1;
    QTest::newRow("one BE") << hex("00000001") << true << 1U << 1;
    QTest::newRow("order LE") << hex("78563412") << false << 0x12345678U << 0x12345678;
    QTest::newRow("order BE") << hex("12345678") << true << 0x12345678U << 0x12345678;
    QTest::newRow("minus one") << hex("ffffffff") << false << 0xFFFFFFFFU << -1;
    QTest::newRow("most negative LE")
        << hex("00000080") << false << 0x80000000U << std::numeric_limits<qint32>::min();
}

void TestByteHelpers::readers32()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, BE);
    QFETCH(quint32, u32);
    QFETCH(qint32, i32);
    QCOMPARE(toUint32(bytes, BE), u32);
    QCOMPARE(toInt32(bytes, BE), i32);
}

void TestByteHelpers::singleBytes()
{
    QCOMPARE(int(toUint8(hex("ff"))), 255);
    QCOMPARE(int(toInt8(hex("ff"))), -1);
    QCOMPARE(int(toInt8(hex("7f"))), 127);
    QCOMPARE(int(toUnsignedChar(hex("80ff"))), 0x80);
    QCOMPARE(toChar(hex("80ff")), char(0x80));
}

void TestByteHelpers::floats_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("BE");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("isDouble");
    QTest::newRow("float 1.0 LE") << hex("0000803f") << false << 1.0 << false;
    QTest::newRow("float 1.0 BE") << hex("3f800000") << true << 1.0 << false;
    QTest::newRow("float -2.5 LE") << hex("000020c0") << false << -2.5 << false;
    QTest::newRow("double 1.0 LE") << hex("000000000000f03f") << false << 1.0 << true;
    QTest::newRow("double 1.0 BE") << hex("3ff0000000000000") << true << 1.0 << true;
    QTest::newRow("double -0.5 LE") << hex("000000000000e0bf") << false << -0.5 << true;
}

void TestByteHelpers::floats()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, BE);
    QFETCH(double, expected);
    QFETCH(bool, isDouble);
    if (isDouble)
        QCOMPARE(toDouble(bytes, BE), expected);
    else
        QCOMPARE(double(toFloat(bytes, BE)), expected);
}

void TestByteHelpers::shortArraysReadMissingBytesAsZero()
{
    QCOMPARE(int(toUint16(hex("34"))), 0x34);
    QCOMPARE(int(toUint16(hex("34"), true)), 0x3400);
    QCOMPARE(toUint32(QByteArray()), 0U);
    QCOMPARE(toUint32(hex("0102"), false), 0x0201U);
    QCOMPARE(int(toUnsignedChar(QByteArray())), 0);
    QCOMPARE(toDouble(QByteArray()), 0.0);
}

void TestByteHelpers::reverse()
{
    QCOMPARE(reverseQBytearray(QByteArray()), QByteArray());
    QCOMPARE(reverseQBytearray(hex("01")), hex("01"));
    QCOMPARE(reverseQBytearray(hex("010203")), hex("030201"));
}

void TestByteHelpers::bitValue_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<quint32>("bit");
    QTest::addColumn<bool>("BE");
    QTest::addColumn<bool>("set");
    const QByteArray f = hex("0180");
    QTest::newRow("LE bit 0") << f << 0U << false << true;
    QTest::newRow("LE bit 15") << f << 15U << false << true;
    QTest::newRow("LE bit 7") << f << 7U << false << false;
    QTest::newRow("LE bit 8") << f << 8U << false << false;
    QTest::newRow("BE bit 0") << f << 0U << true << false;
    QTest::newRow("BE bit 7") << f << 7U << true << true;
    QTest::newRow("BE bit 8") << f << 8U << true << true;
    QTest::newRow("BE bit 15") << f << 15U << true << false;
    QTest::newRow("4-byte top bit") << hex("00000080") << 31U << false << true;
    QTest::newRow("4-byte BE top bit") << hex("80000000") << 31U << true << true;
}

void TestByteHelpers::bitValue()
{
    QFETCH(QByteArray, field);
    QFETCH(quint32, bit);
    QFETCH(bool, BE);
    QFETCH(bool, set);
    QCOMPARE(getBitValue(field, bit, BE), set);
}

void TestByteHelpers::uintFromBits_data()
{
    QTest::addColumn<quint32>("input");
    QTest::addColumn<quint32>("start");
    QTest::addColumn<quint32>("length");
    QTest::addColumn<quint32>("expected");
    QTest::newRow("high nibble") << 0xABU << 4U << 4U << 0xAU;
    QTest::newRow("low nibble") << 0xABU << 0U << 4U << 0xBU;
    QTest::newRow("length past 32 keeps all") << 0xABU << 0U << 40U << 0xABU;
    QTest::newRow("start 40 gives 0") << 0xABU << 40U << 4U << 0U;
    QTest::newRow("start 32 gives 0") << 0xFFFFFFFFU << 32U << 1U << 0U;
    QTest::newRow("length 0 gives 0") << 0xFFU << 0U << 0U << 0U;
    QTest::newRow("length 32") << 0xFFFFFFFFU << 0U << 32U << 0xFFFFFFFFU;
    QTest::newRow("field cut at bit 31") << 0x80000000U << 28U << 8U << 0x8U;
    QTest::newRow("single top bit") << 0x80000000U << 31U << 1U << 1U;
}

void TestByteHelpers::uintFromBits()
{
    QFETCH(quint32, input);
    QFETCH(quint32, start);
    QFETCH(quint32, length);
    QFETCH(quint32, expected);
    QCOMPARE(getUintFromBits(input, start, length), expected);
}

void TestByteHelpers::intFromBits_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<quint32>("start");
    QTest::addColumn<quint32>("length");
    QTest::addColumn<bool>("BE");
    QTest::addColumn<qint32>("expected");
    QTest::newRow("0xA5 high nibble") << hex("a5") << 4U << 4U << false << -6;
    QTest::newRow("0xA5 low nibble") << hex("a5") << 0U << 4U << false << 5;
    QTest::newRow("0xFF7F 16 bits LE") << hex("ff7f") << 0U << 16U << false << 32767;
    QTest::newRow("0xFF7F 16 bits BE") << hex("ff7f") << 0U << 16U << true << -129;
    QTest::newRow("length 0") << hex("ff") << 0U << 0U << false << 0;
    QTest::newRow("one bit set is -1") << hex("80") << 7U << 1U << false << -1;
    QTest::newRow("full 32 bits") << hex("ffffffff") << 0U << 32U << false << -1;
    QTest::newRow("most negative")
        << hex("00000080") << 0U << 32U << false << std::numeric_limits<qint32>::min();
    QTest::newRow("3-byte field top 12 bits") << hex("000080") << 12U << 12U << false << -2048;
    QTest::newRow("positive field") << hex("3f") << 0U << 7U << false << 63;
}

void TestByteHelpers::intFromBits()
{
    QFETCH(QByteArray, field);
    QFETCH(quint32, start);
    QFETCH(quint32, length);
    QFETCH(bool, BE);
    QFETCH(qint32, expected);
    QCOMPARE(getIntFromBits(field, start, length, BE), expected);
}

// Each row is a call that breaks a precondition; run in a child, it must end
// the child through myAssertFunc.
static const QMap<QString, std::function<void()>>& brokenCalls()
{
    static const QMap<QString, std::function<void()>> calls {
        { "toUint8 of two bytes", [] { toUint8(hex("0102")); } },
        { "toInt8 of no bytes", [] { toInt8(QByteArray()); } },
        { "getBitValue of five bytes", [] { getBitValue(hex("0102030405"), 0); } },
        { "getBitValue past the field", [] { getBitValue(hex("01"), 8); } },
        { "getIntFromBits start past field", [] { getIntFromBits(hex("01"), 8, 1); } },
        { "getIntFromBits field past end", [] { getIntFromBits(hex("0102"), 10, 8); } },
        { "getIntFromBits of no bytes", [] { getIntFromBits(QByteArray(), 0, 0); } },
    };
    return calls;
}

void TestByteHelpers::brokenPreconditionsAreFatal_data()
{
    QTest::addColumn<QString>("call");
    for (const QString& name : brokenCalls().keys())
        QTest::newRow(qPrintable(name)) << name;
}

void TestByteHelpers::brokenPreconditionsAreFatal()
{
    QFETCH(QString, call);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TST_BYTEHELPERS_BROKEN_CALL"), call);
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:handle_abort=0"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QString err = QString::fromUtf8(child.readAllStandardError());
    QVERIFY2(err.contains(QLatin1String("Fatal error in  \"")), qPrintable(err));
    QVERIFY2(err.contains(QLatin1String("bytehelpers.cpp\"")), qPrintable(err));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString broken = qEnvironmentVariable("TST_BYTEHELPERS_BROKEN_CALL");
    if (!broken.isEmpty()) {
        brokenCalls().value(broken)();
        return 0; // reaching here means the precondition was not enforced
    }
    TestByteHelpers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bytehelpers.moc"
