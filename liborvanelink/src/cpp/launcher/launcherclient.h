#pragma once

#include <QList>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// The library's end of the launcher protocol: one local-socket connection to
// the launcher daemon, made once at construction. Answers the daemon's
// heartbeat and carries the facade's requests. Lives in the main thread.
class LauncherClient : public QObject
{
    Q_OBJECT
public:
    explicit LauncherClient(QString serverId, QObject* parent = nullptr);

    Q_INVOKABLE void connectToServer(QString serverId);
    Q_INVOKABLE void close();
    // Writes the text as UTF-8 in one piece, nothing appended, and flushes it
    // at once: the protocol has no delimiter, so messages must not be merged.
    Q_INVOKABLE void sendMessage(QString message);
    // Runs `done` in this thread, unless `context` has gone, once everything
    // sent so far has been written out to the socket, or the socket can
    // write no more (not connected, closed). Never from inside this call.
    void whenWritten(QObject* context, std::function<void()> done);

signals:
    void messageReceived(QString command, QString data);

public slots:
    void read();
    void printError(QLocalSocket::LocalSocketError error);

private:
    struct WrittenWaiter
    {
        QPointer<QObject> context;
        std::function<void()> done;
    };
    void releaseWrittenWaiters();

    QLocalSocket* localSocket;
    QString serverId;
    QList<WrittenWaiter> writtenWaiters;
};
