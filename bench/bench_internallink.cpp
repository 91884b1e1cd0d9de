// The internal link's cost per frame on one core, beside the line rate.
//
// Cases (each over a prebuilt frame with a 16-byte process-data payload):
//   receive      unstuff, CRC check, transport decode and delivery of a class-2
//                message (no acknowledgement to send)
//   receive-ack  the same for a class-1 message, with its acknowledgement
//                framed and written to the tty
//   send         a class-3 answer: header, CRC, stuffing, write
//   round-trip   a class-1 message through the send buffer (queue, timer,
//                write) and the handling of its acknowledgement
// Usage: bench_internallink [--case NAME] [--frames N] [--quiet]
// bench/run-internallink.sh adds instructions per frame (valgrind).
//
// The tty is a plain file under a private device root, so writes cost one
// system call and reach nothing.
#include "crcstd32.h"
#include "framelayer.h"
#include "linktypes.h"
#include "metatypes.h"
#include "transportlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Allocation counting by interposing malloc; not with a sanitizer, which
// brings its own allocator.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_BENCH_NO_COUNT
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_BENCH_NO_COUNT
#endif

namespace {
std::atomic<unsigned long> allocationCount { 0 };
}

#ifndef ORVANE_BENCH_NO_COUNT
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* malloc(size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
}
constexpr bool CountsAllocations = true;
#else
constexpr bool CountsAllocations = false;
#endif

namespace {

constexpr int LineBaud = 230400;
constexpr int BitsPerByte = 10; // start bit, 8 data bits, stop bit
constexpr int LineBytesPerSecond = LineBaud / BitsPerByte;
constexpr int DefaultFrames = 200000;
constexpr int Rounds = 3;

// A process image with one byte that needs an escape, as real ones often have.
const QByteArray Payload = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");

QByteArray wireFrame(quint8 control, quint8 serviceId, const QByteArray& payload)
{
    QByteArray message;
    message.append(char(control));
    message.append(char(serviceId));
    message.append(payload);
    CrcStd32::add(message);
    return FrameLayer().add(message);
}

struct Bench
{
    TransportLayer* link = nullptr;
    quint64 delivered = 0;

    // Runs `frames` frames of one case; returns false for an unknown case.
    bool run(const QString& name, int frames)
    {
        if (name == QLatin1String("receive")) {
            const QByteArray frame = wireFrame(0x80 | 0x05, SERV_ID_PROCESS_DATA, Payload);
            for (int i = 0; i < frames; ++i)
                link->readDataFromInternal(frame);
        } else if (name == QLatin1String("receive-ack")) {
            const QByteArray frame = wireFrame(0x40 | 0x05, SERV_ID_PROCESS_DATA, Payload);
            for (int i = 0; i < frames; ++i)
                link->readDataFromInternal(frame);
        } else if (name == QLatin1String("send")) {
            for (int i = 0; i < frames; ++i)
                link->readDataFromService(Payload, Internal, SERV_ID_PROCESS_DATA, MSG_CLASS_ACK);
        } else if (name == QLatin1String("round-trip")) {
            QByteArray acks[64];
            for (int n = 0; n < 64; ++n)
                acks[n] = wireFrame(quint8(0xC0 | n), SERV_ID_PROCESS_DATA, QByteArray());
            for (int i = 0; i < frames; ++i) {
                link->readDataFromService(Payload, Internal, SERV_ID_PROCESS_DATA,
                                          MSG_CLASS_TRANSP_ACK);
                link->readDataFromInternal(acks[i & 63]);
                if ((i & 1023) == 1023) // release the finished items' timers
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } else {
            return false;
        }
        return true;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir root;
    if (!root.isValid() || !QDir(root.path()).mkpath(QStringLiteral("dev")))
        return 1;
    QFile tty(root.path() + QStringLiteral("/dev/ttymxc0"));
    if (!tty.open(QIODevice::WriteOnly))
        return 1;
    tty.close();
    qputenv("ORVANE_DEVICE_ROOT", root.path().toLocal8Bit());
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");

    QCoreApplication app(argc, argv);
    registerOrvaneMetaTypes();

    QStringList cases = { QStringLiteral("receive"), QStringLiteral("receive-ack"),
                          QStringLiteral("send"), QStringLiteral("round-trip") };
    int frames = DefaultFrames;
    bool quiet = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--case") && i + 1 < args.size()) {
            cases = QStringList { args.at(++i) };
        } else if (args.at(i) == QLatin1String("--frames") && i + 1 < args.size()) {
            frames = args.at(++i).toInt();
        } else if (args.at(i) == QLatin1String("--quiet")) {
            quiet = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_internallink [--case receive|receive-ack|send|"
                         "round-trip] [--frames N] [--quiet]\n");
            return 2;
        }
    }
    if (frames <= 0)
        return 2;

    TransportLayer link;
    Bench bench;
    bench.link = &link;
    QObject::connect(&link, &TransportLayer::readyRead,
                     [&bench](const QByteArray& data, Link, quint8, quint8) {
                         bench.delivered += quint64(data.size());
                     });

    const int wireBytes = wireFrame(0x45, SERV_ID_PROCESS_DATA, Payload).size();
    const double lineFrames = double(LineBytesPerSecond) / wireBytes;
    if (!quiet) {
        std::printf("Internal link, one core: %d-byte payload, %d bytes on the wire\n",
                    Payload.size(), wireBytes);
        std::printf("Line rate: %d baud = %d bytes/s = %.0f frames/s of this size\n\n", LineBaud,
                    LineBytesPerSecond, lineFrames);
        std::printf("%-12s %14s %10s %14s %12s\n", "case", "frames/s", "ns/frame", "allocs/frame",
                    "x line rate");
    }

    for (const QString& name : cases) {
        double best = 0;
        unsigned long allocations = 0;
        for (int round = 0; round < (quiet ? 1 : Rounds); ++round) {
            const unsigned long before = allocationCount.load();
            QElapsedTimer clock;
            clock.start();
            if (!bench.run(name, frames)) {
                std::fprintf(stderr, "bench_internallink: unknown case %s\n", qPrintable(name));
                return 2;
            }
            const qint64 ns = clock.nsecsElapsed();
            allocations = allocationCount.load() - before;
            const double rate = double(frames) * 1e9 / double(qMax<qint64>(ns, 1));
            best = qMax(best, rate);
        }
        if (quiet)
            continue;
        const QString perFrame = CountsAllocations
            ? QString::number(double(allocations) / frames, 'f', 2)
            : QStringLiteral("n/a");
        std::printf("%-12s %14.0f %10.0f %14s %11.0fx\n", qPrintable(name), best, 1e9 / best,
                    qPrintable(perFrame), best / lineFrames);
    }
    if (bench.delivered == 0 && cases.contains(QStringLiteral("receive")))
        return 1;
    return 0;
}
