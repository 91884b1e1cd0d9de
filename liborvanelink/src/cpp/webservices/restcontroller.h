#pragma once

#include "httprequesthandler.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

class OrvaneLink;
class OriginGuard;
class TagDatabase;

// The REST API under "/api/1.0/": reads tags and the notification history and
// acts on the unit through the facade. One instance per request, built on the
// stack of the HTTP handler thread that serves it. Reads go through the locks
// of the tag store, the tags and the history, so a GET never waits for the
// main thread; every action runs there (OrvaneLink::runInMainThread).
class RestController : public HttpRequestHandler
{
    Q_OBJECT
public:
    // More pieces in an `id` list are refused before anything is built.
    static constexpr int MaxIdPieces = 64;
    // Notification references are 16-bit at the microcontroller.
    static constexpr int MaxReference = 65535;
    // A command for the base unit is at most this many UTF-8 bytes.
    static constexpr int MaxCommandBytes = 16;

    // `guard` decides which requests may act on the unit.
    RestController(OrvaneLink* orvaneLink, OriginGuard* guard);

    void service(HttpRequest& request, HttpResponse& response) override;

    // An integer from a JSON body: a finite number within int, truncated
    // toward zero; a string that is wholly a decimal integer; a boolean as 0
    // or 1. Anything else (other text, null, arrays, objects, a missing
    // member) gives no value.
    static std::optional<int> bodyInteger(const QJsonValue& value);

private:
    struct Outcome
    {
        QJsonObject result;
        // A body already made (GET "/tags"); empty for no body. When set,
        // `result` is not used.
        std::optional<QByteArray> body;
        QByteArray error;
        int status = 0;

        // A failing piece of a list: the first sets the prefix.
        void failPiece(const QByteArray& prefix, const QString& piece);
        void fail(int code, const QByteArray& text);
    };

    void serviceGet(const QByteArray& path, HttpRequest& request, Outcome* outcome);
    // The body of GET "/tags": every tag of the store, in store order. Made
    // again only when a tag's value or the store has changed since the last
    // request from any thread; building it is most of such a request's work.
    static QByteArray allTagsBody(TagDatabase* tags);
    // {"payload": result} as compact JSON.
    static QByteArray answerBody(const QJsonObject& result);
    void servicePut(const QByteArray& path, HttpRequest& request, Outcome* outcome);
    void servicePost(const QByteArray& path, HttpRequest& request, Outcome* outcome);
    // The pieces of the `id` parameter; false (400) when there are too many.
    static bool idPieces(HttpRequest& request, Outcome* outcome, QStringList* pieces);
    // Whether a request that does more than read may act on the unit.
    bool admitted(const HttpRequest& request) const;

    OrvaneLink* m_orvaneLink;
    OriginGuard* m_guard;
};
