// logqueuechild: logs through the library's log queue as tst_logqueue asks,
// so the test sees what a real process writes to standard error, at exit and
// when it ends on a fatal message.
//
//   logqueuechild order THREADS LINES  each thread logs LINES numbered lines
//   logqueuechild exit LINES           logs while nothing takes the output,
//                                      which is taken only once main returns
//   logqueuechild drop LINES           the same into a small queue, then lets
//                                      the output go and logs "after the stall"
//   logqueuechild fatal LINES          logs, then ends on a fatal message
#include "logqueue.h"

#include <QCoreApplication>
#include <QDebug>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {
// Small enough that the stalled lines overflow it.
constexpr qint64 SmallQueueBytes = 8 * 1024;
// Lines long enough that a few thousand fill a pipe several times over.
const QString Padding(80, QLatin1Char('.'));

// Standard error behind a pipe that nothing reads until let go: an output
// that does not keep up, as a terminal scrolled back or a full pipe.
int stalledOutput[2] = { -1, -1 };
std::thread* copier = nullptr;

void copyToStandardError()
{
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(stalledOutput[0], buffer, sizeof buffer)) > 0)
        (void)::write(STDERR_FILENO, buffer, size_t(n));
}

void letOutputGo()
{
    if (!copier)
        copier = new std::thread(&copyToStandardError);
}

void endOutput()
{
    ::close(stalledOutput[1]);
    if (copier)
        copier->join();
}

void logLines(int thread, int lines)
{
    for (int i = 0; i < lines; ++i)
        qInfo().noquote() << "thread" << thread << "line" << i << Padding;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? argv[1] : "";
    const int lines = std::atoi(argv[argc - 1]);

    if (mode == "order" && argc == 4) {
        LogQueue::install();
        std::vector<std::thread> threads;
        for (int t = 0; t < std::atoi(argv[2]); ++t)
            threads.emplace_back(&logLines, t, lines);
        for (std::thread& thread : threads)
            thread.join();
        return 0;
    }
    if ((mode == "exit" || mode == "drop") && argc == 3) {
        if (::pipe(stalledOutput) != 0)
            return 2;
        // At exit these run in the reverse order: the output is let go, the
        // queue written out, then the copy ended.
        std::atexit(&endOutput);
        LogQueue::install(mode == "drop" ? SmallQueueBytes : LogQueue::DefaultCapacityBytes,
                          stalledOutput[1]);
        logLines(0, lines);
        if (mode == "exit") {
            std::atexit(&letOutputGo);
            return 0;
        }
        letOutputGo();
        if (!LogQueue::flush())
            return 3;
        qInfo() << "after the stall";
        return 0;
    }
    if (mode == "fatal" && argc == 3) {
        LogQueue::install();
        logLines(0, lines);
        qFatal("the last line");
    }
    std::fprintf(stderr, "usage: logqueuechild order THREADS LINES | exit|drop|fatal LINES\n");
    return 2;
}
