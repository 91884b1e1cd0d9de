// Programming a 64 KiB image through the boot-loader simulator keeping the
// real chip's time (115200-baud 8E1 line time, datasheet erase and write
// times, boot-loader start-up): McuLoader (S-record file: mass erase, write,
// verify) beside Debian's stm32flash -w -v (the same image as a binary: erases
// the pages it writes, writes and verifies block by block), both devices, on a
// pseudo-terminal. Prints its figures; asserts nothing about them.
//
// McuLoader's phases come from its debug lines (-d), each stamped as it
// arrives on its standard error. Write and verify are also measured for both
// tools from the simulator's command log, the same way for each: from the
// end of the last erase to the last READ MEMORY request.

#include "bootloadersim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int ImageSize = 64 * 1024;
constexpr quint32 ImageAddress = 0x08000000;
constexpr int BytesPerRecord = 32;
constexpr int RunTimeoutMs = 300000;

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

// A line and when it came, ms since the run started.
struct Stamped
{
    double ms;
    QString line;
};

// One client run against a fresh simulated chip.
struct Run
{
    bool ok = false;
    double totalMs = 0;
    QVector<Stamped> debug; // the client's standard-error lines
    QVector<Stamped> simulator; // the simulator's command log
    QByteArray errorText;

    // When the first line starting with `prefix` came; -1 when none did.
    static double at(const QVector<Stamped>& lines, const QString& prefix, bool last = false)
    {
        double found = -1;
        for (const Stamped& stamped : lines) {
            if (stamped.line.startsWith(prefix)) {
                found = stamped.ms;
                if (!last)
                    break;
            }
        }
        return found;
    }

    // From the end of the last erase (its log line and its time "in N us")
    // to the last READ MEMORY request of the flash, ms; -1 when not found.
    double writeAndVerifyMs() const
    {
        static const QRegularExpression erase(QStringLiteral("ERASE .* in (\\d+) us$"));
        double eraseEnd = -1;
        for (const Stamped& stamped : simulator) {
            const QRegularExpressionMatch match = erase.match(stamped.line);
            if (match.hasMatch())
                eraseEnd = stamped.ms + match.captured(1).toDouble() / 1000.0;
        }
        const double lastRead = at(simulator, QStringLiteral("READ 0x080"), true);
        return eraseEnd < 0 || lastRead < 0 ? -1 : lastRead - eraseEnd;
    }

    double eraseMs() const
    {
        static const QRegularExpression erase(QStringLiteral("ERASE .* in (\\d+) us$"));
        double total = 0;
        for (const Stamped& stamped : simulator) {
            const QRegularExpressionMatch match = erase.match(stamped.line);
            if (match.hasMatch())
                total += match.captured(1).toDouble() / 1000.0;
        }
        return total;
    }
};

Run runOnce(ChipModel::Kind kind, const QString& program, const QStringList& arguments,
            const QByteArray& expected)
{
    Run run;
    BootloaderSim::Options options;
    options.kind = kind;
    BootloaderSim sim(options);
    QString error;
    if (!sim.start(&error)) {
        run.errorText = error.toLocal8Bit();
        return run;
    }
    QStringList withPort = arguments;
    for (QString& argument : withPort)
        argument.replace(QLatin1String("@PORT@"), sim.portPath());

    QElapsedTimer clock;
    auto now = [&clock] { return double(clock.nsecsElapsed()) / 1e6; };
    QObject::connect(&sim, &BootloaderSim::logged, [&](const QString& line) {
        run.simulator.append({ now(), line });
    });

    QProcess process;
    QByteArray pendingError;
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
        const double ms = now();
        pendingError += process.readAllStandardError();
        int end = 0;
        while ((end = pendingError.indexOf('\n')) >= 0) {
            run.debug.append({ ms, QString::fromLocal8Bit(pendingError.left(end)) });
            pendingError.remove(0, end + 1);
        }
    });
    QEventLoop loop;
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(RunTimeoutMs);
    clock.start();
    process.start(program, withPort);
    if (!process.waitForStarted()) {
        run.errorText = "cannot start " + program.toLocal8Bit();
        return run;
    }
    loop.exec();
    run.totalMs = now();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        run.errorText = "timed out";
        return run;
    }
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
        && sim.chip().flash().left(expected.size()) == expected;
    if (!run.ok)
        run.errorText = process.readAllStandardOutput() + pendingError;
    return run;
}

// The faster of two runs; a failed run wins, so that it is reported.
Run faster(const Run& a, const Run& b)
{
    if (!a.ok || !b.ok)
        return a.ok ? b : a;
    return b.totalMs < a.totalMs ? b : a;
}

