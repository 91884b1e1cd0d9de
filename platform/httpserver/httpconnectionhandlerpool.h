#pragma once

#include "httpserversettings.h"
#include "httpworkgate.h"

#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

class HttpConnectionHandler;
class HttpRequestHandler;

// The handler threads of one listener: at most maxThreads, minThreads kept;
// every cleanupInterval the idle ones above minThreads are ended. However
// many there are, only the gate's slots answer requests at the same moment.
// Lives in the listener's thread and is used there only.
class HttpConnectionHandlerPool : public QObject
{
    Q_OBJECT
public:
    HttpConnectionHandlerPool(const HttpServerSettings& settings,
                              HttpRequestHandler* requestHandler, const QSslConfiguration* ssl,
                              QObject* parent = nullptr);
    // Ends every handler thread.
    ~HttpConnectionHandlerPool() override;

    // An idle handler, marked busy; a new one while fewer than maxThreads
    // exist; null when every one is busy.
    HttpConnectionHandler* getConnectionHandler();
    int handlerCount() const { return m_handlers.size(); }

private slots:
    void cleanup();

private:
    HttpServerSettings m_settings;
    HttpRequestHandler* m_requestHandler;
    std::unique_ptr<QSslConfiguration> m_ssl;
    // Shared by the handlers, which all end before it goes.
    HttpWorkGate m_gate;
    QList<HttpConnectionHandler*> m_handlers;
    QTimer m_cleanupTimer;
};
