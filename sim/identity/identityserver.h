#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

class QLocalServer;
class QLocalSocket;
class QTimer;

// The identity server that the library's identity socket client registers
// with: a local-socket server (by default "orvane_id_server", under TMPDIR,
// user-only access) that records every text it receives, with a monotonic
// time, and sends texts when asked: at once, every N ms, several in one write.
// Lives in the thread that creates it.
class IdentityServer : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* DefaultName = "orvane_id_server";

    // One read from a client. The client's texts carry no terminator, so two
    // texts written faster than the server reads arrive as one.
    struct Received
    {
        qint64 timeMs = 0; // process-monotonic, see monotonicMs()
        QByteArray text;
    };

    explicit IdentityServer(QObject* parent = nullptr);

    // Listens on `name`, replacing a stale socket file of an earlier run.
    // False, with errorString(), when it cannot.
    bool listen(const QString& name = QString::fromLatin1(DefaultName));
    // Stops taking connections; open ones stay.
    void stopListening();
    bool isListening() const;
    QString fullServerName() const;
    QString errorString() const { return error; }

    int connectionCount() const;
    // Sends `text` to every open connection, in one write each, and returns
    // how many connections it went to.
    int send(const QByteArray& text);
    // Several texts in one write, so the client finds them in one read.
    int sendTogether(const QList<QByteArray>& texts);
    // Sends `text` every `periodMs` from now until stopRepeating().
    void startRepeating(const QByteArray& text, int periodMs);
    void stopRepeating();
    // Closes every connection from the server's side.
    void closeConnections();

    QVector<Received> received() const { return records; }
    QList<QByteArray> texts() const;

    static qint64 monotonicMs();

signals:
    void clientConnected();
    void clientDisconnected();
    void textReceived(const QByteArray& text);
    // After every send, however it was asked for.
    void textSent(const QByteArray& text, int connections);

private:
    void accept();
    void readFrom(QLocalSocket* socket);

    QLocalServer* const server;
    QTimer* const repeatTimer;
    QByteArray repeatText;
    QList<QLocalSocket*> connections;
    QVector<Received> records;
    QString error;
};
