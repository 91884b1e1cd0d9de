#pragma once

#include "notificationtypes.h"

#include <QList>
#include <QObject>
#include <QString>

class OrvaneLink;
class QJsonObject;
class QTimer;
class Tag;

// The message layer of the JSON push interface, one per transport: process
// data, notifications and base-unit commands out as JSON texts, client events
// in. It knows no socket: the transport sends what `sendMessage` carries, and
// the error event that `processMessage` returns where it sends errors (the
// WebSocket to the sending client alone, UDP where every message goes). Main
// thread.
class OrvaneLinkJsonInterface : public QObject
{
    Q_OBJECT
public:
    OrvaneLinkJsonInterface(OrvaneLink* facade, unsigned int interval, QObject* parent = nullptr);

    // Adds a tag of the store to every push; with `trigger`, each change of
    // its value pushes at once. False, with a warning, for an unknown tag.
    bool addPeriodicData(QString tagName, bool trigger);
    // Carries out one received text. Returns the error event to send when
    // the text is refused, otherwise nothing.
    QByteArray processMessage(const QString& message);

public slots:
    // One push now; "trigger" names the tag or timer that caused it, "?" else.
    void sendProcessData();

signals:
    void sendMessage(QString msg);

private slots:
    void recvNotification(QString message, NOTIFICATION_ID_T id, int reference, quint8 severity);
    void recvPopupNotification(QString message, NOTIFICATION_ID_T id, int reference,
                               quint8 severity);
    void recvCmd(QString cmd);
    void periodicTimerTimeout();

private:
    void sendNotification(QString message, NOTIFICATION_ID_T id, int reference, quint8 severity,
                          bool popup);
    void sendText(const QByteArray& text);
    QByteArray refuse(const QString& warning);

    OrvaneLink* m_orvaneLink;
    QList<Tag*> m_periodicTags;
    QTimer* m_periodicTimer;
};
