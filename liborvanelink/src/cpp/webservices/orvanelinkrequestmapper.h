#pragma once

#include "httprequesthandler.h"
#include "restcontroller.h"

class OrvaneLink;
class OriginGuard;
class QSettings;
class StaticFileController;

// Every HTTP request of the web services arrives here, in one of the kit's
// handler threads: paths under "/api/1.0/" go to a RestController made for
// the request, other GETs to the static files of the document root `path`.
// One per program, a child of the facade; the handler threads share it, and
// it keeps the body of GET "/tags" for them between requests.
class OrvaneLinkRequestMapper : public HttpRequestHandler
{
    Q_OBJECT
public:
    // `settings` with the group `restapi` open: a missing or empty `path` is
    // stored back as "../html" before the static files are set up there.
    // `guard` decides which REST requests may act on the unit.
    OrvaneLinkRequestMapper(QSettings* settings, OrvaneLink* facade, OriginGuard* guard,
                            QObject* parent = nullptr);

    void service(HttpRequest& request, HttpResponse& response) override;

private:
    OrvaneLink* m_orvanelink;
    OriginGuard* m_guard;
    StaticFileController* m_staticFileController;
    RestController::TagsSnapshot m_tagsSnapshot;
};
