// Latency of a machine stop through the whole remote unit: from the moment
// the simulated microcontroller reports the stop (its process image with tag
// `state` 4, written to the pseudo-terminal at once) to the moment the M_STOP
// frame is read by the simulated base unit. The path is the real one: serial
// port and internal-link stack in the service thread, the system event
// service, the G-link controller in its thread and its transport, either TCP
// on loopback or the fallback tunnel back through the microcontroller's
// G-fallback service.
//
// Each run arms the remote (the facade's arm, then the firmware's state 3),
// waits until the link is up, and stops. Over the tunnel the fallback is
// brought up by arming (mode 2) and left again after the stop, as on the unit.
//
// Over TCP the runs are made twice: quiet, then with wrk loading the REST
// API's GET "/api/1.0/tags" at 64 connections ("tcp+web"). wrk stands for
// web clients on other machines, so it runs at the lowest priority (nice 19):
// what competes with the stop is the unit's own web work, its HTTP handler
// threads, not a load generator the unit would never host.
//
// Usage: bench_machinestop [--runs N] [--carrier tcp|tunnel|both] [--verbose]
// Runs inside an isolated test environment: bench/run-machinestop.sh.
#include "glinkfacadefixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const QString Address = QStringLiteral("127.31.0.9");
constexpr int StopWaitMs = 10000;

bool verbose = false;

void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (verbose || type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

struct Figures
{
    std::vector<double> ms;
    int failures = 0;
};

// Median and 99th percentile of a row, for comparing rows.
struct Summary
{
    double median = 0;
    double p99 = 0;
};

Summary print(const char* carrier, Figures figures)
{
    std::vector<double>& ms = figures.ms;
    if (ms.empty()) {
        std::printf("%-7s no stop arrived (%d failures)\n", carrier, figures.failures);
        return Summary();
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * ms.size()))]; };
    double sum = 0;
    for (double value : ms)
        sum += value;
    std::printf(
        "%-7s runs %3zu  median %7.2f ms  mean %7.2f ms  p90 %7.2f ms  p99 %7.2f ms  "
        "min %7.2f ms  worst %7.2f ms%s\n",
        carrier, ms.size(), at(0.5), sum / ms.size(), at(0.9), at(0.99), ms.front(), ms.back(),
        figures.failures ? qPrintable(QStringLiteral("  (%1 failed)").arg(figures.failures)) : "");
    return Summary { at(0.5), at(0.99) };
}

// wrk loading the REST API's GET "/api/1.0/tags" at 64 connections (the
// fixture's application serves it on 127.0.0.1:8080), at nice 19; null when
// wrk cannot run or its load does not start.
QProcess* startWebLoad()
{
    auto* wrk = new QProcess;
    wrk->setProcessChannelMode(QProcess::MergedChannels);
    wrk->start(QStringLiteral("nice"),
               { QStringLiteral("-n19"), QStringLiteral("wrk"), QStringLiteral("-t4"),
                 QStringLiteral("-c64"), QStringLiteral("-d600s"),
                 QStringLiteral("http://127.0.0.1:8080/api/1.0/tags") });
    if (!wrk->waitForStarted(StopWaitMs)) {
        delete wrk;
        return nullptr;
    }
    // Its connections are up within this.
    QTest::qWait(1000);
    if (wrk->state() != QProcess::Running) {
        std::fprintf(stderr, "%s", wrk->readAll().constData());
        delete wrk;
        return nullptr;
    }
    return wrk;
}

// One stop: ms from the firmware's state 4 to the M_STOP read by the base
// unit over `carrier`; negative when none came.
double oneStop(GLinkFacadeFixture& fixture, GLinkFacadeFixture::Carrier carrier)
{
    BaseUnitSessionHost* host = carrier == GLinkFacadeFixture::Carrier::Tcp
        ? static_cast<BaseUnitSessionHost*>(fixture.server.get())
        : static_cast<BaseUnitSessionHost*>(fixture.tunnel.get());
    QEventLoop loop;
    QElapsedTimer clock;
    double latency = -1;
    QObject context;
    QObject::connect(host, &BaseUnitSessionHost::messageReceived, &context,
                     [&](quint8 msgId, const QByteArray&) {
                         if (msgId == BaseUnitCodec::MachineStop && latency < 0) {
                             latency = clock.nsecsElapsed() / 1e6;
                             loop.quit();
                         }
                     });
    QTimer::singleShot(StopWaitMs, &loop, &QEventLoop::quit);
    clock.start();
    // The image goes out now, from the simulator's thread.
    fixture.inSimulator([&] { fixture.mcuEvents()->setState(McuSystemEventService::Stop); });
    loop.exec();
    return latency;
}

