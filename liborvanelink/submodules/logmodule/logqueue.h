#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The message handler of the programs that hold the facade: each message is
// handed to a bounded queue, which a thread of its own formats as Qt does
// (QT_MESSAGE_PATTERN) and writes out, in order, to standard error. A thread
// that logs takes one short lock and never waits for the formatting (Qt's
// formatting lock, the time zone's) or the output: a machine stop does not
// queue behind the web's debug lines. A line's time is the moment it is
// written out, normally microseconds after it was logged, and a pattern's
// thread fields name the writer.
// When the queue is full, lines are dropped, and once there is room again
// one line tells how many. Fatal messages are written at once, after what is
// queued. At exit the queue is written out; after that, and until the
// process ends, every line is written at once by the thread that logs it.
//
// One per process, behind Qt's message handler; any thread may log.
class LogQueue
{
public:
    // What may wait unwritten, as queued (a message of a hundred characters
    // takes about 300 bytes): over ten thousand lines.
    static constexpr qint64 DefaultCapacityBytes = 4 * 1024 * 1024;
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
    // A message as logged, kept until it is written: the context's strings
    // are copied, as they belong to the caller.
    struct Message
    {
        Message(QtMsgType type, const QMessageLogContext& context, const QString& text);
        QByteArray formatted() const;
        qint64 bytes() const;

        QtMsgType type;
        int line;
        QByteArray file;
        QByteArray function;
        QByteArray category;
        QString text;
    };

    LogQueue(qint64 capacityBytes, int fd);

    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);
    static void writeOutAtExit();

    void enqueue(Message message);
    // Writes what is queued, then `message`, before the process ends.
    void writeAtOnce(const Message& message);
    void run();
    // Writes the messages whole (short writes and interrupted calls
    // resumed), a line telling of drops after them when `dropped` is not 0.
    void writeOut(const std::deque<Message>& messages, quint64 dropped);
    void writeBytes(const QByteArray& bytes);

    const qint64 m_capacityBytes;
    const int m_fd;

    std::mutex m_mutex; // guards what follows up to m_thread
    std::condition_variable m_queued; // a line was queued, or the writer must stop
    std::condition_variable m_written; // the writer took a batch out
    std::deque<Message> m_messages;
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
    // Set when the exit no longer waits for the writer: Qt's formatting ends
    // with the process's static objects, so it formats nothing more.
    std::atomic<bool> m_abandoned { false };
    std::thread m_thread;
};
