#include "httpconnectionhandlerpool.h"

#include "httpconnectionhandler.h"

#include <QThread>

HttpConnectionHandlerPool::HttpConnectionHandlerPool(const HttpServerSettings& settings,
                                                     HttpRequestHandler* requestHandler,
                                                     const QSslConfiguration* ssl, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_requestHandler(requestHandler)
    , m_ssl(ssl ? std::make_unique<QSslConfiguration>(*ssl) : nullptr)
    , m_cleanupTimer(this)
{
    connect(&m_cleanupTimer, &QTimer::timeout, this, &HttpConnectionHandlerPool::cleanup);
    m_cleanupTimer.start(m_settings.cleanupIntervalMs);
}

HttpConnectionHandlerPool::~HttpConnectionHandlerPool()
{
    // Every thread is asked first, so handlers waiting on other threads all
    // give up at once rather than one after the other.
    for (HttpConnectionHandler* handler : qAsConst(m_handlers))
        handler->thread()->requestInterruption();
    qDeleteAll(m_handlers);
}

HttpConnectionHandler* HttpConnectionHandlerPool::getConnectionHandler()
{
    for (HttpConnectionHandler* handler : qAsConst(m_handlers)) {
        if (!handler->isBusy()) {
            handler->setBusy();
            return handler;
        }
    }
    if (m_handlers.size() >= m_settings.maxThreads)
        return nullptr;
    auto* handler = new HttpConnectionHandler(m_settings, m_requestHandler, m_ssl.get(), &m_gate);
    handler->setBusy();
    m_handlers.append(handler);
    return handler;
}

void HttpConnectionHandlerPool::cleanup()
{
    for (int i = m_handlers.size() - 1; i >= 0 && m_handlers.size() > m_settings.minThreads; --i) {
        HttpConnectionHandler* handler = m_handlers.at(i);
        if (handler->isBusy())
            continue;
        m_handlers.removeAt(i);
        delete handler;
    }
}
