#include "jsoneventcodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>
#include <QVector>

#include <cmath>
#include <limits>

namespace JsonEventCodec {

namespace {

Event refused(const QString& message)
{
    Event event;
    event.message = message;
    return event;
}

Event accepted(Event::Kind kind, const QString& debugLine)
{
    Event event;
    event.kind = kind;
    event.message = debugLine;
    return event;
}

// A whole decimal number ("-12", "+7", "0300"), clamped into [low, high]
// while it is read, so no digit string can wrap onto another value.
bool readClampedInteger(const QString& text, int low, int high, int* result)
{
    if (text.isEmpty())
        return false;
    int at = 0;
    bool negative = false;
    if (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-')) {
        negative = text.at(0) == QLatin1Char('-');
        at = 1;
    }
    if (at == text.size())
        return false;
    // Past this the value is beyond every int; the rest only has to be digits.
    const qint64 saturation = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 magnitude = 0;
    for (; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        magnitude = qMin(saturation, magnitude * 10 + (c.unicode() - '0'));
    }
    const qint64 signedValue = negative ? -magnitude : magnitude;
    *result = int(qBound(qint64(low), signedValue, qint64(high)));
    return true;
}

bool readFiniteReal(const QString& text, double* result)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    *result = value;
    return true;
}

// "led1" .. "led8": the LED number, otherwise 0.
int ledNumber(const QString& name)
{
    if (name.size() != 4 || !name.startsWith(QLatin1String("led")))
        return 0;
    const int digit = name.at(3).unicode() - '0';
    return digit >= FirstLed && digit <= LastLed ? digit : 0;
}

Event decodeSetTag(const QJsonObject& event)
{
    const QString name = event.value(QLatin1String("name")).toString();
    const QJsonValue value = event.value(QLatin1String("value"));
    const QString debugLine = QStringLiteral("SETTAG %1 %2").arg(name, value.toString());
    const int led = ledNumber(name);
    if (name != QLatin1String("touch_mode") && name != QLatin1String("backlightIntensity")
        && led == 0)
        return refused(QStringLiteral("Failed to parse settag event - unknown tag - %1").arg(name));

    const QString notANumber
        = QStringLiteral("Failed to parse settag event - value is not a number given as text - %1")
              .arg(name);
    if (!value.isString())
        return refused(notANumber);
    const QString text = value.toString();

    if (name == QLatin1String("backlightIntensity")) {
        Event result = accepted(Event::Kind::SetBacklight, debugLine);
        if (!readFiniteReal(text, &result.real))
            return refused(notANumber);
        return result;
    }
    const QString notWhole
        = QStringLiteral("Failed to parse settag event - value is not a whole number - %1")
              .arg(name);
    if (led != 0) {
        Event result = accepted(Event::Kind::SetLed, debugLine);
        result.number = led;
        if (!readClampedInteger(text, 0, MaxLedValue, &result.value))
            return refused(notWhole);
        return result;
    }
    Event result = accepted(Event::Kind::SetTouchMode, debugLine);
    if (!readClampedInteger(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                            &result.number))
        return refused(notWhole);
    return result;
}

Event decodeAcknowledgement(const QJsonObject& event)
{
    const QJsonValue reference = event.value(QLatin1String("notificationAckRef"));
    const QString serialised = reference.isUndefined()
        ? QStringLiteral("undefined")
        : QString::fromUtf8(QJsonDocument(QJsonArray { reference }).toJson(QJsonDocument::Compact))
              .mid(1)
              .chopped(1);
    const double number = reference.toDouble(-1);
    if (!reference.isDouble() || number < 0 || number > MaxNotificationReference
        || number != std::floor(number))
        return refused(QStringLiteral("Failed to parse acknotification event - "
                                      "notificationAckRef is not a whole number from 0 to %1")
                           .arg(MaxNotificationReference));
    Event result = accepted(Event::Kind::AckNotification,
                            QStringLiteral("ACKNOTIFICATION %1").arg(serialised));
    result.number = int(number);
    return result;
}

// The text of one JSON string token starting at `at` (its opening quote), or
// a null string when it does not close; `at` is left on its closing quote.
QString stringToken(const QByteArray& text, int* at)
{
    const int start = *at;
    bool escaped = false;
    for (int i = start + 1; i < text.size(); ++i) {
        const char c = text.at(i);
        if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '"') {
            *at = i;
            const QByteArray token = text.mid(start, i - start + 1);
            if (!token.contains('\\'))
                return QString::fromUtf8(token.mid(1, token.size() - 2));
            // Escapes are decoded so that "a" and "\u0061" are one key.
            return QJsonDocument::fromJson('[' + token + ']').array().at(0).toString(QString(""));
        }
    }
    *at = text.size();
    return QString();
}

