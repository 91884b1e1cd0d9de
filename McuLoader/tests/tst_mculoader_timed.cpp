#include "bootloadersim.h"
#include "scenario.h"
#include "testmain.h"
#include "toolrun.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

// The real McuLoader against the simulator keeping the real chip's time:
// images that start and end off the chip's write unit go in as whole units
// with erased bytes around them (a real boot loader refuses anything else),
// and read back by stm32flash equal to srec_cat's image with 0xFF around it;
// and a run takes at least the time its bytes need on the 115200-baud line.
// Each row runs as a test of its own (the STM32F76x's mass erase alone takes
// 16 s).

namespace {

constexpr quint32 Boundary = 0x08000800; // a page and a double word
constexpr int ImageSize = 1000; // a multiple of 8: the end is as far off as the start
constexpr int Margin = 16; // read back around the written units
constexpr int WriteUnitMax = 8;

QString hex(quint32 value)
{
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

} // namespace

class TestMcuLoaderTimed : public QObject
{
    Q_OBJECT
private slots:
    void init() { root = Scenario::useRowDeviceRoot(); }
    void unalignedImages_data();
    void unalignedImages();
    void takesTheLineTime();

private:
    QString root;
};

void TestMcuLoaderTimed::unalignedImages_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("offset"); // of the start and the end past a double word

    for (const int offset : { 1, 3, 5, 7 }) {
        QTest::newRow(qPrintable(QStringLiteral("STM32F76x %1 past").arg(offset)))
            << int(ChipModel::Kind::F76) << offset;
        QTest::newRow(qPrintable(QStringLiteral("STM32L47x %1 past").arg(offset)))
            << int(ChipModel::Kind::L47) << offset;
    }
}

void TestMcuLoaderTimed::unalignedImages()
{
    QFETCH(int, kind);
    QFETCH(int, offset);
    const quint32 start = Boundary + quint32(offset);
    const quint32 end = start + ImageSize;

    // srec_cat makes the S-record file, and the image with 0xFF around it
    // over the window that is read back.
    const QString chunk = root + QStringLiteral("/chunk.bin");
    const QString srec = root + QStringLiteral("/image.srec");
    const QString window = root + QStringLiteral("/window.bin");
    const QString readBack = root + QStringLiteral("/readback.bin");
    const QByteArray image = Scenario::pattern(ImageSize, quint32(offset));
    QVERIFY(Scenario::writeFile(chunk, image));
    QVERIFY(Scenario::runTool("srec_cat",
                              { chunk, "-binary", "-offset", hex(start), "-o", srec, "-motorola",
                                "-address-length=4", "-disable=data-count" }));
    const quint32 windowStart = (start & ~quint32(WriteUnitMax - 1)) - Margin;
    const quint32 windowEnd = ((end + WriteUnitMax - 1) & ~quint32(WriteUnitMax - 1)) + Margin;
    QVERIFY(Scenario::runTool("srec_cat",
                              { srec, "-motorola", "-fill", "0xFF", hex(windowStart),
                                hex(windowEnd), "-offset", QStringLiteral("-") + hex(windowStart),
                                "-o", window, "-binary" }));
    const QByteArray expectedWindow = Scenario::readFile(window);
    QCOMPARE(expectedWindow.size(), int(windowEnd - windowStart));

    BootloaderSim::Options options;
    options.kind = ChipModel::Kind(kind);
    BootloaderSim sim(options);
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    const QString device = options.kind == ChipModel::Kind::L47 ? "--stm32l47" : "--stm32f76";
    const Scenario::Result result = Scenario::run({ device, srec, "/dev/ttyBOOT" });
    QVERIFY(result.finished);
    QVERIFY2(!result.crashed && result.exitCode == 0, result.standardError.constData());

    // Every block the boot loader took is whole units, and none was refused.
    const int unit = sim.chip().writeUnit();
    static const QRegularExpression write(
        QStringLiteral("^WRITE 0x(0800[0-9A-F]{4}) (\\d+) in \\d+ us$"));
    int blocks = 0;
    for (const QString& line : sim.commandLog()) {
        QVERIFY2(!line.startsWith(QLatin1String("NACK")), qPrintable(line));
        const QRegularExpressionMatch match = write.match(line);
        if (!match.hasMatch())
            continue;
        ++blocks;
        QCOMPARE(match.captured(1).toUInt(nullptr, 16) % quint32(unit), 0u);
        QCOMPARE(match.captured(2).toInt() % unit, 0);
        QVERIFY(match.captured(2).toInt() <= 256);
    }
    QCOMPARE(blocks, 4);

    QByteArray expectedFlash(sim.chip().flashSize(), char(0xFF));
    expectedFlash.replace(int(start - ChipModel::FlashBase), image.size(), image);
    QVERIFY(sim.chip().flash() == expectedFlash);

    // stm32flash reads the window back through the same boot loader.
    QByteArray output;
    QVERIFY(Scenario::runTool(
        "stm32flash",
        { "-b", "115200", "-m", "8n1", "-r", readBack, "-S",
          QStringLiteral("%1:%2").arg(hex(windowStart)).arg(windowEnd - windowStart),
          sim.portPath() },
        &output));
    QCOMPARE(Scenario::readFile(readBack).toHex(), expectedWindow.toHex());
}

