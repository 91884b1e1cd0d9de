// One cold start, measured from inside: the dashboard's own start-up (the
// facade in the installation this program is copied into, the fonts, the
// root document) or, with --minimal, a bare QML window of the same size
// started the same way. At the first frameSwapped it prints the time since
// ORVANE_BENCH_T0 (nanoseconds of the real-time clock, taken by the caller
// just before it started this program); one second later its resident
// memory (VmRSS and RssAnon of /proc/self/status), then it ends.
// Output lines: "started_ms <ms>" (the start-up done, before the event loop),
// "first_frame_ms <ms>", "cpu_ms <ms>" (user and system time of all threads
// up to that frame: what a loaded machine changes little), "vmrss_kb <kB>",
// "rssanon_kb <kB>".
#include "dashboardstartup.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int SettleMs = 1000;

long long nowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

// A field of /proc/self/status in kB; -1 when absent.
long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// User and system time of the whole process so far, in milliseconds; -1
// when /proc cannot be read.
double cpuMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which may hold blanks: the state
    // is field 3, utime field 14 and stime field 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks * 1000.0 / sysconf(_SC_CLK_TCK);
}

// Reports the first frame of the window, then the memory after it settled,
// then quits.
void measure(QQuickWindow* window, long long t0)
{
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [t0] {
            static bool seen = false;
            if (seen)
                return;
            seen = true;
            std::printf("first_frame_ms %.1f\ncpu_ms %.0f\n", (nowNs() - t0) / 1e6, cpuMs());
            std::fflush(stdout);
            QTimer::singleShot(SettleMs, [] {
                std::printf("vmrss_kb %ld\nrssanon_kb %ld\n", statusKb("VmRSS"),
                            statusKb("RssAnon"));
                std::fflush(stdout);
                // The facade's threads never end: leave without tearing down.
                std::_Exit(0);
            });
        },
        Qt::QueuedConnection);
}

QQuickWindow* firstWindow(QQmlApplicationEngine* engine)
{
    const QList<QObject*> roots = engine->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
}

} // namespace

int main(int argc, char* argv[])
{
    const char* t0Text = std::getenv("ORVANE_BENCH_T0");
    if (!t0Text) {
        std::fprintf(stderr, "bench_dashboard: ORVANE_BENCH_T0 is not set\n");
        return 2;
    }
    const long long t0 = std::atoll(t0Text);
    const bool minimal = argc > 1 && std::strcmp(argv[1], "--minimal") == 0;

    if (minimal) {
        // The same process settings as the dashboard, then only a window.
        qputenv("QT_IM_MODULE", QByteArrayLiteral("qtvirtualkeyboard"));
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QGuiApplication application(argc, argv);
        QQmlApplicationEngine engine;
        engine.loadData(
            "import QtQuick 2.9\nimport QtQuick.Window 2.2\n"
            "Window { width: 1024; height: 768; visible: true; color: \"#012a36\"\n"
            "  Text { anchors.centerIn: parent; text: \"Select User\"; color: \"white\" } }");
        QQuickWindow* window = firstWindow(&engine);
        if (!window)
            return 1;
        std::printf("started_ms %.1f\n", (nowNs() - t0) / 1e6);
        measure(window, t0);
        return application.exec();
    }

    DashboardStartup startup(argc, argv);
    if (!startup.start())
        return 1;
    QQuickWindow* window = firstWindow(startup.engine());
    if (!window)
        return 1;
    std::printf("started_ms %.1f\n", (nowNs() - t0) / 1e6);
    measure(window, t0);
    return startup.run();
}
