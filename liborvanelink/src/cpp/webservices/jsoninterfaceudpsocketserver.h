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
// port. Nothing ever goes back to a datagram's sender, whose address anyone
// can forge: error events go where every message goes, and only a few per
// second, so a flood of bad events cannot crowd out the pushes. Main thread.
class JsonInterfaceUdpSocketServer : public QObject
{
    Q_OBJECT
public:
    // Larger datagrams are dropped unread.
    static constexpr int MaxDatagramBytes = 4096;
    // Error events sent per window, over all senders together; the rest of
    // the window's are dropped.
    static constexpr int MaxErrorEventsPerWindow = 10;
    static constexpr int ErrorEventWindowMs = 1000;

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
    void sendErrorEvent(const QByteArray& event);

    OrvaneLinkJsonInterface* m_jsonInterface;
    QUdpSocket* m_serverSocket = nullptr;
    QHostAddress m_host;
    quint32 m_inPort;
    quint32 m_outPort;
    QElapsedTimer m_errorWindow;
    int m_errorEvents = 0;
};
