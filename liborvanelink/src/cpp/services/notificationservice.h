#pragma once

#include "notificationcodec.h"
#include "notificationtypes.h"
#include "orvanelinkdefines.h"
#include "servicebase.h"

#include <QByteArray>
#include <QString>

class PopupHandler;
class QThread;

// Internal-link service 3: decodes the microcontroller's notifications and
// withdrawals and hands them to the facade; sends the operator's
// acknowledgements and the buzzer and vibration requests back. Starts the
// popup thread with its popup handler.
// Lives in the service thread; the facade's signals reach its slots queued,
// and its signals reach the facade and the notification history queued.
class NotificationService : public ServiceBase
{
    Q_OBJECT
public:
    static constexpr quint8 SendMessageClass = MSG_CLASS_TRANSP_ACK;
    // Bound on the wait for the popup thread in the destructor; the loop wakes
    // at once, the margin is for a loaded machine.
    static constexpr unsigned long PopupThreadWaitMs = 2000;

    // The service layer passes itself and SERV_ID_NOTIFICATION. An instance
    // that QML creates has no parent and id 0 and is attached to nothing.
    explicit NotificationService(QObject* parent = nullptr,
                                 serviceId_T serviceId = SERV_ID_SYSTEM_EVENT);
    ~NotificationService() override;

    // One received payload; link and message class are not looked at.
    void readData(QByteArray data, Link fromLink, quint8 messageClass) override;

signals:
    void notificationNew(QString message, NOTIFICATION_ID_T id, int reference,
                         OrvaneLinkDefines::NotificationSeverity severity);
    void popupNotificationNew(QString message, NOTIFICATION_ID_T id, int reference,
                              OrvaneLinkDefines::NotificationSeverity severity);
    void resetNotification(int ref);
    // Links to the popup handler: its loop, and the two feeding signals
    // (connected direct; this service emits neither, popups go to the facade
    // at once).
    void startPopupHandler();
    void handlePopupNotificaiton(NOTIFICATION_MSG_T notification);
    void popupAckSent(quint16 reference);

public slots:
    // Tells the microcontroller that the operator acknowledged `reference`.
    void acknowledge(int reference);
    // `whichMotor` takes OrvaneLinkDefines::VibrationMotor values; any other
    // sends nothing.
    void vibrate(int numOfVibrations, int whichMotor, bool longSignal);
    void buzzer(int numOfBuzzes, bool longSignal);
    // A popup handed out by the popup handler.
    void emitPopupNotification(NOTIFICATION_MSG_T msg);

private:
    // Decodes one payload into *msg and tells what it was.
    NotificationCodec::Kind parseNotifcationData(QByteArray* data, NOTIFICATION_MSG_T* msg);
    void send(const QByteArray& payload);

    QThread* popupHandlerThread = nullptr;
    PopupHandler* popupHandler = nullptr;
};
