#pragma once

#include "httprequesthandler.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <mutex>
#include <optional>

class OrvaneLink;
class OriginGuard;
class TagDatabase;

// The REST API under "/api/1.0/": reads tags and the notification history and
// acts on the unit through the facade. One instance per request, built on the
// stack of the HTTP handler thread that serves it. Reads go through the locks
// of the tag store, the tags and the history, so a GET never waits for the
// main thread; every action runs there (OrvaneLink::runInMainThread), and
// while the handler waits for it, its slot of the kit's work gate is free for
// other requests.
class RestController : public HttpRequestHandler
{
    Q_OBJECT
public:
    // The last body of GET "/tags", shared by the requests of one listener
    // (its request mapper keeps it): made again only when a tag's value or the
    // store has changed since it was made, in any thread.
    class TagsSnapshot
    {
    public:
        // The body when it was made from `tags` as they are now; made now
        // (by one handler at a time) otherwise.
        QByteArray body(TagDatabase* tags);

    private:
        std::optional<QByteArray> bodyFor(const TagDatabase* tags, quint64 changes, quint64 values);

        std::mutex m_mutex; // guards what follows
        const TagDatabase* m_store = nullptr;
        quint64 m_storeChanges = 0;
        quint64 m_generation = 0;
        QByteArray m_body;
        // Held by the one handler that makes a new body.
        std::mutex m_building;
    };

    // More pieces in an `id` list are refused before anything is built.
    static constexpr int MaxIdPieces = 64;
    // Notification references are 16-bit at the microcontroller.
    static constexpr int MaxReference = 65535;
    // A command for the base unit is at most this many UTF-8 bytes.
    static constexpr int MaxCommandBytes = 16;

    // `guard` decides which requests may act on the unit; `snapshot` keeps
    // the body of GET "/tags" between requests.
    RestController(OrvaneLink* orvaneLink, OriginGuard* guard, TagsSnapshot* snapshot);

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
    TagsSnapshot* m_snapshot;
};
