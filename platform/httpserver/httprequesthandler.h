#pragma once

#include <QObject>

class HttpRequest;
class HttpResponse;

// What the listener hands every request to. One handler serves all
// connections, so service() runs in several handler threads at once and must
// guard whatever it shares. The base answers nothing, which the kit completes
// as an empty 200 answer.
class HttpRequestHandler : public QObject
{
    Q_OBJECT
public:
    explicit HttpRequestHandler(QObject* parent = nullptr);
    ~HttpRequestHandler() override;

    virtual void service(HttpRequest& request, HttpResponse& response);
};
