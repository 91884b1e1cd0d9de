#include "restcontroller.h"

#include "httprequest.h"
#include "httpresponse.h"
#include "httpworkgate.h"
#include "jsonalarm.h"
#include "notificationstorage.h"
#include "notificationstorageelement.h"
#include "originguard.h"
#include "orvanelink.h"
#include "tag.h"
#include "tagdatabase.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <climits>
#include <cmath>
#include <mutex>

namespace {
constexpr int Ok = 200;
constexpr int BadRequest = 400;
constexpr int Forbidden = 403;
constexpr int Unavailable = 503;

const QByteArray InvalidRequest = "Invalid request";
const QByteArray InvalidTag = "Invalid tag: ";
const QByteArray InvalidSeverity = "Invalid severity: ";
const QByteArray InvalidReference = "Invalid reference";
const QByteArray InvalidOrigin = "Invalid origin";
const QByteArray TooManyIds = "Too many ids";
const QByteArray JoysticksNotAtRest = "Joysticks not at rest";
const QByteArray NoCmd = "No cmd";
const QByteArray InvalidCmd = "Invalid cmd";
const QByteArray NoGLink = "No G-link";

const QString TouchModeTag = QStringLiteral("touch_mode");
const QString AlarmsMember = QStringLiteral("alarms");

struct SeverityWord
{
    const char* word;
    OrvaneLinkDefines::NotificationSeverity severity;
};
const SeverityWord SeverityWords[] = {
    { "info", OrvaneLinkDefines::INFO },
    { "warning", OrvaneLinkDefines::WARNING },
    { "alarm", OrvaneLinkDefines::ALARM },
};

QJsonArray alarms(NotificationStorage* store, const OrvaneLinkDefines::NotificationSeverity* only)
{
    QJsonArray list;
    for (QObject* object : store->getNotificationsQML()) {
        const auto* entry = qobject_cast<NotificationStorageElement*>(object);
        if (entry && (!only || entry->getSeverity() == *only))
            list.append(JsonAlarm(entry));
    }
    return list;
}
} // namespace

RestController::RestController(OrvaneLink* orvaneLink, OriginGuard* guard, TagsSnapshot* snapshot)
    : m_orvaneLink(orvaneLink)
    , m_guard(guard)
    , m_snapshot(snapshot)
{
}

void RestController::Outcome::failPiece(const QByteArray& prefix, const QString& piece)
{
    error += (error.isEmpty() ? prefix : QByteArray(",")) + piece.toUtf8();
    status = Forbidden;
}

void RestController::Outcome::fail(int code, const QByteArray& text)
{
    status = code;
    error = text;
}

std::optional<int> RestController::bodyInteger(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Checked before it is truncated: an out-of-range cast is undefined.
        if (!std::isfinite(number) || number <= double(INT_MIN) - 1.0
            || number >= double(INT_MAX) + 1.0)
            return std::nullopt;
        return int(number);
    }
    case QJsonValue::String: {
        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = value.toString();
        bool ok = false;
        const int number = text.toInt(&ok, 10);
        if (!decimal.match(text).hasMatch() || !ok)
            return std::nullopt;
        return number;
    }
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return std::nullopt;
    }
}

void RestController::service(HttpRequest& request, HttpResponse& response)
{
    const QByteArray method = request.getMethod();
    const QByteArray path = request.getPath();
    qDebug() << "RestController::service" << method << path << request.getRawPath()
             << request.getBody();

    Outcome outcome;
    if (method == "GET") {
        serviceGet(path, request, &outcome);
    } else if (method == "OPTIONS" || method == "HEAD") {
        // They only read, and act on nothing: any page may send them.
    } else if (!admitted(request)) {
        outcome.fail(Forbidden, InvalidOrigin);
    } else if (method == "PUT") {
        servicePut(path, request, &outcome);
    } else if (method == "POST") {
        servicePost(path, request, &outcome);
    }

    response.setStatus(outcome.status ? outcome.status : Ok, outcome.error);
    response.setHeader("Content-Type", "application/json");
    response.setHeader("Access-Control-Allow-Origin", "*");
    if (outcome.body) {
        if (!outcome.body->isEmpty())
            response.write(*outcome.body, true);
    } else if (!outcome.result.isEmpty()) {
        response.write(answerBody(outcome.result), true);
    }
}

QByteArray RestController::answerBody(const QJsonObject& result)
{
    QJsonObject answer;
    answer.insert(QStringLiteral("payload"), result);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

std::optional<QByteArray> RestController::TagsSnapshot::bodyFor(const TagDatabase* tags,
                                                                quint64 changes, quint64 values)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_store == tags && m_storeChanges == changes && m_generation == values)
        return m_body;
    return std::nullopt;
}

QByteArray RestController::TagsSnapshot::body(TagDatabase* tags)
{
    // Both read before the tags: a value assigned or a tag added meanwhile
    // makes the next request build again.
    quint64 generation = Tag::valueGeneration();
    quint64 storeChanges = tags->changeCount();
    if (std::optional<QByteArray> body = bodyFor(tags, storeChanges, generation))
        return *body;

    // One handler builds at a time; the others wait for its body. Building
    // takes the lock of every tag, which the main thread needs to store each
    // process image; were all handlers to build at once, a busy web client
    // would hold the image (and a machine stop it carries) up behind them.
    std::lock_guard<std::mutex> building(m_building);
    generation = Tag::valueGeneration();
    storeChanges = tags->changeCount();
    if (std::optional<QByteArray> body = bodyFor(tags, storeChanges, generation))
        return *body;
    QJsonObject result;
    for (Data* record : tags->getAll())
        if (const auto* tag = qobject_cast<const Tag*>(record))
            result.insert(tag->getTag(), QJsonValue::fromVariant(tag->getValue()));
    const QByteArray body = result.isEmpty() ? QByteArray() : answerBody(result);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_store = tags;
    m_storeChanges = storeChanges;
    m_generation = generation;
    m_body = body;
    return body;
}

