#include "logqueue.h"

#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include <poll.h>
#include <unistd.h>

namespace {
// Lines go out in writes of about this size.
constexpr int WriteBytes = 64 * 1024;

std::atomic<LogQueue*> processQueue { nullptr };
std::mutex installMutex;

// Messages that Qt ends the process after (QT_FATAL_WARNINGS and
// QT_FATAL_CRITICALS make warnings and critical messages fatal too).
bool endsTheProcess(QtMsgType type)
{
    switch (type) {
    case QtFatalMsg:
        return true;
    case QtCriticalMsg:
        return qEnvironmentVariableIsSet("QT_FATAL_CRITICALS")
            || qEnvironmentVariableIsSet("QT_FATAL_WARNINGS");
    case QtWarningMsg:
        return qEnvironmentVariableIsSet("QT_FATAL_WARNINGS");
    default:
        return false;
    }
}
} // namespace

LogQueue::Message::Message(QtMsgType type, const QMessageLogContext& context, const QString& text)
    : type(type)
    , line(context.line)
    , file(context.file)
    , function(context.function)
    , category(context.category)
    , text(text)
{
}

QByteArray LogQueue::Message::formatted() const
{
    const QMessageLogContext context(file.isNull() ? nullptr : file.constData(), line,
                                     function.isNull() ? nullptr : function.constData(),
                                     category.isNull() ? nullptr : category.constData());
    const QString formattedLine = qFormatLogMessage(type, context, text);
    // A pattern may leave a message out (%{if-...}).
    return formattedLine.isNull() ? QByteArray() : formattedLine.toLocal8Bit() + '\n';
}

qint64 LogQueue::Message::bytes() const
{
    return qint64(sizeof(Message)) + text.size() * qint64(sizeof(QChar)) + file.size()
        + function.size() + category.size();
}

LogQueue::LogQueue(qint64 capacityBytes, int fd)
    : m_capacityBytes(capacityBytes)
    , m_fd(fd)
    , m_thread(&LogQueue::run, this)
{
}

bool LogQueue::install(qint64 capacityBytes, int fd)
{
    const std::lock_guard<std::mutex> lock(installMutex);
    // Qt names its own handler only by returning it once replaced: it is put
    // in for a moment, and the one found put back.
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    const QtMessageHandler qtDefault = qInstallMessageHandler(current);
    if (current != &LogQueue::handler && current != qtDefault)
        return false;
    if (!processQueue.load()) {
        // Qt's message pattern is made on first use and ended at exit in the
        // reverse order: made now, it outlives the writing out at exit.
        (void)qFormatLogMessage(QtDebugMsg, QMessageLogContext(), QString());
        // Never deleted: threads that run until the process ends log through
        // it after the exit, too.
        processQueue.store(new LogQueue(capacityBytes, fd));
        std::atexit(&LogQueue::writeOutAtExit);
    }
    qInstallMessageHandler(&LogQueue::handler);
    return true;
}

bool LogQueue::flush(int waitMs)
{
    LogQueue* queue = processQueue.load();
    if (!queue)
        return false;
    std::unique_lock<std::mutex> lock(queue->m_mutex);
    const quint64 ticket = queue->m_enqueuedCount;
    return queue->m_written.wait_for(lock, std::chrono::milliseconds(waitMs), [queue, ticket] {
        return queue->m_writtenCount >= ticket || queue->m_writerDone;
    });
}

void LogQueue::handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    LogQueue* queue = processQueue.load();
    if (!queue)
        return;
    Message message(type, context, text);
    if (endsTheProcess(type))
        queue->writeAtOnce(message);
    else
        queue->enqueue(std::move(message));
}

void LogQueue::enqueue(Message message)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_writerDone) {
            const qint64 bytes = message.bytes();
            // A message larger than the whole queue still goes into an empty one.
            if (m_queuedBytes > 0 && m_queuedBytes + bytes > m_capacityBytes) {
                ++m_dropped;
                return;
            }
            m_messages.push_back(std::move(message));
            m_queuedBytes += bytes;
            ++m_enqueuedCount;
            lock.unlock();
            m_queued.notify_one();
            return;
        }
    }
    // After the exit: no writer any more.
    const QByteArray line = message.formatted();
    const std::lock_guard<std::timed_mutex> output(m_outputMutex);
    writeBytes(line);
}

void LogQueue::writeAtOnce(const Message& message)
{
    const QByteArray line = message.formatted();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The writer's batch goes first, unless the output does not take it.
    std::unique_lock<std::timed_mutex> output(m_outputMutex, std::defer_lock);
    (void)output.try_lock_for(std::chrono::milliseconds(FatalWaitMs));
    writeOut(std::exchange(m_messages, {}), std::exchange(m_dropped, 0));
    m_queuedBytes = 0;
    m_writtenCount = m_enqueuedCount;
    writeBytes(line);
}

void LogQueue::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [this] { return !m_messages.empty() || m_dropped > 0 || m_stopping; });
        if (m_messages.empty() && m_dropped == 0)
            break; // stopping, and everything written
        const std::deque<Message> batch = std::exchange(m_messages, {});
        const quint64 dropped = std::exchange(m_dropped, 0);
        const quint64 batchEnd = m_enqueuedCount;
        m_queuedBytes = 0;
        {
            // Taken before the queue is let go, so a fatal message that
            // takes the queue next waits for this batch.
            const std::lock_guard<std::timed_mutex> output(m_outputMutex);
            lock.unlock();
            writeOut(batch, dropped);
        }
        lock.lock();
        m_writtenCount = batchEnd;
        m_written.notify_all();
    }
    m_writerDone = true;
    m_written.notify_all();
}

void LogQueue::writeOut(const std::deque<Message>& messages, quint64 dropped)
{
    QByteArray bytes;
    bytes.reserve(WriteBytes);
    for (const Message& message : messages) {
        if (m_abandoned.load())
            return;
        bytes += message.formatted();
        if (bytes.size() >= WriteBytes) {
            writeBytes(bytes);
            bytes.clear();
        }
    }
    // Dropped after the last of `messages` was queued.
    if (dropped > 0)
        bytes += Message(QtWarningMsg, QMessageLogContext(),
                         QStringLiteral("Log output too slow: %1 lines dropped").arg(dropped))
                     .formatted();
    writeBytes(bytes);
}

void LogQueue::writeBytes(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written > 0) {
            data += written;
            left -= written;
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable { m_fd, POLLOUT, 0 };
            (void)::poll(&writable, 1, -1);
        } else {
            return; // closed or failing: the lines cannot go anywhere
        }
    }
}

void LogQueue::writeOutAtExit()
{
    LogQueue* queue = processQueue.load();
    std::unique_lock<std::mutex> lock(queue->m_mutex);
    queue->m_stopping = true;
    queue->m_queued.notify_one();
    const bool done = queue->m_written.wait_for(lock, std::chrono::milliseconds(ExitWaitMs),
                                                [queue] { return queue->m_writerDone; });
    lock.unlock();
    // An output that takes nothing must not hold the exit: the writer is
    // left to it.
    if (done) {
        queue->m_thread.join();
    } else {
        queue->m_abandoned.store(true);
        queue->m_thread.detach();
    }
}
