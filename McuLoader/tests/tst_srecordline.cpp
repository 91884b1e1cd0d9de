#include "scenario.h"
#include "srecordline.h"
#include "testmain.h"

#include <QtTest>

// One S-record line: every record type, and every fault with its message.
class TestSRecordLine : public QObject
{
    Q_OBJECT
private slots:
    void records_data();
    void records();
    void faults_data();
    void faults();
};

void TestSRecordLine::records_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<QByteArray>("data");

    const int header = int(SRecordLine::Kind::Header);
    const int data = int(SRecordLine::Kind::Data);
    const int end = int(SRecordLine::Kind::End);

    QTest::newRow("S0 header") << "S00F000068656C6C6F202020202000003C" << header << 0u
                               << QByteArray();
    QTest::newRow("S1 at 0x0000")
        << "S11F00007C0802A6900100049421FFF07C6C1B787C8C23783C6000003863000026" << data << 0u
        << QByteArray::fromHex("7C0802A6900100049421FFF07C6C1B787C8C23783C60000038630000");
    QTest::newRow("S1 with 16 data bytes, count 0x13")
        << "S1130000285F245F2212226A000424290008237C2A" << data << 0u
        << QByteArray::fromHex("285F245F2212226A000424290008237C");
    QTest::newRow("S2 at 0x123456")
        << QString::fromLatin1(Scenario::sRecordLine('2', QByteArray::fromHex("123456AABB")))
        << data << 0x123456u << QByteArray::fromHex("AABB");
    QTest::newRow("S3 at 0x08000000")
        << QString::fromLatin1(Scenario::sRecordLine('3', QByteArray::fromHex("0800000001020304")))
        << data << 0x08000000u << QByteArray::fromHex("01020304");
    QTest::newRow("S3 with one data byte")
        << QString::fromLatin1(Scenario::sRecordLine('3', QByteArray::fromHex("FFFFFFFF5A")))
        << data << 0xFFFFFFFFu << QByteArray::fromHex("5A");
    QTest::newRow("lower-case digits after the S")
        << "S1130000285f245f2212226a000424290008237c2a" << data << 0u
        << QByteArray::fromHex("285F245F2212226A000424290008237C");
    QTest::newRow("one trailing character ignored")
        << "S1130000285F245F2212226A000424290008237C2A " << data << 0u
        << QByteArray::fromHex("285F245F2212226A000424290008237C");
    QTest::newRow("S7 end") << QString::fromLatin1(
        Scenario::sRecordLine('7', QByteArray::fromHex("08000000")))
                            << end << 0u << QByteArray();
    QTest::newRow("S8 end") << QString::fromLatin1(
        Scenario::sRecordLine('8', QByteArray::fromHex("000000")))
                            << end << 0u << QByteArray();
    QTest::newRow("S9 end") << "S9030000FC" << end << 0u << QByteArray();
}

void TestSRecordLine::records()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(quint32, address);
    QFETCH(QByteArray, data);

    for (const SRecordLine& record :
         { SRecordLine::parse(line, 7), SRecordLine::parse(line.toLatin1(), 7) }) {
        QVERIFY2(record.isValid(), qPrintable(record.error()));
        QCOMPARE(int(record.kind()), kind);
        QCOMPARE(record.address(), address);
        QCOMPARE(record.data(), data);
    }
}

void TestSRecordLine::faults_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error");

    const QByteArray good = Scenario::sRecordLine('3', QByteArray::fromHex("0800000001020304"));
    QByteArray offByOne = good;
    offByOne[offByOne.size() - 1] = offByOne.at(offByOne.size() - 1) == '0' ? '1' : '0';
    // Count byte 0x09 on a line that holds ten bytes after it, with the
    // checksum made to fit, so only the length check can catch it.
    QByteArray wrongCount = QByteArray::fromHex("09080000000102030400");
    quint8 sum = 0;
    for (const char byte : wrongCount)
        sum = quint8(sum + quint8(byte));
    wrongCount.append(char(quint8(~sum)));
    const QString wrongCountLine
        = QLatin1String("S3") + QString::fromLatin1(wrongCount.toHex().toUpper());

    QTest::newRow("empty line") << ""
                                << "Illegal S-Record in line 3, missing record start";
    QTest::newRow("lower-case s") << "s9030000FC"
                                  << "Illegal S-Record in line 3, missing record start";
    QTest::newRow("no S") << ":10000000"
                          << "Illegal S-Record in line 3, missing record start";
    QTest::newRow("leading blank") << " S9030000FC"
                                   << "Illegal S-Record in line 3, missing record start";
    QTest::newRow("only S") << "S"
                            << "Illegal S-Record in line 3, record too short";
    QTest::newRow("three characters") << "S90"
                                      << "Illegal S-Record in line 3, record too short";
    QTest::newRow("two bytes") << "S9020000"
                               << "Illegal S-Record in line 3, record too short";
    QTest::newRow("bad digit in data") << "S1130000285F245F2212226A0004242900G8237C2A"
                                       << "Illegal character in S-Record in line 3";
    QTest::newRow("bad digit in count") << "S1X30000285F245F2212226A000424290008237C2A"
                                        << "Illegal character in S-Record in line 3";
    QTest::newRow("checksum off by one")
        << QString::fromLatin1(offByOne) << "Wrong S-Record Checksum in line 3";
    QTest::newRow("count disagrees with the line, checksum first")
        << "S1120000285F245F2212226A000424290008237C2A"
        << "Wrong S-Record Checksum in line 3";
    QTest::newRow("count disagrees with the line")
        << wrongCountLine << "Wrong S-Record length in line 3";
    QTest::newRow("S5 count record") << "S5030003F9"
                                     << "Unsupported S-record type \"5\" in line 3";
    QTest::newRow("S4") << QString::fromLatin1(
        Scenario::sRecordLine('4', QByteArray::fromHex("0000")))
                        << "Unsupported S-record type \"4\" in line 3";
    QTest::newRow("S6") << QString::fromLatin1(
        Scenario::sRecordLine('6', QByteArray::fromHex("000001")))
                        << "Unsupported S-record type \"6\" in line 3";
    QTest::newRow("type X") << QString::fromLatin1(
        Scenario::sRecordLine('X', QByteArray::fromHex("0000")))
                            << "Unsupported S-record type \"X\" in line 3";
    QTest::newRow("S1 without data")
        << QString::fromLatin1(Scenario::sRecordLine('1', QByteArray::fromHex("0000")))
        << "Illegal S-Record in line 3, record too short";
    QTest::newRow("S2 without data")
        << QString::fromLatin1(Scenario::sRecordLine('2', QByteArray::fromHex("000000")))
        << "Illegal S-Record in line 3, record too short";
    QTest::newRow("a zero byte in the address is an illegal character")
        << QString::fromLatin1(good).replace(10, 1, QChar(0))
        << "Illegal character in S-Record in line 3";
    QTest::newRow("S3 without data")
        << QString::fromLatin1(Scenario::sRecordLine('3', QByteArray::fromHex("08000000")))
        << "Illegal S-Record in line 3, record too short";
}

void TestSRecordLine::faults()
{
    QFETCH(QString, line);
    QFETCH(QString, error);
    const SRecordLine record = SRecordLine::parse(line, 3);
    QVERIFY(!record.isValid());
    QCOMPARE(int(record.kind()), int(SRecordLine::Kind::Invalid));
    QCOMPARE(record.error(), error);
    // The file's bytes give the same refusal.
    QCOMPARE(SRecordLine::parse(line.toLatin1(), 3).error(), error);
}

ORVANE_TEST_MAIN(TestSRecordLine)
#include "tst_srecordline.moc"
