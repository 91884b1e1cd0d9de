/*
 * Checks how ApplicationVersion splits a dotted text into three numbers and packs them into 32
 * bits, with major in the top byte, minor in the next and build in the low 16 bits. A data table
 * drives the parsing test; the other test takes the version that is built without a text.
 */
#include "applicationversion.h"
#include "testmain.h"

#include <QtTest>

class TestApplicationVersion : public QObject
{
    Q_OBJECT
private slots:
    void parsesVersionText_data();
    void parsesVersionText();
    void buildTimeTextIsKept();
};

void TestApplicationVersion::parsesVersionText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("build");
    QTest::addColumn<quint32>("number");
    QTest::addColumn<QByteArray>("bytes");

    // 1234 is 0x04D2, so the number is 0x020504D2. getVersion() holds the same number with its
    // lowest byte first: d2 04 05 02.
    QTest::newRow("2.5.1234") << "2.5.1234" << 2 << 5 << 1234 << 0x020504D2U
                              << QByteArray::fromHex("d2040502");
    QTest::newRow("empty text") << "" << 0 << 0 << 0 << 0U << QByteArray::fromHex("00000000");
    QTest::newRow("major only") << "7" << 7 << 0 << 0 << 0x07000000U
                                << QByteArray::fromHex("00000007");
    QTest::newRow("empty middle part")
        << "1..3" << 1 << 0 << 3 << 0x01000003U << QByteArray::fromHex("03000001");
    // Minor keeps 8 bits, 300 - 256 = 44, and build 16 bits, 70000 - 65536 = 4464.
    QTest::newRow("parts cut to their width")
        << "1.300.70000" << 1 << 44 << 4464 << 0x012C1170U << QByteArray::fromHex("70112c01");
    QTest::newRow("not a number gives 0")
        << "x.2.-3" << 0 << 2 << 0 << 0x00020000U << QByteArray::fromHex("00000200");
    QTest::newRow("parts after the third ignored")
        << "1.2.3.4" << 1 << 2 << 3 << 0x01020003U << QByteArray::fromHex("03000201");
    QTest::newRow("blanks are not digits")
        << " 1.2 .3" << 0 << 0 << 3 << 0x00000003U << QByteArray::fromHex("03000000");
    // The text is 2^64 + 1, which wraps to 1.
    QTest::newRow("very long number wraps") << "1.2.18446744073709551617" << 1 << 2 << 1
                                            << 0x01020001U << QByteArray::fromHex("01000201");
}

void TestApplicationVersion::parsesVersionText()
{
    QFETCH(QString, text);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, build);
    QFETCH(quint32, number);
    QFETCH(QByteArray, bytes);

    ApplicationVersion version(text);
    // The text is kept as given, even where its parts were cut or read as 0.
    QCOMPARE(version.getVersionString(), text);
    QCOMPARE(int(version.getMajorVersion()), major);
    QCOMPARE(int(version.getMinorVersion()), minor);
    QCOMPARE(int(version.getBuildVersion()), build);
    QCOMPARE(version.getVersionUint32(), number);
    QCOMPARE(version.getVersion(), bytes);
}

void TestApplicationVersion::buildTimeTextIsKept()
{
    ApplicationVersion version;
    const QStringList parts = version.getVersionString().split(QLatin1Char('.'));
    QCOMPARE(parts.size(), 3);
    // Comparing as text also rules out leading zeros: a part "07" would not equal "7".
    QCOMPARE(QString::number(version.getMajorVersion()), parts.at(0));
    QCOMPARE(QString::number(version.getMinorVersion()), parts.at(1));
    QCOMPARE(QString::number(version.getBuildVersion()), parts.at(2));
}

ORVANE_TEST_MAIN(TestApplicationVersion)
#include "tst_applicationversion.moc"
