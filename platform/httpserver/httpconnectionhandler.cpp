#include "httpconnectionhandler.h"

#include "httprequest.h"
#include "httprequesthandler.h"
#include "httpworkgate.h"

#include <QDebug>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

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
            m_body = HttpResponse::BodyStream();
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
    m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SendBufferBytes);
    // Answers are written whole: nothing is gained by holding small ones back.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_reader = std::make_unique<HttpRequestReader>(
        HttpRequestReader::Limits { m_settings.maxRequestSize, m_settings.maxMultiPartSize });
    m_closeAfterAnswer = false;
    m_ending = false;
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnectionHandler::readFromSocket);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnectionHandler::bytesWritten);
    connect(m_socket, &QTcpSocket::stateChanged, this, &HttpConnectionHandler::socketStateChanged);
    if (m_ssl)
        static_cast<QSslSocket*>(m_socket)->startServerEncryption();
    // A connection that never sends a request ends silently, like an idle one.
    startWait(Wait::NextRequest, m_settings.readTimeoutMs);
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
    // While an answer waits, the client's further requests stay in the
    // socket (at most ReadBufferBytes of them here, the rest in the kernel).
    if (answerUnsent())
        return;
    m_reader->feed(m_socket->readAll());
    process();
}

void HttpConnectionHandler::bytesWritten()
{
    // Emitted from a flush inside process(), whose loop goes on by itself.
    if (!m_socket || m_processing)
        return;
    if (m_ending) {
        if (m_socket->bytesToWrite() == 0)
            shutWriteSide();
        return;
    }
    // The client takes the answer: its time-out counts from now.
    if (m_wait == Wait::ClientToRead)
        startWait(Wait::ClientToRead, m_settings.readTimeoutMs);
    if (m_socket->bytesToWrite() > 0)
        return;
    process();
    if (m_socket && !m_ending && !answerUnsent() && m_socket->bytesAvailable() > 0)
        readFromSocket();
}

bool HttpConnectionHandler::answerUnsent() const
{
    return m_socket->bytesToWrite() > 0 || m_body.source;
}

void HttpConnectionHandler::process()
{
    m_processing = true;
    processRequests();
    m_processing = false;
}

void HttpConnectionHandler::processRequests()
{
    while (m_socket && !m_ending) {
        if (m_socket->bytesToWrite() == 0)
            sendBodyPiece();
        if (!m_socket)
            return;
        // One answer at a time: the next request is taken up only once the
        // socket has taken this one whole, however many the client sent.
        if (answerUnsent()) {
            keepWaiting(Wait::ClientToRead);
            return;
        }
        if (m_closeAfterAnswer) {
            endConnection();
            return;
        }
        switch (m_reader->state()) {
        case HttpRequestReader::State::Error:
            qDebug() << "HttpConnectionHandler: request refused with"
                     << httpStatusCode(m_reader->errorStatus()) << m_reader->errorText();
            refuse(m_reader->errorStatus());
            return;
        case HttpRequestReader::State::Incomplete:
            // The client waits for this before it sends the body.
            if (m_reader->takeContinueRequest()) {
                m_socket->write(httpStatusLine(HttpStatus::Continue) + "\r\n");
                m_socket->flush();
            }
            // The read time-out counts from a request's first byte, never
            // from its latest.
            keepWaiting(m_reader->requestStarted() ? Wait::RestOfRequest : Wait::NextRequest);
            return;
        case HttpRequestReader::State::Complete: {
            m_timer.stop();
            HttpRequest request = m_reader->takeRequest();
            request.setPeerAddress(m_socket->peerAddress());
            answer(request);
            if (!m_socket)
                return;
            m_reader->next();
            break;
        }
        }
    }
}

void HttpConnectionHandler::answer(HttpRequest& request)
{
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
    m_body = response.takeBodyStream();
    m_closeAfterAnswer = response.closesConnection();
    // Out now rather than on the next turn of the event loop.
    m_socket->flush();
}

void HttpConnectionHandler::sendBodyPiece()
{
    if (!m_body.source)
        return;
    const QByteArray piece = m_body.source->read(qMin(m_body.pieceBytes, m_body.remaining));
    if (piece.isEmpty()) {
        // The length is promised in the headers: the client must not take a
        // short body for a whole one.
        qWarning() << "HttpConnectionHandler: body ended" << m_body.remaining
                   << "bytes short, connection cut";
        m_body = HttpResponse::BodyStream();
        m_socket->abort();
        return;
    }
    m_body.remaining -= piece.size();
    if (m_body.remaining <= 0)
        m_body = HttpResponse::BodyStream();
    m_socket->write(piece);
}

void HttpConnectionHandler::startWait(Wait wait, int ms)
{
    m_wait = wait;
    m_timer.start(ms);
}

void HttpConnectionHandler::keepWaiting(Wait wait)
{
    if (m_wait != wait || !m_timer.isActive())
        startWait(wait, m_settings.readTimeoutMs);
}

void HttpConnectionHandler::timedOut()
{
    if (!m_socket)
        return;
    switch (m_wait) {
    case Wait::Linger:
        m_socket->abort();
        break;
    case Wait::RestOfRequest:
        qDebug() << "HttpConnectionHandler: request not complete within" << m_settings.readTimeoutMs
                 << "ms";
        refuse(HttpStatus::RequestTimeout);
        break;
    case Wait::ClientToRead:
        // Its answers would otherwise hold this thread and their memory for
        // as long as the client keeps the connection open.
        qDebug() << "HttpConnectionHandler: answer not taken within" << m_settings.readTimeoutMs
                 << "ms, connection cut";
        m_socket->abort();
        break;
    case Wait::NextRequest:
        // An idle connection ends without a word.
        m_socket->disconnectFromHost();
        break;
    }
}

void HttpConnectionHandler::refuse(HttpStatus status)
{
    HttpResponse response(m_socket);
    response.setStatus(status);
    response.finish();
    endConnection();
}

void HttpConnectionHandler::endConnection()
{
    m_ending = true;
    startWait(Wait::Linger, LingerMs);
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
    m_body = HttpResponse::BodyStream();
    m_busy.store(false);
}
