#pragma once

#include "httprequestreader.h"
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
class HttpConnectionHandler : public QObject
{
    Q_OBJECT
public:
    // Unsent bytes beyond which no further pipelined request is answered
    // until the client has read.
    static constexpr qint64 MaxUnsentBytes = 1024 * 1024;
    // Bytes the socket reads ahead of the parser.
    static constexpr qint64 ReadBufferBytes = 64 * 1024;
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

private slots:
    void readFromSocket();
    void bytesWritten();
    void timedOut();
    void socketStateChanged();

private:
    void process();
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
    QTimer m_timer; // read time-out, idle time-out, then linger
    std::atomic<bool> m_busy { false };
    std::atomic<bool> m_threadEnded { false };
    // The descriptor on its way to the handler's thread, under its mutex:
    // the queued call that follows only wakes that thread.
    std::mutex m_pendingMutex;
    qintptr m_pendingDescriptor = -1;
    bool m_requestStarted = false;
    bool m_waitingForWrite = false;
    bool m_ending = false;
};
