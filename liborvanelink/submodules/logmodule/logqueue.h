#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class QString;

// The message handler of the programs that hold the facade: each message is
// formatted as Qt formats it (QT_MESSAGE_PATTERN) in the thread that logs it
// and handed to a bounded queue, which a thread of its own writes out, in
// order, to standard error. A thread that logs never waits for the output: a
// machine stop does not queue behind the web's debug lines on a slow pipe.
// When the queue is full, lines are dropped, and once there is room again
// one line tells how many. Fatal messages are written at once, after what is
// queued. At exit the queue is written out; after that, and until the
// process ends, every line is written at once by the thread that logs it.
//
// One per process, behind Qt's message handler; any thread may log.
class LogQueue
{
public:
    // What may wait unwritten: with lines of about 100 bytes, ten thousand.
    static constexpr qint64 DefaultCapacityBytes = 1024 * 1024;
    // How long a fatal message waits for the writer's current batch, and the
    // exit for the queue, when the output does not take them (ms).
    static constexpr int FatalWaitMs = 1000;
    static constexpr int ExitWaitMs = 5000;

    // Becomes the process's message handler, writing to `fd`, unless a
    // handler other than Qt's own is already installed (a test that records
    // the log, say); true when the queue handles messages afterwards.
    static bool install(qint64 capacityBytes = DefaultCapacityBytes, int fd = 2);
    // Returns once every line queued before the call is written, or after
    // `waitMs`; false then, or when no queue is installed.
    static bool flush(int waitMs = ExitWaitMs);

private:
    LogQueue(qint64 capacityBytes, int fd);

    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);
    static void writeOutAtExit();

    void enqueue(const QByteArray& line);
    // Writes what is queued, then `line`, before the process ends.
    void writeAtOnce(const QByteArray& line);
    void run();
    // Writes the lines whole (short writes and interrupted calls resumed),
    // a line telling of drops after them when `dropped` is not 0.
    void writeOut(const std::deque<QByteArray>& lines, quint64 dropped);
    void writeBytes(const QByteArray& bytes);

    const qint64 m_capacityBytes;
    const int m_fd;

    std::mutex m_mutex; // guards what follows up to m_thread
    std::condition_variable m_queued; // a line was queued, or the writer must stop
    std::condition_variable m_written; // the writer took a batch out
    std::deque<QByteArray> m_lines;
    qint64 m_queuedBytes = 0;
    quint64 m_dropped = 0; // since the last line that told of drops
    quint64 m_enqueuedCount = 0; // lines ever queued, and ever written
    quint64 m_writtenCount = 0;
    bool m_stopping = false;
    bool m_writerDone = false;

    // Held while lines go out, so the writer's lines, a fatal message and the
    // lines written at once after the exit never interleave. Taken after
    // m_mutex where both are held.
    std::timed_mutex m_outputMutex;
    std::thread m_thread;
};
