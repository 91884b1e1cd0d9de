#include "glinktransporttcp.h"

#include "glinkmessages.h"
#include "system/hostseam.h"
#include "system/repeatedwarning.h"
#include "tagdatabase.h"

#include <QDebug>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {
const QString CableTagName = QStringLiteral("g_link_cable");
const QString CableInterfaceName = QStringLiteral("eth0");
// The accepting form is marked by this address and port 0.
const QHostAddress AcceptingAddress = QHostAddress(QStringLiteral("0.0.0.0"));
constexpr quint16 AcceptingPort = 0;

void registerSocketErrorType()
{
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
}
} // namespace

GLinkTransportTcp::GLinkTransportTcp(const QHostAddress& address, quint16 port, quint16 localId,
                                     Configuration* config, TagDatabase* tagDatabase,
                                     QObject* parent)
    : GLinkTransportBase(localId, config, tagDatabase, parent)
    , m_hostAddr(address)
    , m_hostPort(port)
{
    registerSocketErrorType();
}

GLinkTransportTcp::GLinkTransportTcp(qintptr socketDescriptor, quint16 localId,
                                     Configuration* config, TagDatabase* tagDatabase,
                                     QObject* parent)
    : GLinkTransportBase(localId, config, tagDatabase, parent)
    , m_hostAddr(AcceptingAddress)
    , m_hostPort(AcceptingPort)
    , m_socketDescriptor(socketDescriptor)
{
    registerSocketErrorType();
    populateChecksumList();
}

// A socket deleted while connected reports its end: not to a transport that
// is half destroyed, and not to the owner, who is deleting it.
GLinkTransportTcp::~GLinkTransportTcp()
{
    if (m_socket)
        m_socket->disconnect(this);
}

void GLinkTransportTcp::moveToThread(QThread* thread)
{
    connect(thread, &QThread::finished, this, &GLinkTransportTcp::threadFinished);
    QObject::moveToThread(thread);
}

bool GLinkTransportTcp::isAcceptingForm() const
{
    return m_hostAddr == AcceptingAddress && m_hostPort == AcceptingPort;
}

// Every timer is precise: a coarse one may fire up to 5 % early, and a peer
// that answers within the time the protocol gives it must not find the
// connection gone.
void GLinkTransportTcp::run()
{
    if (!isAcceptingForm()) {
        m_connectTimer = new QTimer(this);
        m_connectTimer->setInterval(ConnectRetryMs);
        m_connectTimer->setSingleShot(true);
        m_connectTimer->setTimerType(Qt::PreciseTimer);
        connect(m_connectTimer, &QTimer::timeout, this, &GLinkTransportTcp::connectLink);
    }
    m_heartbeatTimer = new QTimer(this);
    m_heartbeatTimer->setInterval(HeartbeatMs);
    m_heartbeatTimer->setTimerType(Qt::PreciseTimer);
    connect(m_heartbeatTimer, &QTimer::timeout, this, &GLinkTransportTcp::sendHeartbeat);
    m_timeoutTimer = new QTimer(this);
    m_timeoutTimer->setInterval(ReceiveTimeoutMs);
    m_timeoutTimer->setSingleShot(true);
    m_timeoutTimer->setTimerType(Qt::PreciseTimer);
    connect(m_timeoutTimer, &QTimer::timeout, this, &GLinkTransportTcp::commTimeout);
    m_ackTimeoutTimer = new QTimer(this);
    m_ackTimeoutTimer->setInterval(AckTimeoutMs);
    m_ackTimeoutTimer->setSingleShot(true);
    m_ackTimeoutTimer->setTimerType(Qt::PreciseTimer);
    connect(m_ackTimeoutTimer, &QTimer::timeout, this, &GLinkTransportTcp::commTimeout);

    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &GLinkTransportTcp::readyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &GLinkTransportTcp::disconnected);
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QAbstractSocket::error), this,
            &GLinkTransportTcp::tcpError);

    QMetaObject::invokeMethod(this, "connectLink", Qt::AutoConnection);
}

void GLinkTransportTcp::connectLink()
{
    if (isAcceptingForm())
        takeOverDescriptor();
    else
        connectToBaseUnit();
}

// Nothing is reported here: the peer's INIT starts the exchange. A
// connection that cannot be taken over, or comes from a peer this build may
// not serve, ends the transport with finished() alone, so that its owner
// can let the thread go.
void GLinkTransportTcp::takeOverDescriptor()
{
    if (!m_socket->setSocketDescriptor(m_socketDescriptor, QAbstractSocket::ConnectedState,
                                       QIODevice::ReadWrite)) {
        ++m_socketFailCount;
        qWarning() << "GLinkTransportTcp: cannot take over the accepted connection"
                   << m_socketDescriptor << m_socket->errorString();
        emit finished();
        return;
    }
    if (!HostSeam::isAllowedPeer(m_socket->peerAddress())) {
        ++m_socketFailCount;
        RepeatedWarning::warn(RepeatedWarning::text("GLinkTransportTcp: refusing a connection from",
                                                    m_socket->peerAddress().toString()));
        m_socket->abort();
        emit finished();
        return;
    }
    m_socketFailCount = 0;
    m_isConnectionOpen = true;
    sendWithoutDelay();
}

