#include "httplistener.h"

#include "httpconnectionhandler.h"
#include "httpconnectionhandlerpool.h"
#include "httpstatus.h"

#include <QDebug>
#include <QFile>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <sys/socket.h>

namespace {
const QByteArray BusyAnswer = httpStatusLine(HttpStatus::ServiceUnavailable)
    + "Content-Length: 0\r\nConnection: close\r\n\r\n";

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

HttpListener::HttpListener(QSettings* settings, HttpRequestHandler* requestHandler, QObject* parent)
    : QTcpServer(parent)
    , m_settings(HttpServerSettings::read(settings))
    , m_requestHandler(requestHandler)
{
    listen();
}

HttpListener::~HttpListener()
{
    close();
}

void HttpListener::listen()
{
    if (!m_settings.portValid || m_settings.port < 0
        || m_settings.port > HttpServerSettings::MaxPort) {
        qCritical() << "HttpListener: port outside 0 to 65535 in the settings, not listening";
        return;
    }
    const bool tlsAsked = !m_settings.sslKeyFile.isEmpty() || !m_settings.sslCertFile.isEmpty();
    if (tlsAsked && !loadTls())
        return; // never falls back to plain HTTP
    const QHostAddress address = m_settings.host.isEmpty() ? QHostAddress(QHostAddress::Any)
                                                           : QHostAddress(m_settings.host);
    if (address.isNull()) {
        qCritical() << "HttpListener: host" << m_settings.host
                    << "is not an address, not listening";
        return;
    }
    if (!QTcpServer::listen(address, quint16(m_settings.port))) {
        qCritical() << "HttpListener: Cannot bind on port" << m_settings.port << ":"
                    << errorString();
        return;
    }
    m_pool = new HttpConnectionHandlerPool(m_settings, m_requestHandler, m_ssl.get(), this);
}

bool HttpListener::loadTls()
{
    if (!QSslSocket::supportsSsl()) {
        qCritical() << "HttpListener: TLS asked for, but no TLS library; not listening";
        return false;
    }
    if (m_settings.sslKeyFile.isEmpty() || m_settings.sslCertFile.isEmpty()) {
        qCritical() << "HttpListener: TLS needs both sslKeyFile and sslCertFile; not listening";
        return false;
    }
    const QByteArray keyBytes = fileBytes(m_settings.sslKeyFile);
    QSslKey key(keyBytes, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyBytes, QSsl::Ec, QSsl::Pem);
    const QList<QSslCertificate> certificates
        = QSslCertificate::fromData(fileBytes(m_settings.sslCertFile), QSsl::Pem);
    if (key.isNull() || certificates.isEmpty()) {
        qCritical() << "HttpListener: cannot load TLS key" << m_settings.sslKeyFile
                    << "or certificate" << m_settings.sslCertFile << "; not listening";
        return false;
    }
    m_ssl = std::make_unique<QSslConfiguration>(QSslConfiguration::defaultConfiguration());
    m_ssl->setPrivateKey(key);
    m_ssl->setLocalCertificate(certificates.first());
    m_ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
    return true;
}

void HttpListener::close()
{
    QTcpServer::close();
    delete m_pool;
    m_pool = nullptr;
}

void HttpListener::incomingConnection(qintptr descriptor)
{
    HttpConnectionHandler* handler = m_pool ? m_pool->getConnectionHandler() : nullptr;
    if (!handler) {
        answerBusy(descriptor);
        return;
    }
    handler->takeConnection(descriptor);
}

void HttpListener::answerBusy(qintptr descriptor)
{
    qDebug() << "HttpListener: every handler busy, connection answered"
             << httpStatusCode(HttpStatus::ServiceUnavailable);
    QTcpSocket* socket = HttpConnectionHandler::acceptedSocket(descriptor, m_ssl.get(), this);
    if (!socket)
        return;
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(HttpConnectionHandler::LingerMs, socket, &QTcpSocket::abort);
    if (m_ssl) {
        static_cast<QSslSocket*>(socket)->startServerEncryption();
        socket->write(BusyAnswer);
        socket->disconnectFromHost();
        return;
    }
    // The request the client is sending is read and dropped, so closing
    // does not reset the connection before the answer is read.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    });
    socket->write(BusyAnswer);
}
