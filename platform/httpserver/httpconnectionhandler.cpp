#include "httpconnectionhandler.h"

#include "httprequest.h"
#include "httprequesthandler.h"
#include "httpresponse.h"
#include "httpworkgate.h"

#include <QDebug>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

namespace {
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}
constexpr int RequestTimeout = 408;
} // namespace

HttpConnectionHandler::HttpConnectionHandler(const HttpServerSettings& settings,
                                             HttpRequestHandler* requestHandler,
                                             const QSslConfiguration* ssl, HttpWorkGate* gate)
    : m_settings(settings)
    , m_requestHandler(requestHandler)
    , m_ssl(ssl ? std::make_unique<QSslConfiguration>(*ssl) : nullptr)
    , m_gate(gate)
    , m_thread(new QThread)
    , m_timer(this)
{
    m_thread->setObjectName(QStringLiteral("HttpHandler"));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnectionHandler::timedOut);
    // Emitted in the handler's thread as its loop ends: the socket goes there.
    connect(
        m_thread, &QThread::finished, this,
        [this] {
            if (m_socket) {
                m_socket->disconnect(this);
                m_socket->abort();
                delete m_socket;
                m_socket = nullptr;
            }
            m_timer.stop();
            // Everything this thread did is seen by whoever reads the flag.
            m_threadEnded.store(true, std::memory_order_release);
        },
        Qt::DirectConnection);
    // The thread keeps the priority it inherits. Lowered (nice 19) it would
    // be starved whenever the unit is busy, and with it any lock it holds at
    // that moment: a tag's, or the tag store's. A thread that controls the
    // machine waiting on that lock would wait as long.
    moveToThread(m_thread);
    m_thread->start();
}

HttpConnectionHandler::~HttpConnectionHandler()
{
    stop();
    delete m_thread;
}

void HttpConnectionHandler::stop()
{
    if (!m_thread->isRunning())
        return;
    m_thread->requestInterruption();
    m_thread->quit();
    m_thread->wait();
    // Set before the thread ended; read here so that the thread's last
    // writes are ordered before this one's (and so before the handler is
    // deleted) in terms every tool can see.
    while (!m_threadEnded.load(std::memory_order_acquire))
        QThread::yieldCurrentThread();
}

void HttpConnectionHandler::takeConnection(qintptr descriptor)
{
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_pendingDescriptor = descriptor;
    }
    // By name: the call is then built inside Qt, whose queue orders it.
    QMetaObject::invokeMethod(this, "handleConnection", Qt::QueuedConnection);
}

void HttpConnectionHandler::handleConnection()
{
    qintptr descriptor = -1;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        std::swap(descriptor, m_pendingDescriptor);
    }
    if (descriptor < 0)
        return;
    m_busy.store(true);
    m_socket = acceptedSocket(descriptor, m_ssl.get(), this);
    if (!m_socket) {
        qWarning() << "HttpConnectionHandler: cannot take the connection";
        m_busy.store(false);
        return;
    }
    m_socket->setReadBufferSize(ReadBufferBytes);
    // Answers are written whole: nothing is gained by holding small ones back.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_reader = std::make_unique<HttpRequestReader>(
        HttpRequestReader::Limits { m_settings.maxRequestSize, m_settings.maxMultiPartSize });
    m_requestStarted = false;
    m_waitingForWrite = false;
    m_ending = false;
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnectionHandler::readFromSocket);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnectionHandler::bytesWritten);
    connect(m_socket, &QTcpSocket::stateChanged, this, &HttpConnectionHandler::socketStateChanged);
    if (m_ssl)
        static_cast<QSslSocket*>(m_socket)->startServerEncryption();
    // A connection that never sends a request ends silently, like an idle one.
    m_timer.start(m_settings.readTimeoutMs);
}

QTcpSocket* HttpConnectionHandler::acceptedSocket(qintptr descriptor, const QSslConfiguration* ssl,
                                                  QObject* parent)
{
    QTcpSocket* socket = nullptr;
    if (ssl) {
        auto* tls = new QSslSocket(parent);
        tls->setSslConfiguration(*ssl);
        socket = tls;
    } else {
        socket = new QTcpSocket(parent);
    }
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor)); // still ours: the socket did not take it
        return nullptr;
    }
    return socket;
}

