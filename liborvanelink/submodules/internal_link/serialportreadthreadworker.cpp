#include "serialportreadthreadworker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The read loops running now, and their threads (QThread objects of the read
// threads are never deleted, so a pointer taken here stays valid).
struct RunningLoops
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<SerialPortReadThreadWorker*> workers;
    bool ended = false; // every loop was stopped: one that starts later returns at once
};

RunningLoops& runningLoops()
{
    static RunningLoops* loops = new RunningLoops; // outlives every thread: never freed
    return *loops;
}

void stopReadLoopsAtExit()
{
    SerialPortReadThreadWorker::stopAllReadLoops();
}

} // namespace

SerialPortReadThreadWorker::SerialPortReadThreadWorker(QObject* parent)
    : QObject(parent)
    , stopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (stopFd < 0)
        qWarning() << "Serial_port_read_thread_c: no stop descriptor:" << qt_error_string(errno);
    // Registered once per process: a routine added again moves to the front.
    qRemovePostRoutine(&stopReadLoopsAtExit);
    qAddPostRoutine(&stopReadLoopsAtExit);
}

SerialPortReadThreadWorker::~SerialPortReadThreadWorker()
{
    if (stopFd >= 0)
        ::close(stopFd);
}

void SerialPortReadThreadWorker::stop()
{
    stopRequested = true;
    if (stopFd >= 0) {
        const quint64 one = 1;
        const ssize_t written = ::write(stopFd, &one, sizeof one);
        Q_UNUSED(written) // the flag alone still ends the loop within a retry pause
    }
}

void SerialPortReadThreadWorker::stopAllReadLoops()
{
    RunningLoops& loops = runningLoops();
    std::vector<QThread*> threads;
    {
        std::unique_lock<std::mutex> lock(loops.mutex);
        loops.ended = true;
        for (SerialPortReadThreadWorker* worker : loops.workers) {
            worker->stop();
            threads.push_back(worker->thread());
        }
        loops.changed.wait_for(lock, std::chrono::milliseconds(StopWaitMs),
                               [&loops] { return loops.workers.empty(); });
    }
    // Back in their event loops, the threads end on request.
    for (QThread* thread : threads) {
        thread->quit();
        thread->wait(StopWaitMs);
    }
}

void SerialPortReadThreadWorker::handOver()
{
    std::lock_guard<std::mutex> lock(handOverMutex);
}

void SerialPortReadThreadWorker::readLoop(int serialPortHandle)
{
    {
        // Pairs with handOver() (see there); the handle itself comes with
        // the signal, also when a test starts the loop without an opener.
        std::lock_guard<std::mutex> lock(handOverMutex);
    }
    this->serialPortHandle = serialPortHandle;
    // Descriptor 0 is a valid tty when standard input was closed before the
    // tty was opened; only a negative handle means "none".
    if (serialPortHandle < 0) {
        qWarning() << "Serial_port_read_thread_c: Error: No serial port handle";
        return;
    }

    RunningLoops& loops = runningLoops();
    {
        std::lock_guard<std::mutex> lock(loops.mutex);
        if (stopRequested || loops.ended)
            return;
        loops.workers.push_back(this);
    }

    char buffer[ReadChunkBytes];
    while (waitFor(true, -1) == Wake::Tty) {
        const ssize_t count = ::read(serialPortHandle, buffer, sizeof buffer);
        if (count > 0) {
            if (inTrouble) {
                qDebug() << "Serial_port_read_thread_c: reading again after" << troubledReads
                         << "failed or empty reads";
                inTrouble = false;
                troubledReads = 0;
            }
            emit readyRead(QByteArray(buffer, int(count)));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        reportTrouble(count < 0 ? ReadTrouble::Error : ReadTrouble::NoData, errno);
        if (waitFor(false, int(ReadRetryPauseMs)) == Wake::Stop)
            break;
    }

    std::lock_guard<std::mutex> lock(loops.mutex);
    loops.workers.erase(std::remove(loops.workers.begin(), loops.workers.end(), this),
                        loops.workers.end());
    loops.changed.notify_all();
}

SerialPortReadThreadWorker::Wake SerialPortReadThreadWorker::waitFor(bool withTty, int timeoutMs)
{
    for (;;) {
        if (stopRequested)
            return Wake::Stop;
        pollfd waits[2] = { { stopFd, POLLIN, 0 }, { serialPortHandle, POLLIN, 0 } };
        const int ready = ::poll(waits, withTty ? 2 : 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (stopRequested)
            return Wake::Stop;
        // A tty that has a line, has gone away or fails: the read tells which.
        // A failing poll is left to the read as well.
        return Wake::Tty;
    }
}

// Logs only the first read of a run of failed or empty reads (a tty that has
// gone away may alternate between the two); the run ends with the next read
// that returns data.
void SerialPortReadThreadWorker::reportTrouble(ReadTrouble trouble, int error)
{
    ++troubledReads;
    if (inTrouble)
        return;
    inTrouble = true;
    if (trouble == ReadTrouble::Error) {
        qWarning() << "Serial_port_read_thread_c: Error: No bytes";
        qDebug() << "Serial_port_read_thread_c: read failed:" << qt_error_string(error)
                 << "- retrying every" << ReadRetryPauseMs << "ms, further failures not logged";
    } else {
        qDebug() << "Serial_port_read_thread_c: Info: No data waiting";
    }
}
