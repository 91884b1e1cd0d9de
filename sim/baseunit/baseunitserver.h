#pragma once

#include "baseunitsessionhost.h"

#include <QHostAddress>

#include <memory>

class QTcpServer;

// The base unit's G-link server on a loopback address: accepts TCP
// connections and runs one BaseUnitSession per connection with the server's
// shared script (see BaseUnitSessionHost). Refuses addresses outside
// 127.0.0.0/8. Lives in the thread that creates it.
class BaseUnitServer : public BaseUnitSessionHost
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

    std::shared_ptr<BaseUnitScript> sharedScript() const { return shared; }

    BaseUnitSession* session() const; // the newest, nullptr before the first connection
    int openSessionCount() const;
    void closeAll();
    void abortAll();

private:
    void accept();

    QTcpServer* const server;
    QString error;
    QHostAddress lastAddress;
    quint16 lastPort = 0;
};
