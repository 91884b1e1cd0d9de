#include "logcapture.h"

#include <QMutexLocker>

namespace {
LogCapture* active = nullptr;
QMutex activeMutex;
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker locker(&activeMutex);
    active = this;
    previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    QMutexLocker locker(&activeMutex);
    qInstallMessageHandler(previous);
    active = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QtMessageHandler next = nullptr;
    {
        QMutexLocker locker(&activeMutex);
        if (active) {
            QMutexLocker entryLocker(&active->mutex);
            active->recorded.append({ type, text });
            next = active->previous;
        }
    }
    if (next)
        next(type, context, text);
}

QVector<LogCapture::Entry> LogCapture::entries() const
{
    QMutexLocker locker(&mutex);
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
    QMutexLocker locker(&mutex);
    recorded.clear();
}
