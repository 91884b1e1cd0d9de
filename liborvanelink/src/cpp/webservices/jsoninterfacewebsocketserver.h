#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class OriginGuard;
class OrvaneLink;
class OrvaneLinkJsonInterface;
class QWebSocket;
class QWebSocketServer;

// The JSON push interface over WebSocket (ws, no TLS): every message to every
// client, events from any client that the origin guard admits. Each client is
// bounded so that none can starve the unit: message size, message rate,
// unsent bytes, and the number of clients. Main thread.
class JsonInterfaceWebSocketServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxMessageBytes = 4096;
    static constexpr int MaxClients = 32;
    // Messages a client may send per window; the rest of the window is dropped.
    static constexpr int MaxMessagesPerWindow = 20;
    static constexpr int RateWindowMs = 1000;
    // Windows in a row over the rate after which a client is closed (1008).
    static constexpr int MaxFloodedWindows = 3;
    // A client that lets more than this wait unsent is closed.
    static constexpr qint64 MaxBacklogBytes = 1024 * 1024;

    // `guard` decides which clients may connect: their messages act on the
    // unit.
    JsonInterfaceWebSocketServer(OrvaneLink* facade, QString host, quint16 port, int interval,
                                 OriginGuard* guard, QObject* parent = nullptr);

    bool addPeriodicData(QString tagName, bool trigger);

signals:
    void closed();

private slots:
    void onNewConnection();
    void processTextMessage(QString message);
    void processBinaryMessage(QByteArray message);
    void socketDisconnected();

private:
    struct ClientRate
    {
        QElapsedTimer window;
        int messages = 0;
        bool warned = false;
        int floodedWindows = 0;
    };

    void sendMsg(const QString& msg);
    void handle(QWebSocket* client, const QString& message);
    bool withinRate(QWebSocket* client);
    void sendTo(QWebSocket* client, const QString& text);
    bool admitted(const QWebSocket* client) const;

    OriginGuard* m_guard;
    OrvaneLinkJsonInterface* m_jsonInterface;
    QWebSocketServer* m_server;
    QList<QWebSocket*> m_clients;
    QHash<QWebSocket*, ClientRate> m_rates;
};