// The text of a debug line of McuLoader's message handler: function:line:"text"
// with a source context (debug builds), McuLoader:"text" without (release).
QVector<Stamped> debugTexts(const QVector<Stamped>& lines)
{
    static const QRegularExpression debug(QStringLiteral("^(?:McuLoader|.*?:\\d+):\"(.*)\"$"));
    QVector<Stamped> texts;
    for (const Stamped& stamped : lines) {
        const QRegularExpressionMatch match = debug.match(stamped.line);
        if (match.hasMatch())
            texts.append({ stamped.ms, match.captured(1) });
    }
    return texts;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 1;
    const QStringList arguments = app.arguments();
    const int runsIndex = arguments.indexOf(QStringLiteral("--runs"));
    if (runsIndex > 0 && runsIndex + 1 < arguments.size())
        runs = qMax(1, arguments.at(runsIndex + 1).toInt());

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

    std::printf("Programming %d KiB at 0x%08X through the boot-loader simulator in real time\n"
                "(115200 baud 8E1, datasheet erase and write times), best of %d run(s); ms\n",
                ImageSize / 1024, ImageAddress, runs);
    struct Device
    {
        ChipModel::Kind kind;
        const char* name;
        const char* flag;
        double fixedWaitMs; // McuLoader's wait for the boot loader, before synchronising
    };
    const Device devices[] = { { ChipModel::Kind::F76, "STM32F76x", "--stm32f76", 300 },
                               { ChipModel::Kind::L47, "STM32L47x", "--stm32l47", 2600 } };
    int status = 0;
    for (const Device& device : devices) {
        // The two tools take turns, so a busy spell of the machine does not
        // fall on one of them only; each keeps its fastest run.
        Run mcu;
        Run stm;
        for (int i = 0; i < runs; ++i) {
            const Run mcuRun = runOnce(device.kind, QStringLiteral(MCULOADER_PATH),
                                       { "-d", QLatin1String(device.flag), srecPath,
                                         QLatin1String(BootloaderSim::DefaultPortPath) },
                                       bytes);
            const Run stmRun = runOnce(
                device.kind, QStringLiteral("stm32flash"),
                { "-b", "115200", "-m", "8n1", "-w", binPath, "-v", "-S", "0x08000000", "@PORT@" },
                bytes);
            mcu = i == 0 ? mcuRun : faster(mcu, mcuRun);
            stm = i == 0 ? stmRun : faster(stm, stmRun);
        }
        if (!mcu.ok || !stm.ok) {
            std::fprintf(stderr, "bench_mculoader: %s: %s failed: %s\n", device.name,
                         mcu.ok ? "stm32flash" : "McuLoader",
                         (mcu.ok ? stm.errorText : mcu.errorText).constData());
            status = 1;
            continue;
        }
        const QVector<Stamped> texts = debugTexts(mcu.debug);
        const double opened = Run::at(texts, QStringLiteral("Opened serial port"));
        const double identified = Run::at(texts, QStringLiteral("Get signature"));
        const double erased = Run::at(texts, QStringLiteral("Erase device"));
        const double writeStart = Run::at(texts, QStringLiteral("Write data at 0x08"));
        const double writeDone = Run::at(texts, QStringLiteral("Write done"), true);
        const double verifyStart = Run::at(texts, QStringLiteral("Verify data at"));
        const double verifyDone = Run::at(texts, QStringLiteral("Verify OK"));

        std::printf("\n%s\n", device.name);
        std::printf("  McuLoader total              %8.0f\n", mcu.totalMs);
        std::printf("    start-up (to port open)    %8.0f\n", opened);
        std::printf("    fixed wait                 %8.0f\n", device.fixedWaitMs);
        std::printf("    synchronisation, GET, ID   %8.0f\n",
                    identified - opened - device.fixedWaitMs);
        std::printf("    erase (protection, mass)   %8.0f\n", erased - identified);
        std::printf("    write                      %8.0f\n", writeDone - writeStart);
        std::printf("    verify                     %8.0f\n", verifyDone - verifyStart);
        std::printf("    end                        %8.0f\n", mcu.totalMs - verifyDone);
        std::printf("  stm32flash -w -v total       %8.0f\n", stm.totalMs);
        const double mcuWriteVerify = mcu.writeAndVerifyMs();
        const double stmWriteVerify = stm.writeAndVerifyMs();
        // What the line and the flash alone need for write and verify: per
        // 256-byte block, WRITE MEMORY's 265 bytes out and 3 ACKs back, READ
        // MEMORY's 9 out and 3 ACKs and the data back, and the programming.
        const int blocks = ImageSize / 256;
        const double floorMs
            = (double(blocks) * (268 + 268) * BootloaderSim::LineByteNs
               + double(blocks) * ChipModel(device.kind).programNs(ImageAddress, 256))
            / 1e6;
        std::printf("  write and verify, at the simulator: McuLoader %.0f, stm32flash %.0f: "
                    "%.3fx (goal at most 1.0x); line and flash alone %.0f\n",
                    mcuWriteVerify, stmWriteVerify, mcuWriteVerify / stmWriteVerify, floorMs);
        const double eraseDifference = mcu.eraseMs() - stm.eraseMs();
        const double allowance = stm.totalMs + device.fixedWaitMs + eraseDifference;
        std::printf("  total: McuLoader %.0f; stm32flash + fixed wait %.0f + erase difference "
                    "%.0f (mass %.0f, pages %.0f) = %.0f: %s\n",
                    mcu.totalMs, device.fixedWaitMs, eraseDifference, mcu.eraseMs(), stm.eraseMs(),
                    allowance, mcu.totalMs <= allowance ? "within" : "over");
    }
    return status;
}