// Whether an object of the text names one key twice. Qt's parser keeps only
// the last value but loses the memory of an object or array given before
// it: each such message would leak, so it is refused before parsing.
bool hasDuplicateKeys(const QByteArray& text)
{
    struct Level
    {
        bool object;
        bool expectKey;
        QSet<QString> keys;
    };
    QVector<Level> levels;
    for (int at = 0; at < text.size(); ++at) {
        switch (text.at(at)) {
        case '{':
            levels.append({ true, true, {} });
            break;
        case '[':
            levels.append({ false, false, {} });
            break;
        case '}':
        case ']':
            if (!levels.isEmpty())
                levels.removeLast();
            break;
        case ',':
            if (!levels.isEmpty() && levels.last().object)
                levels.last().expectKey = true;
            break;
        case '"': {
            const QString token = stringToken(text, &at);
            if (levels.isEmpty() || !levels.last().object || !levels.last().expectKey)
                break;
            Level& level = levels.last();
            level.expectKey = false;
            if (level.keys.contains(token))
                return true;
            level.keys.insert(token);
            break;
        }
        default:
            break;
        }
    }
    return false;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

Event decode(const QByteArray& text)
{
    if (hasDuplicateKeys(text))
        return refused(QStringLiteral("Failed to parse JSON text - duplicate key"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refused(QStringLiteral("Failed to parse JSON text - %1 at offset %2")
                           .arg(parseError.errorString())
                           .arg(parseError.offset));
    const QJsonObject message = document.object();
    if (!document.isObject() || message.isEmpty())
        return refused(QStringLiteral("Failed to parse JSON object - msg.isEmpty"));

    const QString msgtype = message.value(QLatin1String("msgtype")).toString();
    if (msgtype != QLatin1String("event"))
        return refused(
            QStringLiteral("Failed to parse event JSON object - msgtype - %1").arg(msgtype));

    const QJsonValue eventValue = message.value(QLatin1String("event"));
    if (!eventValue.isObject())
        return refused(QStringLiteral("Failed to parse event JSON object - unknown object"));
    const QJsonObject event = eventValue.toObject();

    const QString name = event.value(QLatin1String("eventName")).toString();
    if (name == QLatin1String("arm"))
        return accepted(Event::Kind::Arm, QStringLiteral("ARM"));
    if (name == QLatin1String("disarm"))
        return accepted(Event::Kind::Disarm, QStringLiteral("DISARM"));
    if (name == QLatin1String("settag"))
        return decodeSetTag(event);
    if (name == QLatin1String("acknotification"))
        return decodeAcknowledgement(event);
    if (name == QLatin1String("closeapp"))
        return accepted(Event::Kind::CloseApp, QStringLiteral("CLOSEAPP"));
    return refused(
        QStringLiteral("Failed to parse event JSON object - unknown event - %1").arg(name));
}

QByteArray processData(quint8 counter, const QString& trigger, const QJsonObject& payload)
{
    return compact({ { QStringLiteral("msgtype"), QStringLiteral("processdata") },
                     { QStringLiteral("counter"), int(counter) },
                     { QStringLiteral("trigger"), trigger },
                     { QStringLiteral("payload"), payload } });
}

QByteArray notification(const QString& message, NOTIFICATION_ID_T id, int reference,
                        quint8 severity, bool popup)
{
    const QJsonObject body { { QStringLiteral("message"), message },
                             { QStringLiteral("id"), int(id) },
                             { QStringLiteral("reference"), reference },
                             { QStringLiteral("severity"), int(severity) },
                             { QStringLiteral("popup"), popup } };
    return compact({ { QStringLiteral("msgtype"), QStringLiteral("event") },
                     { QStringLiteral("notification"), body } });
}

QByteArray receivedCommand(const QString& command)
{
    return compact(
        { { QStringLiteral("msgtype"), QStringLiteral("event") },
          { QStringLiteral("recvcmd"), QJsonObject { { QStringLiteral("cmd"), command } } } });
}

QByteArray error(const QString& message)
{
    return compact(
        { { QStringLiteral("msgtype"), QStringLiteral("event") },
          { QStringLiteral("error"), QJsonObject { { QStringLiteral("message"), message } } } });
}

} // namespace JsonEventCodec
