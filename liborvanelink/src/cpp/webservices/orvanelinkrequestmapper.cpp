#include "orvanelinkrequestmapper.h"

#include "httprequest.h"
#include "restcontroller.h"
#include "staticfilecontroller.h"

#include <QDebug>
#include <QSettings>

namespace {
const QByteArray ApiPrefix = "/api/1.0/";
const QString PathKey = QStringLiteral("path");
const QString DefaultPath = QStringLiteral("../html");
} // namespace

OrvaneLinkRequestMapper::OrvaneLinkRequestMapper(QSettings* settings, OrvaneLink* facade,
                                                 OriginGuard* guard, QObject* parent)
    : HttpRequestHandler(parent)
    , m_orvanelink(facade)
    , m_guard(guard)
{
    if (settings->value(PathKey).toString().isEmpty())
        settings->setValue(PathKey, DefaultPath);
    m_staticFileController = new StaticFileController(settings, this);
}

void OrvaneLinkRequestMapper::service(HttpRequest& request, HttpResponse& response)
{
    if (request.getPath().startsWith(ApiPrefix)) {
        RestController controller(m_orvanelink, m_guard, &m_tagsSnapshot);
        controller.service(request, response);
    } else if (request.getMethod() == "GET") {
        m_staticFileController->service(request, response);
    } else {
        qDebug() << "Invalid HTTP request" << request.getMethod() << request.getPath();
    }
}
