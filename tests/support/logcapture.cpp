#include "logcapture.h"

#include <mutex>

namespace {
LogCapture* active = nullptr;
std::mutex activeMutex;
} // namespace

LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> locker(activeMutex);
    active = this;
    previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    std::lock_guard<std::mutex> locker(activeMutex);
    qInstallMessageHandler(previous);
    active = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QtMessageHandler next = nullptr;
    {
        std::lock_guard<std::mutex> locker(activeMutex);
        if (active) {
            std::lock_guard<std::mutex> entryLocker(active->mutex);
            active->recorded.append({ type, text });
            next = active->previous;
        }
    }
    if (next)
        next(type, context, text);
}

QVector<LogCapture::Entry> LogCapture::entries() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return recorded;
}

QStringList LogCapture::messages() const
{
    QStringList list;
    for (const Entry& e : entries())
        list.append(e.text);
    return list;
}

QStringList LogCapture::messages(QtMsgType type) const
{
    QStringList list;
    for (const Entry& e : entries()) {
        if (e.type == type)
            list.append(e.text);
    }
    return list;
}

int LogCapture::count(const QString& part) const
{
    int n = 0;
    for (const Entry& e : entries()) {
        if (e.text.contains(part))
            ++n;
    }
    return n;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> locker(mutex);
    recorded.clear();
}
