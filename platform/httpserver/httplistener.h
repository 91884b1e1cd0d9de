#pragma once

#include "httpserversettings.h"

#include <QSslConfiguration>
#include <QTcpServer>

#include <memory>

class HttpConnectionHandlerPool;
class HttpRequestHandler;
class QSettings;

// The HTTP server: listens on `host` and `port` of the settings' open group
// and hands each connection to a handler thread of its pool, which passes
// every request to `requestHandler`. A connection that finds every handler
// busy is answered 503 and closed. With both `sslKeyFile` and `sslCertFile`
// it speaks HTTPS only; files it cannot load are reported and nothing
// listens. Every key is read here, once, in the thread that builds it (see
// HttpServerSettings); it lives in that thread.
class HttpListener : public QTcpServer
{
    Q_OBJECT
public:
    HttpListener(QSettings* settings, HttpRequestHandler* requestHandler,
                 QObject* parent = nullptr);
    // Stops listening and ends the handler threads.
    ~HttpListener() override;

    // Stops listening and ends the handler threads; a handler that waits
    // for another thread is asked to give up (QThread::requestInterruption).
    void close();
    const HttpServerSettings& serverSettings() const { return m_settings; }
    bool usesTls() const { return m_ssl != nullptr; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void listen();
    bool loadTls();
    void answerBusy(qintptr descriptor);

    HttpServerSettings m_settings;
    HttpRequestHandler* m_requestHandler;
    std::unique_ptr<QSslConfiguration> m_ssl;
    HttpConnectionHandlerPool* m_pool = nullptr;
};
