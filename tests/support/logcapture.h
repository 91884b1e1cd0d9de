#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <mutex>

// Records every Qt log message of the process while it exists (any thread),
// and still passes them on to the previous handler so failures stay readable.
class LogCapture
{
public:
    struct Entry
    {
        QtMsgType type;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QVector<Entry> entries() const;
    QStringList messages() const;
    QStringList messages(QtMsgType type) const;
    // Number of messages that contain `part`.
    int count(const QString& part) const;
    bool contains(const QString& part) const { return count(part) > 0; }
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);

    // std::mutex rather than QMutex: ThreadSanitizer follows it, so the
    // threaded tests' reports stay about the code under test.
    mutable std::mutex mutex;
    QVector<Entry> recorded;
    QtMessageHandler previous = nullptr;
};
