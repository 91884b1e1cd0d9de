#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>

class OrvaneLink;
class OrvaneLinkJsonInterface;
class QUdpSocket;

// The JSON push interface over UDP: every message one datagram to the
// configured address and out port; events taken from any sender on the in
// port. Error events go back to the sender alone, and only a few per second
// overall, so a forged sender address cannot turn the unit into a reflector.
// Main thread.
class JsonInterfaceUdpSocketServer : public QObject
{
    Q_OBJECT
public:
    // Larger datagrams are dropped unread.
    static constexpr int MaxDatagramBytes = 4096;
    // Error replies allowed per window, over all senders together.
    static constexpr int MaxErrorRepliesPerWindow = 10;
    static constexpr int ErrorReplyWindowMs = 1000;

    JsonInterfaceUdpSocketServer(OrvaneLink* facade, QString host, unsigned int inPort,
                                 unsigned int outPort, int interval, QObject* parent = nullptr);

    bool addPeriodicData(QString tagName, bool trigger);
    // Creates and binds the socket.
    void start();

signals:
    void readyRead(QByteArray data);
    void error();

public slots:
    void sendData(QByteArray data);

private slots:
    void readData();
    void sendMessage(const QString& msg);

private:
    void replyError(const QByteArray& reply, const QHostAddress& sender, quint16 senderPort);

    OrvaneLinkJsonInterface* m_jsonInterface;
    QUdpSocket* m_serverSocket = nullptr;
    QHostAddress m_host;
    quint32 m_inPort;
    quint32 m_outPort;
    QElapsedTimer m_errorWindow;
    int m_errorReplies = 0;
};
