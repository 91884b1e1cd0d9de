#include "jsoninterfaceudpsocketserver.h"

#include "orvanelinkjsoninterface.h"

#include <QDebug>
#include <QNetworkDatagram>
#include <QUdpSocket>

JsonInterfaceUdpSocketServer::JsonInterfaceUdpSocketServer(OrvaneLink* facade, QString host,
                                                           unsigned int inPort,
                                                           unsigned int outPort, int interval,
                                                           QObject* parent)
    : QObject(parent)
    , m_jsonInterface(new OrvaneLinkJsonInterface(facade, unsigned(interval), this))
    , m_host(host.isEmpty() ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(host))
    , m_inPort(inPort)
    , m_outPort(outPort)
{
    connect(m_jsonInterface, &OrvaneLinkJsonInterface::sendMessage, this,
            &JsonInterfaceUdpSocketServer::sendMessage);
    m_errorWindow.start();
}

bool JsonInterfaceUdpSocketServer::addPeriodicData(QString tagName, bool trigger)
{
    return m_jsonInterface->addPeriodicData(tagName, trigger);
}

void JsonInterfaceUdpSocketServer::start()
{
    // Sending needs the socket even when it cannot receive.
    m_serverSocket = new QUdpSocket(this);
    if (!m_serverSocket->bind(m_host, quint16(m_inPort))) {
        qWarning() << "JsonInterfaceUdpServer could not bind to" << m_host << m_inPort;
        emit error();
        return;
    }
    connect(m_serverSocket, &QUdpSocket::readyRead, this, &JsonInterfaceUdpSocketServer::readData);
    qInfo() << "Starting JsonInterfaceUdpServer at" << m_host.toString() << "port" << m_outPort
            << "listening at" << m_inPort;
}

void JsonInterfaceUdpSocketServer::readData()
{
    while (m_serverSocket->hasPendingDatagrams()) {
        if (m_serverSocket->pendingDatagramSize() > MaxDatagramBytes) {
            m_serverSocket->receiveDatagram(0);
            continue;
        }
        // The sender is not looked at.
        const QByteArray data = m_serverSocket->receiveDatagram().data();
        emit readyRead(data);
        const int end = data.indexOf('\0');
        const QByteArray error
            = m_jsonInterface->processMessage(QString::fromUtf8(end < 0 ? data : data.left(end)));
        if (!error.isEmpty())
            sendErrorEvent(error);
    }
}

void JsonInterfaceUdpSocketServer::sendErrorEvent(const QByteArray& event)
{
    if (m_errorWindow.elapsed() >= ErrorEventWindowMs) {
        m_errorWindow.start();
        m_errorEvents = 0;
    }
    if (++m_errorEvents > MaxErrorEventsPerWindow)
        return;
    sendData(event);
}

void JsonInterfaceUdpSocketServer::sendMessage(const QString& msg)
{
    sendData(msg.toUtf8());
}

void JsonInterfaceUdpSocketServer::sendData(QByteArray data)
{
    if (!m_serverSocket)
        return;
    if (m_serverSocket->writeDatagram(data, m_host, quint16(m_outPort)) < data.size())
        emit error();
}
