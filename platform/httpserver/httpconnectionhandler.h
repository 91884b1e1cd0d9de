#pragma once

#include "httprequestreader.h"
#include "httpresponse.h"
#include "httpserversettings.h"

#include <QObject>
#include <QSslConfiguration>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>

class HttpRequestHandler;
class HttpWorkGate;
class QTcpSocket;
class QThread;

// Serves one connection at a time in a thread of its own: reads requests with
// the request reader, hands each to the request handler and completes its
// answer, keeps the connection for the next request while HTTP/1.0 or 1.1
// allows it, and refuses what the reader refuses. Built in the listener's
// thread, which moves it into its thread; the pool reaches it only through
// isBusy(), setBusy(), takeConnection() and stop().
//
// A client cannot hold a handler or its memory by not reading: at most one
// answer waits unsent (the next pipelined request is not read before the
// socket has taken it, a streamed body goes out a piece at a time), and a
// connection whose answer is not taken for the read time-out is cut. The
// kernel's send buffer is bounded too (SendBufferBytes): left to itself it
// grows to megabytes for a client that does not read.
class HttpConnectionHandler : public QObject
{
    Q_OBJECT
public:
    // Bytes the socket reads ahead of the parser.
    static constexpr qint64 ReadBufferBytes = 64 * 1024;
    // The kernel's send buffer asked for each connection (the kernel doubles
    // it for its own use): plenty for a network's round trip, where the
    // kernel's default grows to 4 MiB for each client that never reads.
    static constexpr int SendBufferBytes = 128 * 1024;
    // How long a refused client may go on sending after its answer before
    // the connection is cut (ms).
    static constexpr int LingerMs = 2000;

    // `ssl` null: plain HTTP. Each answer holds a slot of `gate` (shared
    // by the listener's handlers; null: no limit).
    HttpConnectionHandler(const HttpServerSettings& settings, HttpRequestHandler* requestHandler,
                          const QSslConfiguration* ssl, HttpWorkGate* gate = nullptr);
    ~HttpConnectionHandler() override;

    bool isBusy() const { return m_busy.load(); }
    // Marks the handler taken; the pool calls it before handing a connection.
    void setBusy() { m_busy.store(true); }
    // A socket on an accepted connection, TLS when `ssl` is given (its
    // encryption not started yet); null when the descriptor is refused.
    static QTcpSocket* acceptedSocket(qintptr descriptor, const QSslConfiguration* ssl,
                                      QObject* parent);
    // Ends the thread (from the pool's thread): a request in progress is
    // asked to give up waiting for other threads and finishes first.
    void stop();

    // Hands the handler an accepted connection (from the pool's thread, after
    // setBusy()); it is served in the handler's thread.
    void takeConnection(qintptr descriptor);

private slots:
    void handleConnection();
    void readFromSocket();
    void bytesWritten();
    void timedOut();
    void socketStateChanged();

private:
    // What the one timer is counting down to.
    enum class Wait {
        NextRequest, // idle between requests: the connection ends silently
        RestOfRequest, // a request begun but not complete: 408
        ClientToRead, // an answer not taken by the client: the connection is cut
        Linger, // after the last answer: the connection is cut
    };

    // Answers what the reader holds, as far as the client takes the answers.
    void process();
    void processRequests();
    void answer(HttpRequest& request);
    // Writes the next piece of a streamed body; called once the socket has
    // taken the last one.
    void sendBodyPiece();
    bool answerUnsent() const;
    void startWait(Wait wait, int ms);
    // Starts the read time-out for `wait` unless it already runs for it.
    void keepWaiting(Wait wait);
    void refuse(HttpStatus status);
    // Ends the connection after its last answer: the write side is shut, and
    // what the client still sends is read and dropped for a while, so the
    // answer is not lost to a reset.
    void endConnection();
    void shutWriteSide();
    void releaseConnection();

    HttpServerSettings m_settings;
    HttpRequestHandler* m_requestHandler;
    std::unique_ptr<QSslConfiguration> m_ssl;
    HttpWorkGate* m_gate;
    QThread* m_thread;
    QTcpSocket* m_socket = nullptr;
    std::unique_ptr<HttpRequestReader> m_reader;
    HttpResponse::BodyStream m_body; // the rest of a streamed body
    QTimer m_timer;
    Wait m_wait = Wait::NextRequest;
    std::atomic<bool> m_busy { false };
    std::atomic<bool> m_threadEnded { false };
    // The descriptor on its way to the handler's thread, under its mutex:
    // the queued call that follows only wakes that thread.
    std::mutex m_pendingMutex;
    qintptr m_pendingDescriptor = -1;
    bool m_requestStarted = false;
    bool m_closeAfterAnswer = false;
    bool m_ending = false;
    bool m_processing = false; // inside process()
};
