// Time to program a 512 KiB image through the boot-loader simulator: McuLoader
// (S-record file: erase, write, verify) side by side with Debian's stm32flash
// (the same image as a binary: erase, write, verify), both devices, 8N1 on a
// pseudo-terminal. Prints its figures; asserts nothing about them.
//
// McuLoader's figure includes the boot loader's start-up wait it always
// makes before synchronising (2600 ms STM32L47x, 300 ms STM32F76x); the
// line below the table gives it without.

#include "bootloadersim.h"
#include "toolrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int ImageSize = 512 * 1024;
constexpr quint32 ImageAddress = 0x08000000;
constexpr int BytesPerRecord = 32;
constexpr int Runs = 3;
constexpr int RunTimeoutMs = 600000;

QByteArray image()
{
    QByteArray bytes(ImageSize, '\0');
    quint32 state = 12345;
    for (int i = 0; i < ImageSize; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = char(state >> 16);
    }
    return bytes;
}

QByteArray s3Line(quint32 address, const QByteArray& data)
{
    QByteArray bytes;
    bytes.append(char(data.size() + 5));
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char(address >> shift));
    bytes.append(data);
    quint8 sum = 0;
    for (const char byte : bytes)
        sum = quint8(sum + quint8(byte));
    bytes.append(char(quint8(~sum)));
    return "S3" + bytes.toHex().toUpper() + '\n';
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// Milliseconds for one client run against a fresh simulated chip, or -1.
qint64 timeOne(ChipModel::Kind kind, const QString& program, const QStringList& arguments,
               const QByteArray& expected)
{
    BootloaderSim::Options options;
    options.kind = kind;
    BootloaderSim sim(options);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "bench_mculoader: %s\n", qPrintable(error));
        return -1;
    }
    // McuLoader is given the port's system path and finds it under the
    // device root itself; stm32flash is given the file under the root.
    QStringList withPort = arguments;
    for (QString& argument : withPort) {
        argument.replace(QLatin1String("@SYSTEMPORT@"),
                         QLatin1String(BootloaderSim::DefaultPortPath));
        argument.replace(QLatin1String("@PORT@"), sim.portPath());
    }
    QElapsedTimer timer;
    timer.start();
    const ToolRun::Outcome outcome = ToolRun::run(program, withPort, RunTimeoutMs);
    const qint64 elapsed = timer.elapsed();
    if (!outcome.finished || outcome.crashed || outcome.exitCode != 0
        || sim.chip().flash().left(expected.size()) != expected) {
        std::fprintf(stderr, "bench_mculoader: %s failed\n%s", qPrintable(program),
                     outcome.standardError.constData());
        return -1;
    }
    return elapsed;
}

qint64 best(ChipModel::Kind kind, const QString& program, const QStringList& arguments,
            const QByteArray& expected)
{
    qint64 fastest = -1;
    for (int run = 0; run < Runs; ++run) {
        const qint64 ms = timeOne(kind, program, arguments, expected);
        if (ms < 0)
            return -1;
        if (fastest < 0 || ms < fastest)
            fastest = ms;
    }
    return fastest;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    // Every port and GPIO file lives under this temporary device root.
    qputenv("ORVANE_DEVICE_ROOT", QFile::encodeName(root.path()));

    const QByteArray bytes = image();
    QByteArray srec;
    for (int offset = 0; offset < bytes.size(); offset += BytesPerRecord)
        srec += s3Line(ImageAddress + quint32(offset), bytes.mid(offset, BytesPerRecord));
    const QString srecPath = root.filePath(QStringLiteral("image.srec"));
    const QString binPath = root.filePath(QStringLiteral("image.bin"));
    if (!write(srecPath, srec) || !write(binPath, bytes))
        return 1;

    std::printf("Programming %d KiB at 0x%08X through the boot-loader simulator, best of %d runs\n",
                ImageSize / 1024, ImageAddress, Runs);
    std::printf("%-10s %14s %14s\n", "device", "McuLoader ms", "stm32flash ms");
    struct Device
    {
        ChipModel::Kind kind;
        const char* name;
        const char* flag;
        int bootWaitMs;
    };
    const Device devices[] = { { ChipModel::Kind::F76, "STM32F76x", "--stm32f76", 300 },
                               { ChipModel::Kind::L47, "STM32L47x", "--stm32l47", 2600 } };
    int status = 0;
    for (const Device& device : devices) {
        const qint64 mcuLoader
            = best(device.kind, QStringLiteral(MCULOADER_PATH),
                   { QLatin1String(device.flag), srecPath, QStringLiteral("@SYSTEMPORT@") }, bytes);
        const qint64 stm32flash = best(
            device.kind, QStringLiteral("stm32flash"),
            { "-b", "115200", "-m", "8n1", "-w", binPath, "-v", "-S", "0x08000000", "@PORT@" },
            bytes);
        if (mcuLoader < 0 || stm32flash < 0)
            status = 1;
        std::printf("%-10s %14lld %14lld   (McuLoader without its %d ms start-up wait: %lld ms)\n",
                    device.name, mcuLoader, stm32flash, device.bootWaitMs,
                    mcuLoader < 0 ? -1 : mcuLoader - device.bootWaitMs);
    }
    return status;
}