bool prepare(GLinkFacadeFixture& fixture, GLinkFacadeFixture::Carrier carrier)
{
    if (fixture.facadeState() == SystemEventService::STOP
        && !fixture.waitForFacadeState(SystemEventService::SELECTED))
        return false;
    if (!fixture.setMcuState(McuSystemEventService::Selected))
        return false;
    if (carrier == GLinkFacadeFixture::Carrier::Tcp) {
        fixture.tcpUp();
        if (!QTest::qWaitFor([&] { return fixture.openTcpSession() != nullptr; }, StopWaitMs))
            return false;
    }
    if (!fixture.armAndEnable())
        return false;
    if (!QTest::qWaitFor([&] { return fixture.linkStatus() == GLinkFacadeFixture::Operational; },
                         StopWaitMs))
        return false;
    // Let the link settle: nothing but the stop in flight.
    QTest::qWait(100);
    return true;
}

Figures measure(GLinkFacadeFixture& fixture, GLinkFacadeFixture::Carrier carrier, int runs)
{
    Figures figures;
    if (carrier == GLinkFacadeFixture::Carrier::Tunnel) {
        fixture.tcpDown();
        // Each run waits for its own link below; this only lets TCP go first.
        (void)QTest::qWaitFor(
            [&] { return fixture.linkStatus() != GLinkFacadeFixture::Operational; }, StopWaitMs);
    }
    for (int run = 0; run < runs; ++run) {
        if (!prepare(fixture, carrier)) {
            ++figures.failures;
            continue;
        }
        const double ms = oneStop(fixture, carrier);
        if (ms < 0)
            ++figures.failures;
        else
            figures.ms.push_back(ms);
        if (verbose)
            std::fprintf(stderr, "run %d: %.2f ms\n", run, ms);
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 50;
    QString carriers = QStringLiteral("both");
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--carrier") && i + 1 < argc)
            carriers = QString::fromLatin1(argv[++i]);
        else if (!std::strcmp(argv[i], "--verbose"))
            verbose = true;
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--carrier tcp|tunnel|both] [--verbose]\n",
                         argv[0]);
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("ORVANE_DEVICE_ROOT")) {
        std::fprintf(stderr, "bench_machinestop: run it through bench/run-machinestop.sh\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("ORVANE_SOURCE_DIR"))
        qputenv("ORVANE_SOURCE_DIR", ORVANE_SOURCE_DIR_DEFAULT);
    qInstallMessageHandler(quietHandler);
    QCoreApplication app(argc, argv);

    GLinkFacadeFixture fixture;
    if (!fixture.install({ { QStringLiteral("GFBM"), QStringLiteral("2") },
                           { QStringLiteral("BUID"), QStringLiteral("1") } })
        || !fixture.start(Address, true, 0x0101)) {
        std::fprintf(stderr, "bench_machinestop: cannot set up the simulators\n");
        return 1;
    }
    fixture.construct();
    if (!QTest::qWaitFor([&] { return fixture.linkStatus() == GLinkFacadeFixture::Operational; },
                         StopWaitMs)) {
        std::fprintf(stderr, "bench_machinestop: the G-link did not come up\n");
        return 1;
    }

    // The tests' log capture keeps every message behind one lock. Under web
    // load the REST handlers log each request; the threads that carry the
    // stop would queue on that lock, which the unit does not have.
    fixture.facade.stopLogCapture();

    std::printf("Machine stop: firmware state 4 to M_STOP at the base unit, %d runs each\n", runs);
    std::fflush(stdout);
    if (carriers != QLatin1String("tunnel")) {
        const Summary quiet
            = print("tcp", measure(fixture, GLinkFacadeFixture::Carrier::Tcp, runs));
        std::fflush(stdout);
        if (QProcess* wrk = startWebLoad()) {
            const Summary loaded
                = print("tcp+web", measure(fixture, GLinkFacadeFixture::Carrier::Tcp, runs));
            wrk->kill();
            wrk->waitForFinished(StopWaitMs);
            delete wrk;
            if (quiet.median > 0 && quiet.p99 > 0)
                std::printf(
                    "under web load (wrk at nice 19, 64 connections on GET /api/1.0/tags): median "
                    "%.2fx, p99 %.2fx of the unloaded row (goal: at most 1.5x)\n",
                    loaded.median / quiet.median, loaded.p99 / quiet.p99);
        } else {
            std::printf("tcp+web not measured: wrk did not run\n");
        }
    }
    std::fflush(stdout);
    if (carriers != QLatin1String("tcp"))
        print("tunnel", measure(fixture, GLinkFacadeFixture::Carrier::Tunnel, runs));
    std::fflush(stdout);
    fixture.facade.stopLogCapture();
    // The facade's threads run until the process ends, as on the unit.
    std::fflush(nullptr);
    _exit(0);
}
