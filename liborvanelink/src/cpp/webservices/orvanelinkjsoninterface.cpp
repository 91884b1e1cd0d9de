#include "orvanelinkjsoninterface.h"

#include "backlighthandler.h"
#include "jsoneventcodec.h"
#include "orvanelink.h"
#include "tag.h"
#include "tagdatabase.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimer>

namespace {
// One counter for every instance: with both transports on, their streams
// count through it together.
quint8 pushCounter = 0;
// Set by the first "closeapp" of any transport: the process is ending, and a
// later one is ignored.
bool closeRequested = false;
} // namespace

OrvaneLinkJsonInterface::OrvaneLinkJsonInterface(OrvaneLink* facade, unsigned int interval,
                                                 QObject* parent)
    : QObject(parent)
    , m_orvaneLink(facade)
    , m_periodicTimer(new QTimer(this))
{
    connect(facade, &OrvaneLink::newNotification, this, &OrvaneLinkJsonInterface::recvNotification);
    connect(facade, &OrvaneLink::newPopupNotification, this,
            &OrvaneLinkJsonInterface::recvPopupNotification);
    connect(facade, &OrvaneLink::recvCmd, this, &OrvaneLinkJsonInterface::recvCmd);
    m_periodicTimer->setInterval(int(interval));
    // The settings raise the interval to a floor; a coarse timer could push
    // up to 5 % before it.
    m_periodicTimer->setTimerType(Qt::PreciseTimer);
    connect(m_periodicTimer, &QTimer::timeout, this,
            &OrvaneLinkJsonInterface::periodicTimerTimeout);
    m_periodicTimer->start();
}

bool OrvaneLinkJsonInterface::addPeriodicData(QString tagName, bool trigger)
{
    Tag* tag = m_orvaneLink->getTags()->get(tagName);
    if (!tag) {
        qWarning() << "OrvaneLinkJsonHandler: Unknown periodic tag" << tagName;
        return false;
    }
    m_periodicTags.append(tag);
    if (trigger)
        connect(tag, &Tag::valueUpdated, this, &OrvaneLinkJsonInterface::sendProcessData);
    return true;
}

void OrvaneLinkJsonInterface::sendProcessData()
{
    // The next periodic push comes one whole interval after this one.
    m_periodicTimer->start();
    ++pushCounter;

    QString trigger = QStringLiteral("?");
    QObject* cause = sender();
    if (cause == m_periodicTimer)
        trigger = QStringLiteral("periodicupdate");
    else if (auto* tag = qobject_cast<Tag*>(cause))
        trigger = tag->getTag();

    QJsonObject payload;
    for (const Tag* tag : qAsConst(m_periodicTags))
        payload.insert(tag->getTag(), QJsonValue::fromVariant(tag->getValue()));
    sendText(JsonEventCodec::processData(pushCounter, trigger, payload));
}

void OrvaneLinkJsonInterface::periodicTimerTimeout()
{
    sendProcessData();
}

QByteArray OrvaneLinkJsonInterface::processMessage(const QString& message)
{
    using Kind = JsonEventCodec::Event::Kind;
    const JsonEventCodec::Event event = JsonEventCodec::decode(message.toUtf8());
    if (event.kind == Kind::Refused)
        return refuse(event.message);
    qDebug().noquote() << event.message;

    switch (event.kind) {
    case Kind::Arm:
        // A web client cannot see the sticks: it arms only with them at rest.
        if (!m_orvaneLink->armWhenJoysticksAtRest())
            return refuse(QStringLiteral("ARM refused - a joystick is not at rest"));
        break;
    case Kind::Disarm:
        m_orvaneLink->disarm();
        break;
    case Kind::SetTouchMode:
        m_orvaneLink->setTouchMode(event.number);
        break;
    case Kind::SetBacklight:
        m_orvaneLink->getBacklightHandler()->setBacklightIntesity(event.real);
        break;
    case Kind::SetLed:
        m_orvaneLink->setLedValue(event.number, event.value);
        break;
    case Kind::AckNotification:
        m_orvaneLink->ackNotificationSlot(event.number);
        break;
    case Kind::CloseApp:
        if (closeRequested)
            break;
        closeRequested = true;
        // The event loop runs on until "appClose" has been written out to
        // the launcher, which then ends this program.
        connect(m_orvaneLink, &OrvaneLink::appCloseSent, qApp, [] { QCoreApplication::exit(0); });
        m_orvaneLink->closeApp();
        break;
    case Kind::Refused:
        break;
    }
    return QByteArray();
}

QByteArray OrvaneLinkJsonInterface::refuse(const QString& warning)
{
    qWarning().noquote() << warning;
    return JsonEventCodec::error(warning);
}

void OrvaneLinkJsonInterface::recvNotification(QString message, NOTIFICATION_ID_T id, int reference,
                                               quint8 severity)
{
    sendNotification(message, id, reference, severity, false);
}

void OrvaneLinkJsonInterface::recvPopupNotification(QString message, NOTIFICATION_ID_T id,
                                                    int reference, quint8 severity)
{
    sendNotification(message, id, reference, severity, true);
}

void OrvaneLinkJsonInterface::sendNotification(QString message, NOTIFICATION_ID_T id, int reference,
                                               quint8 severity, bool popup)
{
    sendText(JsonEventCodec::notification(message, id, reference, severity, popup));
}

void OrvaneLinkJsonInterface::recvCmd(QString cmd)
{
    sendText(JsonEventCodec::receivedCommand(cmd));
}

void OrvaneLinkJsonInterface::sendText(const QByteArray& text)
{
    emit sendMessage(QString::fromUtf8(text));
}