bool RestController::idPieces(HttpRequest& request, Outcome* outcome, QStringList* pieces)
{
    QByteArray ids = request.getParameter("id");
    const int nul = ids.indexOf('\0');
    if (nul >= 0)
        ids.truncate(nul);
    if (ids.count(',') >= MaxIdPieces) {
        outcome->fail(BadRequest, TooManyIds);
        return false;
    }
    *pieces = QString::fromUtf8(ids).split(QLatin1Char(','));
    return true;
}

void RestController::serviceGet(const QByteArray& path, HttpRequest& request, Outcome* outcome)
{
    TagDatabase* tags = m_orvaneLink->getTags();
    if (path.endsWith("/tags")) {
        outcome->body = m_snapshot->body(tags);
    } else if (path.endsWith("/tags/")) {
        QStringList pieces;
        if (!idPieces(request, outcome, &pieces))
            return;
        for (const QString& name : qAsConst(pieces)) {
            if (name.isEmpty())
                continue;
            if (const Tag* tag = tags->get(name))
                outcome->result.insert(name, QJsonValue::fromVariant(tag->getValue()));
            else
                outcome->failPiece(InvalidTag, name);
        }
    } else if (path.endsWith("/alarms")) {
        outcome->result.insert(AlarmsMember, alarms(m_orvaneLink->getNotificationStore(), nullptr));
    } else if (path.endsWith("/alarms/")) {
        QStringList pieces;
        if (!idPieces(request, outcome, &pieces))
            return;
        QJsonArray list;
        for (const QString& word : qAsConst(pieces)) {
            const SeverityWord* found = nullptr;
            for (const SeverityWord& known : SeverityWords)
                if (word == QLatin1String(known.word))
                    found = &known;
            if (!found) {
                outcome->failPiece(InvalidSeverity, word);
                continue;
            }
            for (const QJsonValue& alarm :
                 alarms(m_orvaneLink->getNotificationStore(), &found->severity))
                list.append(alarm);
        }
        outcome->result.insert(AlarmsMember, list);
    } else {
        outcome->fail(Forbidden, InvalidRequest);
    }
}

void RestController::servicePut(const QByteArray& path, HttpRequest& request, Outcome* outcome)
{
    if (!path.endsWith("/tags")) {
        outcome->fail(Forbidden, InvalidRequest);
        return;
    }
    QStringList pieces;
    if (!idPieces(request, outcome, &pieces))
        return;
    const QJsonObject body = QJsonDocument::fromJson(request.getBody()).object();
    const HttpWorkPause pause; // the tag is set in the main thread
    for (const QString& name : qAsConst(pieces)) {
        // Only the touch mode may be set from outside; 0 switches the touch
        // screen off, so a body without a real number must never become 0.
        const std::optional<int> mode
            = name == TouchModeTag ? bodyInteger(body.value(name)) : std::nullopt;
        if (!mode || !m_orvaneLink->getTags()->get(name)) {
            outcome->failPiece(InvalidTag, name);
            continue;
        }
        m_orvaneLink->setTouchMode(*mode);
    }
}

void RestController::servicePost(const QByteArray& path, HttpRequest& request, Outcome* outcome)
{
    const QJsonObject body = QJsonDocument::fromJson(request.getBody()).object();
    // Every action waits for the main thread.
    const HttpWorkPause pause;
    if (path.endsWith("/arm")) {
        if (!m_orvaneLink->armWhenJoysticksAtRest())
            outcome->fail(Forbidden, JoysticksNotAtRest);
    } else if (path.endsWith("/disarm")) {
        m_orvaneLink->disarm();
    } else if (path.endsWith("/closeapp")) {
        m_orvaneLink->closeApp();
    } else if (path.endsWith("/acknotify")) {
        // Reference 0 is a real notification; larger numbers than the
        // microcontroller's 16 bits would wrap onto another one.
        const std::optional<int> reference = bodyInteger(body.value(QStringLiteral("reference")));
        if (!reference || *reference < 0 || *reference > MaxReference)
            outcome->fail(Forbidden, InvalidReference);
        else
            m_orvaneLink->ackNotificationSlot(*reference);
    } else if (path.endsWith("/sendcmd")) {
        const QJsonValue cmd = body.value(QStringLiteral("cmd"));
        const QString text = cmd.isString() ? cmd.toString() : QString();
        if (text.isEmpty())
            outcome->fail(Forbidden, NoCmd);
        else if (text.toUtf8().size() > MaxCommandBytes)
            outcome->fail(Forbidden, InvalidCmd);
        else if (!m_orvaneLink->hasGLinkController())
            outcome->fail(Unavailable, NoGLink);
        else
            m_orvaneLink->sendCmd(text);
    } else {
        outcome->fail(Forbidden, InvalidRequest);
    }
}

bool RestController::admitted(const HttpRequest& request) const
{
    OriginGuard::Attempt attempt;
    attempt.channel = OriginGuard::Channel::Rest;
    attempt.listenerPort = m_guard->restPort();
    attempt.hosts = request.getHeaders("Host");
    attempt.origins = request.getHeaders("Origin");
    attempt.peer = request.getPeerAddress();
    return m_guard->admit(attempt);
}
