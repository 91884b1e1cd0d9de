#include "logcapture.h"
#include "readfile.h"
#include "scenario.h"
#include "testenv.h"
#include "testmain.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The S-record image: real files made by srec_cat (gaps, every address
// width) read into the same bytes as srec_cat's own binary of them, and the
// image rules record by record.
class TestReadFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void srecCatFiles_data();
    void srecCatFiles();
    void records_data();
    void records();
    void debugLines();

private:
    // Runs srec_cat with `arguments` in the temporary directory.
    bool srecCat(const QStringList& arguments);
    QString path(const QString& name) const { return directory.filePath(name); }

    QTemporaryDir directory;
};

void TestReadFile::initTestCase()
{
    QVERIFY(directory.isValid());
}

bool TestReadFile::srecCat(const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(directory.path());
    process.start(QStringLiteral("srec_cat"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning() << "srec_cat failed:" << arguments << process.readAllStandardError();
        return false;
    }
    return true;
}

void TestReadFile::srecCatFiles_data()
{
    QTest::addColumn<int>("addressLength");
    QTest::addColumn<quint32>("start");
    QTest::addColumn<QList<quint32>>("chunkOffsets"); // from start
    QTest::addColumn<QList<int>>("chunkSizes");
    QTest::addColumn<bool>("crlf");

    QTest::newRow("S1, one block")
        << 2 << 0x0000u << QList<quint32> { 0 } << QList<int> { 700 } << false;
    QTest::newRow("S1, two gaps") << 2 << 0x1000u << QList<quint32> { 0, 0x100, 0x1003 }
                                  << QList<int> { 100, 50, 333 } << false;
    QTest::newRow("S2, gap") << 3 << 0x123400u << QList<quint32> { 0, 0x800 }
                             << QList<int> { 1000, 17 } << false;
    QTest::newRow("S3, gaps at the flash")
        << 4 << 0x08000000u << QList<quint32> { 0, 0x1400, 0x3001 }
        << QList<int> { 1000, 333, 2000 } << false;
    QTest::newRow("S3, CR LF line ends")
        << 4 << 0x08004000u << QList<quint32> { 0, 0x40 } << QList<int> { 48, 48 } << true;
}

void TestReadFile::srecCatFiles()
{
    QFETCH(int, addressLength);
    QFETCH(quint32, start);
    QFETCH(QList<quint32>, chunkOffsets);
    QFETCH(QList<int>, chunkSizes);
    QFETCH(bool, crlf);

    QStringList arguments;
    for (int i = 0; i < chunkOffsets.size(); ++i) {
        const QString chunk = QStringLiteral("chunk%1.bin").arg(i);
        QVERIFY(
            Scenario::writeFile(path(chunk), Scenario::pattern(chunkSizes.at(i), quint32(i + 1))));
        arguments << chunk << QStringLiteral("-binary") << QStringLiteral("-offset")
                  << QStringLiteral("0x%1").arg(start + chunkOffsets.at(i), 0, 16);
    }
    arguments << QStringLiteral("-execution-start-address=0x%1").arg(start, 0, 16)
              << QStringLiteral("-o") << QStringLiteral("image.srec") << QStringLiteral("-motorola")
              << QStringLiteral("-address-length=%1").arg(addressLength)
              << QStringLiteral("-disable=data-count");
    QVERIFY(srecCat(arguments));
    // srec_cat's binary of the same file: gaps filled with 0xFF, from the start address.
    QVERIFY(
        srecCat({ QStringLiteral("("), QStringLiteral("image.srec"), QStringLiteral("-motorola"),
                  QStringLiteral("-fill"), QStringLiteral("0xFF"), QStringLiteral("-over"),
                  QStringLiteral("image.srec"), QStringLiteral("-motorola"), QStringLiteral(")"),
                  QStringLiteral("-offset"), QStringLiteral("-0x%1").arg(start, 0, 16),
                  QStringLiteral("-o"), QStringLiteral("image.bin"), QStringLiteral("-binary") }));
    if (crlf) {
        QByteArray text = Scenario::readFile(path(QStringLiteral("image.srec")));
        text.replace("\n", "\r\n");
        QVERIFY(Scenario::writeFile(path(QStringLiteral("image.srec")), text));
    }

    ReadFile image;
    image.processFile(path(QStringLiteral("image.srec")).toUtf8());
    QCOMPARE(image.dataOffset(), start);
    const QByteArray expected = Scenario::readFile(path(QStringLiteral("image.bin")));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(image.data().size(), expected.size());
    QCOMPARE(image.data(), expected);
}

void TestReadFile::records_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("error"); // of the last line; empty: all accepted
    QTest::addColumn<quint32>("offset");
    QTest::addColumn<QByteArray>("data");

    auto s3 = [](quint32 address, const QByteArray& bytes) {
        QByteArray body;
        for (int shift = 24; shift >= 0; shift -= 8)
            body.append(char(address >> shift));
        return QString::fromLatin1(Scenario::sRecordLine('3', body + bytes));
    };
    const QByteArray sixteen = Scenario::pattern(16, 7);
    const QByteArray other = Scenario::pattern(16, 8);

    QTest::newRow("S1 at 0x0000 starts the image at 0")
        << QStringList { QStringLiteral("S1130000285F245F2212226A000424290008237C2A") } << QString()
        << 0u << QByteArray::fromHex("285F245F2212226A000424290008237C");
    QTest::newRow("first S3 at 0x08000000 sets the start")
        << QStringList { s3(0x08000000, sixteen) } << QString() << 0x08000000u << sixteen;
    QTest::newRow("16-byte gap padded with 0xFF")
        << QStringList { s3(0x08000000, sixteen), s3(0x08000020, other) } << QString()
        << 0x08000000u << sixteen + QByteArray(16, char(0xFF)) + other;
    QTest::newRow("records back to back")
        << QStringList { s3(0x08000000, sixteen), s3(0x08000010, other) } << QString()
        << 0x08000000u << sixteen + other;
    QTest::newRow("header and end records change nothing")
        << QStringList { QStringLiteral("S00F000068656C6C6F202020202000003C"),
                         s3(0x08000000, sixteen), QStringLiteral("S70508000000F2"),
                         QStringLiteral("S804123400B5"), QStringLiteral("S9030000FC") }
        << QString() << 0x08000000u << sixteen;
    QTest::newRow("no data records: empty image at 0")
        << QStringList { QStringLiteral("S00F000068656C6C6F202020202000003C"),
                         QStringLiteral("S9030000FC") }
        << QString() << 0u << QByteArray();
    QTest::newRow("address repeated")
        << QStringList { s3(0x08000000, sixteen), s3(0x08000000, other) }
        << "Not sequential input data not supported in line 2" << 0x08000000u << sixteen;
    QTest::newRow("overlap by one byte")
        << QStringList { s3(0x08000000, sixteen), s3(0x0800000F, other) }
        << "Not sequential input data not supported in line 2" << 0x08000000u << sixteen;
    QTest::newRow("going backwards")
        << QStringList { s3(0x08000100, sixteen), s3(0x08000000, other) }
        << "Not sequential input data not supported in line 2" << 0x08000100u << sixteen;
    QTest::newRow("gap too large to pad")
        << QStringList { s3(0x08000000, sixteen), s3(0x20000000, other) }
        << "Image larger than 16777216 bytes in line 2" << 0x08000000u << sixteen;
    QTest::newRow("record at the top of the address space")
        << QStringList { s3(0xFFFFFFF0, sixteen) } << QString() << 0xFFFFFFF0u << sixteen;
    QTest::newRow("nothing after the top of the address space")
        << QStringList { s3(0xFFFFFFF0, sixteen), s3(0x00000000, other) }
        << "Not sequential input data not supported in line 2" << 0xFFFFFFF0u << sixteen;
}

