#pragma once

// What bench_jsonpush and its two push peers (the facade and a bare
// QWebSocketServer) agree on: the tag whose value carries the stamp, the
// stamp itself, and the command channel.

#include <QCoreApplication>
#include <QLatin1String>
#include <QSocketNotifier>

#include <functional>

#include <time.h>
#include <unistd.h>

namespace JsonPushBench {

// A tag of the fixture's store that nothing else writes (it comes from the
// base unit, and none runs), listed with a trigger, so every push it causes
// is one the benchmark made.
inline QLatin1String stampTag()
{
    return QLatin1String("engine_rpm");
}

// Stamps are CLOCK_MONOTONIC nanoseconds, which every process of the machine
// shares, reduced so that a JSON number (a double) holds them exactly; a
// difference is taken modulo the same, so the wrap every 11 days is harmless.
constexpr qint64 StampModulo = 1000000000000000LL;

inline qint64 monotonicStamp()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (qint64(now.tv_sec) * 1000000000LL + now.tv_nsec) % StampModulo;
}

// Nanoseconds from stamp `from` to stamp `to`.
inline qint64 stampDifference(qint64 from, qint64 to)
{
    return ((to - from) % StampModulo + StampModulo) % StampModulo;
}

// A push peer's commands: every byte on its stdin asks for one push at once;
// the end of stdin ends the program. Main thread.
inline void onPushCommands(QObject* context, const std::function<void()>& push)
{
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, push] {
        char bytes[64];
        const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (count <= 0) {
            notifier->setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        for (ssize_t i = 0; i < count; ++i)
            push();
    });
}

} // namespace JsonPushBench