void GLinkTransportTcp::connectToBaseUnit()
{
    ++m_connectTryCount;
    if (!HostSeam::isAllowedPeer(m_hostAddr)) {
        if (m_connectTryCount == 1)
            qWarning() << "GLinkTransportTcp: refusing to connect to" << m_hostAddr.toString()
                       << "in this build";
        failedAttempt();
        return;
    }
    m_socket->connectToHost(m_hostAddr, m_hostPort, QIODevice::ReadWrite);
    if (!m_socket->waitForConnected(ConnectWaitMs)) {
        m_socket->abort();
        failedAttempt();
        return;
    }
    m_connectTryCount = 0;
    m_isConnectionOpen = true;
    sendWithoutDelay();
    setCableStatus();
    emit newConnection(m_txPeerId, this);
}

// Every frame is small and written whole. With Nagle's algorithm on, a frame
// written while an earlier one still waits for the peer's TCP acknowledgement
// is held back until it comes, which a delayed acknowledgement makes up to
// 200 ms: a machine stop must not wait for that.
void GLinkTransportTcp::sendWithoutDelay()
{
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void GLinkTransportTcp::failedAttempt()
{
    if (m_connectTryCount == 1)
        emit newConnection(m_txPeerId, nullptr);
    m_connectTimer->start();
}

// Tag g_link_cable: 1 when the connection runs over the cable (eth0), 0 when
// it runs over WiFi.
void GLinkTransportTcp::setCableStatus()
{
    Tag* tag = m_tagDatabase ? m_tagDatabase->get(CableTagName) : nullptr;
    if (!tag) {
        qWarning() << "Could not find g_link_cable tag, cable wireless status unavailable";
        return;
    }
    const QHostAddress local = m_socket->localAddress();
    bool overCable = false;
    const QNetworkInterface cable = QNetworkInterface::interfaceFromName(CableInterfaceName);
    const QList<QNetworkAddressEntry> entries = cable.addressEntries();
    for (const QNetworkAddressEntry& entry : entries)
        overCable = overCable || entry.ip().isEqual(local, QHostAddress::TolerantConversion);
    tag->setValue(QVariant(overCable ? 1u : 0u));
}

void GLinkTransportTcp::restartReceiveTimers()
{
    m_heartbeatTimer->start();
    m_timeoutTimer->start();
}

void GLinkTransportTcp::stopTimers()
{
    if (m_heartbeatTimer) {
        m_heartbeatTimer->stop();
        m_timeoutTimer->stop();
        m_ackTimeoutTimer->stop();
    }
}

void GLinkTransportTcp::readyRead()
{
    restartReceiveTimers();
    m_incomingData.append(m_socket->readAll());
    parseStream();
}

void GLinkTransportTcp::send(quint16 remoteId, quint8 msgId, const QByteArray& message,
                             quint32 refNr)
{
    if (send_(remoteId, msgId, message, refNr))
        m_ackTimeoutTimer->start();
}

bool GLinkTransportTcp::sendMsg(QByteArray& frame)
{
    GLinkTransportBase::sendMsg(frame);
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (m_socket->write(frame) < frame.size())
        return false;
    m_socket->flush();
    return true;
}

// Only the acknowledgement of the message in flight ends its time-out: a
// heartbeat's acknowledgement shows the peer is there, not that the message
// arrived, so a lost message still ends the connection after 4000 ms.
bool GLinkTransportTcp::handleAck()
{
    const bool wasInFlight = isMessageInFlight();
    const bool accepted = GLinkTransportBase::handleAck();
    if (wasInFlight && !isMessageInFlight())
        m_ackTimeoutTimer->stop();
    return accepted;
}

void GLinkTransportTcp::handleInitAckMsg()
{
    const GLinkInitAck initAck(m_payloadData);
    if (initAck.errorCode == GLinkInitAck::NO_ERROR) {
        restartReceiveTimers();
        return;
    }
    const QByteArray text = initAck.errorString.left(initAck.errorString.indexOf('\0'));
    // A base unit may refuse every INIT: repeats are counted, not written.
    RepeatedWarning::warn(
        RepeatedWarning::text("InitAck error", initAck.errorCode, QString::fromLatin1(text)));
    // Not ready, or a code this side does not know: connect again later.
    if (initAck.errorCode == GLinkInitAck::BU_NOT_READY
        || initAck.errorCode > GLinkInitAck::GENERAL_ERROR)
        m_socket->disconnectFromHost();
}

bool GLinkTransportTcp::handleInitMsg()
{
    const bool verdict = GLinkTransportBase::handleInitMsg();
    emit newConnection(m_rxPeerId, this);
    return verdict;
}

void GLinkTransportTcp::handleCrcError()
{
    m_socket->disconnectFromHost();
}

void GLinkTransportTcp::commTimeout()
{
    m_heartbeatTimer->stop();
    m_timeoutTimer->stop();
    m_socket->abort();
}

void GLinkTransportTcp::tcpError(QAbstractSocket::SocketError socketError)
{
    Q_UNUSED(socketError)
    // A failed connection attempt also reports an error: connectToBaseUnit
    // deals with it.
    if (!m_isConnectionOpen)
        return;
    m_heartbeatTimer->stop();
    m_timeoutTimer->stop();
    m_socket->abort();
}

void GLinkTransportTcp::disconnected()
{
    if (!m_isConnectionOpen)
        return;
    m_isConnectionOpen = false;
    stopTimers();
    emit closedConnection(m_rxPeerId);
    emit finished();
}

void GLinkTransportTcp::threadFinished() { }