void HttpConnectionHandler::readFromSocket()
{
    if (!m_socket)
        return;
    if (m_ending) {
        m_socket->readAll();
        return;
    }
    if (m_waitingForWrite)
        return;
    m_reader->feed(m_socket->readAll());
    process();
}

void HttpConnectionHandler::bytesWritten()
{
    if (!m_socket || m_socket->bytesToWrite() > 0)
        return;
    if (m_ending) {
        shutWriteSide();
    } else if (m_waitingForWrite) {
        m_waitingForWrite = false;
        process();
        if (m_socket && !m_waitingForWrite && m_socket->bytesAvailable() > 0)
            readFromSocket();
    }
}

void HttpConnectionHandler::process()
{
    while (m_socket && !m_ending) {
        if (m_socket->bytesToWrite() > MaxUnsentBytes) {
            m_waitingForWrite = true;
            return;
        }
        switch (m_reader->state()) {
        case HttpRequestReader::State::Error:
            qDebug() << "HttpConnectionHandler: request refused with" << m_reader->errorStatus()
                     << m_reader->errorText();
            refuse(m_reader->errorStatus());
            return;
        case HttpRequestReader::State::Incomplete:
            // The read time-out counts from a request's first byte, never
            // from its latest.
            if (m_reader->requestStarted() && !m_requestStarted) {
                m_requestStarted = true;
                m_timer.start(m_settings.readTimeoutMs);
            }
            return;
        case HttpRequestReader::State::Complete: {
            m_timer.stop();
            m_requestStarted = false;
            HttpRequest request = m_reader->takeRequest();
            request.setPeerAddress(m_socket->peerAddress());
            // Answered and written while holding a slot of the gate.
            const HttpWorkSlot slot(m_gate);
            if (!slot) {
                // The listener is stopping: the request stays unanswered.
                m_socket->abort();
                return;
            }
            HttpResponse response(m_socket, request);
            m_requestHandler->service(request, response);
            response.finish();
            if (response.closesConnection()) {
                endConnection();
                return;
            }
            m_timer.start(m_settings.readTimeoutMs);
            // Out now rather than on the next turn of the event loop, unless
            // more pipelined answers can go with it.
            if (m_reader->next() != HttpRequestReader::State::Complete)
                m_socket->flush();
            break;
        }
        }
    }
}

void HttpConnectionHandler::timedOut()
{
    if (!m_socket)
        return;
    if (m_ending) {
        m_socket->abort();
    } else if (m_requestStarted) {
        qDebug() << "HttpConnectionHandler: request not complete within" << m_settings.readTimeoutMs
                 << "ms";
        refuse(RequestTimeout);
    } else {
        // An idle connection ends without a word.
        m_socket->disconnectFromHost();
    }
}

void HttpConnectionHandler::refuse(int status)
{
    HttpResponse response(m_socket);
    response.setStatus(status, reasonPhrase(status));
    response.finish();
    endConnection();
}

void HttpConnectionHandler::endConnection()
{
    m_ending = true;
    m_timer.start(LingerMs);
    if (m_socket->bytesToWrite() == 0)
        shutWriteSide();
}

void HttpConnectionHandler::shutWriteSide()
{
    if (m_ssl) {
        m_socket->disconnectFromHost();
        return;
    }
    // Half-close: the client sees the end of the answer and may still send.
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    // Data already read and buffered still counts as an end signal: drop it.
    m_socket->readAll();
}

void HttpConnectionHandler::socketStateChanged()
{
    if (m_socket && m_socket->state() == QAbstractSocket::UnconnectedState)
        releaseConnection();
}

void HttpConnectionHandler::releaseConnection()
{
    m_timer.stop();
    m_socket->disconnect(this);
    m_socket->deleteLater();
    m_socket = nullptr;
    m_reader.reset();
    m_busy.store(false);
}
