#pragma once

#include "baseunitcodec.h"
#include "baseunitscript.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

class BaseUnitSession;
class QTcpServer;

// The base unit's G-link server on a loopback address: accepts TCP
// connections, runs one BaseUnitSession per connection with the server's
// shared script, keeps every session (open or ended) for its records, and
// repeats their main signals. Refuses addresses outside 127.0.0.0/8. Lives in
// the thread that creates it.
class BaseUnitServer : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 1147;

    explicit BaseUnitServer(QObject* parent = nullptr);
    BaseUnitServer(std::shared_ptr<BaseUnitScript> script, QObject* parent = nullptr);
    ~BaseUnitServer() override;

    static bool isLoopback(const QHostAddress& address);

    // False, with errorString(), for an address outside 127.0.0.0/8 or when
    // the port cannot be bound. Port 0 picks a free one (see port()).
    bool listen(const QHostAddress& address, quint16 port = DefaultPort);
    // Refuses new connections from now on (open ones stay) until
    // resumeListening(), which listens again where listen() last succeeded.
    void stopListening();
    bool resumeListening();
    bool isListening() const;
    QHostAddress address() const;
    quint16 port() const;
    QString errorString() const { return error; }

    BaseUnitScript* script() const { return shared.get(); }
    std::shared_ptr<BaseUnitScript> sharedScript() const { return shared; }

    QList<BaseUnitSession*> sessions() const { return all; }
    BaseUnitSession* session() const; // the newest, nullptr before the first connection
    int openSessionCount() const;
    void closeAll();
    void abortAll();
    QStringList log() const { return lines; } // every session's lines, in order

signals:
    void sessionStarted(BaseUnitSession* session);
    void connected();
    void disconnected();
    void messageReceived(quint8 msgId, const QByteArray& body);
    void initReceived(const BaseUnitInit& init);
    void logLine(const QString& line);

private:
    void accept();

    const std::shared_ptr<BaseUnitScript> shared;
    QTcpServer* const server;
    QList<BaseUnitSession*> all;
    QStringList lines;
    QString error;
    QHostAddress lastAddress;
    quint16 lastPort = 0;
};
