#include "bootloadersim.h"
#include "scenario.h"
#include "testmain.h"
#include "toolrun.h"

#include <QTemporaryDir>
#include <QtTest>

// Real S-record files made by srec_cat, with gaps: the memory the boot
// loader holds after McuLoader has programmed one equals srec_cat's binary
// of it, and equals what stm32flash leaves after writing the same image.
class TestMcuLoaderImages : public QObject
{
    Q_OBJECT
private slots:
    void init() { root = Scenario::useRowDeviceRoot(); }
    void sameAsSrecCatAndStm32flash_data();
    void sameAsSrecCatAndStm32flash();

private:
    QString root;
};

void TestMcuLoaderImages::sameAsSrecCatAndStm32flash_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint32>("start");
    QTest::addColumn<QList<quint32>>("chunkOffsets"); // from start
    QTest::addColumn<QList<int>>("chunkSizes");

    QTest::newRow("STM32F76x, three pieces with gaps")
        << int(ChipModel::Kind::F76) << 0x08000000u << QList<quint32> { 0, 0x1400, 0x3001 }
        << QList<int> { 1000, 333, 2000 };
    QTest::newRow("STM32F76x, odd start in the second sector")
        << int(ChipModel::Kind::F76) << 0x08008003u << QList<quint32> { 0, 0x203 }
        << QList<int> { 257, 700 };
    QTest::newRow("STM32L47x, 40 KiB across pages with a gap")
        << int(ChipModel::Kind::L47) << 0x08000000u << QList<quint32> { 0, 0x8000 }
        << QList<int> { 20 * 1024, 8 * 1024 };
}

void TestMcuLoaderImages::sameAsSrecCatAndStm32flash()
{
    QFETCH(int, kind);
    QFETCH(quint32, start);
    QFETCH(QList<quint32>, chunkOffsets);
    QFETCH(QList<int>, chunkSizes);

    // The S-record file, and srec_cat's binary of it (gaps 0xFF).
    QStringList arguments;
    for (int i = 0; i < chunkOffsets.size(); ++i) {
        const QString chunk = QStringLiteral("%1/chunk%2.bin").arg(root).arg(i);
        QVERIFY(Scenario::writeFile(chunk, Scenario::pattern(chunkSizes.at(i), quint32(10 + i))));
        arguments << chunk << "-binary"
                  << "-offset" << QStringLiteral("0x%1").arg(start + chunkOffsets.at(i), 0, 16);
    }
    const QString srec = root + QStringLiteral("/image.srec");
    const QString binary = root + QStringLiteral("/image.bin");
    QVERIFY(Scenario::runTool(
        "srec_cat",
        arguments
            + QStringList { QStringLiteral("-execution-start-address=0x%1").arg(start, 0, 16), "-o",
                            srec, "-motorola", "-address-length=4", "-disable=data-count" }));
    QVERIFY(Scenario::runTool("srec_cat",
                              { "(", srec, "-motorola", "-fill", "0xFF", "-over", srec, "-motorola",
                                ")", "-offset", QStringLiteral("-0x%1").arg(start, 0, 16), "-o",
                                binary, "-binary" }));
    const QByteArray image = Scenario::readFile(binary);
    QVERIFY(!image.isEmpty());

    BootloaderSim::Options options;
    options.kind = ChipModel::Kind(kind);
    const QString device = options.kind == ChipModel::Kind::L47 ? "--stm32l47" : "--stm32f76";

    // McuLoader programs one simulated chip...
    options.portPath = QStringLiteral("/dev/ttyMCULOADER");
    BootloaderSim programmed(options);
    QVERIFY(programmed.start());
    const Scenario::Result result = Scenario::run({ device, srec, options.portPath });
    QVERIFY(result.finished && !result.crashed);
    QCOMPARE(result.exitCode, 0);

    QByteArray expected(programmed.chip().flashSize(), char(0xFF));
    expected.replace(int(start - ChipModel::FlashBase), image.size(), image);
    QVERIFY(programmed.chip().flash() == expected);

    // ...and stm32flash writes srec_cat's binary into another (8N1: a
    // pseudo-terminal has no parity). It starts only on a word boundary, so
    // an odd start is reached through erased bytes written as they are.
    const quint32 alignedStart = start & ~3u;
    const QString alignedBinary = root + QStringLiteral("/aligned.bin");
    QVERIFY(Scenario::writeFile(alignedBinary,
                                QByteArray(int(start - alignedStart), char(0xFF)) + image));
    options.portPath = QStringLiteral("/dev/ttySTM32FLASH");
    BootloaderSim written(options);
    QVERIFY(written.start());
    const ToolRun::Outcome stm32flash
        = ToolRun::run(QStringLiteral("stm32flash"),
                       { "-b", "115200", "-m", "8n1", "-w", alignedBinary, "-v", "-S",
                         QStringLiteral("0x%1").arg(alignedStart, 0, 16), written.portPath() },
                       120000);
    QVERIFY2(stm32flash.finished && !stm32flash.crashed && stm32flash.exitCode == 0,
             stm32flash.standardOutput + stm32flash.standardError);
    QVERIFY(written.chip().flash() == programmed.chip().flash());
}

ORVANE_TEST_MAIN(TestMcuLoaderImages)
#include "tst_mculoader_images.moc"