void TestReadFile::records()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, error);
    QFETCH(quint32, offset);
    QFETCH(QByteArray, data);

    // Lines as strings, and as the bytes processFile reads: the same outcome.
    ReadFile image;
    ReadFile fromBytes;
    for (int i = 0; i < lines.size(); ++i) {
        const QString result = image.addRecord(lines.at(i), quint32(i + 1));
        QCOMPARE(fromBytes.addRecord(lines.at(i).toLatin1(), quint32(i + 1)), result);
        if (i + 1 < lines.size() || error.isEmpty())
            QVERIFY2(result.isEmpty(), qPrintable(result));
        else
            QCOMPARE(result, error);
    }
    QCOMPARE(image.dataOffset(), offset);
    QCOMPARE(image.data(), data);
    QCOMPARE(fromBytes.dataOffset(), offset);
    QCOMPARE(fromBytes.data(), data);
}

void TestReadFile::debugLines()
{
    const QString file = path(QStringLiteral("gap.srec"));
    QByteArray text = Scenario::sRecordFile(0x08000000, Scenario::pattern(16, 1));
    text += Scenario::sRecordFile(0x08000020, Scenario::pattern(16, 2));
    QVERIFY(Scenario::writeFile(file, text));

    LogCapture log;
    ReadFile image;
    image.processFile(file.toUtf8() + QByteArray("\0ignored", 8));
    QCOMPARE(image.data().size(), 48);
    const QStringList debug = log.messages(QtDebugMsg);
    QCOMPARE(debug,
             (QStringList { QStringLiteral("Processing input file: \"%1\"").arg(file),
                            QStringLiteral("Setting file offset to : 0x08000000"),
                            QStringLiteral("Padding 16 bytes at : 0x08000010"),
                            QStringLiteral("File read, image size is: 48 Bytes") }));
}

ORVANE_TEST_MAIN(TestReadFile)
#include "tst_readfile.moc"
