// bench_idle: the idle cost of a program on the unit. Run by
// bench/run-idle.sh in three forms:
//   - as the demo's control-system application (no arguments): holds the
//     facade, prints nothing while the simulators send their periodic traffic;
//   - with --floor: a bare Qt program running only the facade's idle timers,
//     each doing nothing, each in the thread the facade runs it in;
//   - with --floor-one-thread: the polls' timers alone, all in the main
//     thread, where they share wake-ups the facade's threads cannot share.
// After a warm-up it takes the CPU time and context switches of every thread
// from /proc, waits, takes them again and prints the differences, then quits.
// The measuring itself happens only at the two snapshots, so it costs the
// figures nothing. Settings from the environment, since the demo starts the
// application without arguments: ORVANE_IDLE_WARMUP_S (default 5),
// ORVANE_IDLE_SECONDS (default 60), ORVANE_IDLE_REPORT (a file to append the
// report to; default standard output).
#include "orvanelink.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace {

struct ThreadSample
{
    QString name;
    qint64 cpuTicks = 0; // user + system, in clock ticks
    qint64 switches = 0; // voluntary + involuntary
};

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

qint64 statusField(const QByteArray& status, const QByteArray& key)
{
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

QMap<QString, ThreadSample> sampleThreads()
{
    QMap<QString, ThreadSample> threads;
    const QDir taskDir(QStringLiteral("/proc/self/task"));
    for (const QString& tid : taskDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString base = taskDir.filePath(tid);
        const QByteArray stat = readProcFile(base + QStringLiteral("/stat"));
        const int close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // Fields after the name: state is field 3, utime 14, stime 15.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        ThreadSample sample;
        sample.name = QString::fromLocal8Bit(
            stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1));
        sample.cpuTicks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
        const QByteArray status = readProcFile(base + QStringLiteral("/status"));
        sample.switches = statusField(status, "voluntary_ctxt_switches:")
            + statusField(status, "nonvoluntary_ctxt_switches:");
        threads.insert(tid, sample);
    }
    return threads;
}

int envSeconds(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// A thread that runs timers doing nothing, as one of the facade's threads
// runs its polls.
class TimerThread
{
public:
    TimerThread(const char* name, std::initializer_list<int> intervalsMs)
    {
        thread.setObjectName(QString::fromLatin1(name));
        for (int intervalMs : intervalsMs) {
            auto* timer = new QTimer;
            timer->setInterval(intervalMs);
            QObject::connect(timer, &QTimer::timeout, [] {});
            QObject::connect(&thread, &QThread::started, timer, qOverload<>(&QTimer::start));
            timer->moveToThread(&thread);
            timers.push_back(timer);
        }
        thread.start();
    }
    // Never ends, like the facade's threads: the program leaves with _exit.

private:
    QThread thread;
    std::vector<QTimer*> timers;
};

// The facade's idle timers, each doing nothing. Main thread: the backlight
// reading (200 ms), the machine-stop poll (250 ms), the address poll
// (1000 ms), the battery reading (2500 ms) and the demo installation's JSON
// pushes (UDP 200 ms, WebSocket 2000 ms).
std::vector<std::unique_ptr<QTimer>> mainThreadTimers(std::initializer_list<int> intervalsMs)
{
    std::vector<std::unique_ptr<QTimer>> timers;
    for (int intervalMs : intervalsMs) {
        auto timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [] {});
        timer->start(intervalMs);
        timers.push_back(std::move(timer));
    }
    return timers;
}

// The floor as the facade runs its timers: each in the thread the facade
// runs it in, as timers of different threads never share a wake-up.
void startFloorThreads()
{
    new TimerThread("ServiceThread", { 500 }); // the process data
    new TimerThread("WifiThread", { 1000 }); // the WiFi strength
    new TimerThread("TouchThread", { 1000 }); // the touch-controller status
    new TimerThread("GLinkTcp", { 250 }); // the G-link heartbeat
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // --floor: the facade's timers in the facade's threads; --floor-one-thread:
    // the polls' timers alone, all in the main thread (the floor measured
    // first, kept to compare with).
    const bool oneThreadFloor = app.arguments().contains(QStringLiteral("--floor-one-thread"));
    const bool floor = oneThreadFloor || app.arguments().contains(QStringLiteral("--floor"));
    const int warmupS = envSeconds("ORVANE_IDLE_WARMUP_S", 5);
    const int seconds = envSeconds("ORVANE_IDLE_SECONDS", 60);

    std::vector<std::unique_ptr<QTimer>> timers;
    if (oneThreadFloor) {
        timers = mainThreadTimers({ 200, 250, 500, 1000, 1000, 1000 });
    } else if (floor) {
        timers = mainThreadTimers({ 200, 250, 1000, 2500, 200, 2000 });
        startFloorThreads();
    } else {
        new OrvaneLink(); // never deleted: its threads run until the process ends
    }

    QMap<QString, ThreadSample> before;
    QElapsedTimer clock;
    QTimer::singleShot(warmupS * 1000, [&] {
        before = sampleThreads();
        clock.start();
        QTimer::singleShot(seconds * 1000, [&] {
            const QMap<QString, ThreadSample> after = sampleThreads();
            const double elapsedS = clock.nsecsElapsed() / 1e9;
            const double tick = double(sysconf(_SC_CLK_TCK));
            const qint64 rssKiB
                = statusField(readProcFile(QStringLiteral("/proc/self/status")), "VmRSS:");

            QFile out;
            const QString reportPath = qEnvironmentVariable("ORVANE_IDLE_REPORT");
            if (reportPath.isEmpty())
                out.open(stdout, QIODevice::WriteOnly);
            else
                out.setFileName(reportPath), out.open(QIODevice::Append);
            QTextStream report(&out);
            const QString label = oneThreadFloor ? QStringLiteral("floor-one-thread")
                : floor                          ? QStringLiteral("floor")
                                                 : QStringLiteral("facade");
            double totalCpuS = 0;
            double totalSwitches = 0;
            for (auto it = after.cbegin(); it != after.cend(); ++it) {
                const ThreadSample first = before.value(it.key());
                const double cpuS = (it->cpuTicks - first.cpuTicks) / tick;
                const double switches = (it->switches - first.switches) / elapsedS;
                totalCpuS += cpuS;
                totalSwitches += switches;
                report << label << " thread " << it.key() << ' ' << it->name << ": cpu "
                       << QString::number(cpuS, 'f', 2) << " s, switches/s "
                       << QString::number(switches, 'f', 1) << '\n';
            }
            report << label << " total: cpu " << QString::number(totalCpuS, 'f', 2) << " s in "
                   << QString::number(elapsedS, 'f', 1) << " s ("
                   << QString::number(100.0 * totalCpuS / elapsedS, 'f', 3)
                   << " % of one core), switches/s " << QString::number(totalSwitches, 'f', 1)
                   << ", rss " << rssKiB << " KiB\n";
            report << label << " cpu_seconds " << totalCpuS << '\n';
            report.flush();
            out.close();
            // Like the unit's programs, the facade is never torn down: its
            // threads run until the process ends.
            ::_exit(0);
        });
    });
    return app.exec();
}