void TestMcuLoaderTimed::takesTheLineTime()
{
    // The STM32L47x: its mass erase takes 22 ms, so the line's time shows.
    constexpr int Size = 4096;
    constexpr int Blocks = Size / 256;
    constexpr int FixedWaitMs = 2600; // McuLoader's own wait for the boot loader
    // Per block on the line: WRITE MEMORY (command 2, address 5, count,
    // data and checksum 258, three ACKs) and READ MEMORY (command 2,
    // address 5, count 2, three ACKs and the data).
    constexpr int WriteBytes = 2 + 5 + 258 + 3;
    constexpr int ReadBytes = 2 + 5 + 2 + 3 + 256;
    const qint64 lineNs = qint64(Blocks) * (WriteBytes + ReadBytes) * BootloaderSim::LineByteNs;

    BootloaderSim::Options options;
    options.kind = ChipModel::Kind::L47;
    BootloaderSim sim(options);
    QVERIFY(sim.start());
    const QString file = root + QStringLiteral("/image.srec");
    QVERIFY(
        Scenario::writeFile(file, Scenario::sRecordFile(0x08000000, Scenario::pattern(Size, 4))));

    QElapsedTimer timer;
    timer.start();
    const Scenario::Result result = Scenario::run({ "--stm32l47", file, "/dev/ttyBOOT" });
    const qint64 elapsedNs = timer.nsecsElapsed();
    QVERIFY(result.finished);
    QVERIFY2(!result.crashed && result.exitCode == 0, result.standardError.constData());

    // A lower bound only: the simulator lets no reply out before its bytes
    // and the request's are across the line.
    QVERIFY2(elapsedNs >= FixedWaitMs * 1000000LL + lineNs,
             qPrintable(QStringLiteral("%1 ms, the line needs %2 ms besides the %3 ms wait")
                            .arg(elapsedNs / 1000000)
                            .arg(lineNs / 1000000)
                            .arg(FixedWaitMs)));
    // The erase and each write took the datasheet's time: 22.13 ms for the
    // mass erase, 32 double words of 81.69 us for 256 bytes.
    const QStringList log = sim.commandLog();
    QVERIFY2(log.contains(QStringLiteral("EXTENDED_ERASE mass in 22130 us")),
             qPrintable(log.join(QLatin1Char('|'))));
    QCOMPARE(
        log.filter(QRegularExpression(QStringLiteral("^WRITE 0x080[0-9A-F]{5} 256 in 2614 us$")))
            .size(),
        Blocks);
    QVERIFY(sim.chip().flash().left(Size) == Scenario::pattern(Size, 4));
}

ORVANE_TEST_MAIN(TestMcuLoaderTimed)
#include "tst_mculoader_timed.moc"
