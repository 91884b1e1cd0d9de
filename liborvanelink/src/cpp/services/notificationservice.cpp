#include "notificationservice.h"

#include "metatypes.h"
#include "notificationcodec.h"
#include "popuphandler.h"

#include <QDebug>
#include <QThread>
#include <QtQml>

#include <mutex>

namespace {
constexpr const char* QmlModule = "NotificationService";
constexpr const char* QmlName = "NotificationService";
constexpr int QmlMajor = 1;
constexpr int QmlMinor = 0;
} // namespace

NotificationService::NotificationService(QObject* parent, serviceId_T serviceId)
    : ServiceBase(parent, qint8(serviceId))
{
    registerOrvaneMetaTypes();
    static std::once_flag qmlRegistered;
    std::call_once(qmlRegistered, [] {
        qmlRegisterType<NotificationService>(QmlModule, QmlMajor, QmlMinor, QmlName);
    });

    popupHandler = new PopupHandler(nullptr);
    popupHandlerThread = new QThread(nullptr);
    // The name shows in top -H and in /proc/<pid>/task/<tid>/comm.
    popupHandlerThread->setObjectName(QStringLiteral("PopupHandler"));
    popupHandler->moveToThread(popupHandlerThread);
    popupHandlerThread->start(QThread::InheritPriority);
    connect(popupHandlerThread, SIGNAL(finished()), popupHandler, SLOT(deleteLater()));

    connect(this, SIGNAL(startPopupHandler(void)), popupHandler, SLOT(handler(void)));
    connect(popupHandler, SIGNAL(emitNotificationNew(NOTIFICATION_MSG_T)), this,
            SLOT(emitPopupNotification(NOTIFICATION_MSG_T)));
    // Direct: the popup thread never returns to its event loop.
    connect(this, SIGNAL(handlePopupNotificaiton(NOTIFICATION_MSG_T)), popupHandler,
            SLOT(addMsg(NOTIFICATION_MSG_T)), Qt::DirectConnection);
    connect(this, SIGNAL(popupAckSent(quint16)), popupHandler, SLOT(popupIsAcked(quint16)),
            Qt::DirectConnection);

    emit startPopupHandler();
}

NotificationService::~NotificationService()
{
    // The handler's loop would keep the popup thread for good; stop it so the
    // thread can finish (the handler is deleted on finished).
    popupHandler->stop();
    popupHandlerThread->quit();
    if (popupHandlerThread->wait(PopupThreadWaitMs))
        delete popupHandlerThread;
    else
        qWarning() << "NotificationService: the popup thread did not end; left running";
}

void NotificationService::readData(QByteArray data, Link fromLink, quint8 messageClass)
{
    Q_UNUSED(fromLink)
    Q_UNUSED(messageClass)

    NOTIFICATION_MSG_T msg;
    const NotificationCodec::Kind kind = parseNotifcationData(&data, &msg);
    if (kind == NotificationCodec::Kind::TooShort) {
        qDebug() << "NotificationService::readData: payload too short, length" << data.size();
        return;
    }
    if (kind == NotificationCodec::Kind::Withdrawal) {
        qDebug() << "RESET REFERENCE: " << msg.reference;
        emit resetNotification(msg.reference);
        return;
    }
    if (msg.target == NotificationCodec::PopupTarget) {
        qDebug() << "Notification with popup, reference: " << msg.reference;
        emit popupNotificationNew(msg.message, msg.notificationId, msg.reference, msg.severity);
    } else {
        qDebug() << "Notification";
        emit notificationNew(msg.message, msg.notificationId, msg.reference, msg.severity);
    }
}

NotificationCodec::Kind NotificationService::parseNotifcationData(QByteArray* data,
                                                                  NOTIFICATION_MSG_T* msg)
{
    return NotificationCodec::decode(*data, msg);
}

void NotificationService::acknowledge(int reference)
{
    qDebug() << "Acking with reference: " << reference;
    send(NotificationCodec::encodeAcknowledgement(reference));
}

void NotificationService::vibrate(int numOfVibrations, int whichMotor, bool longSignal)
{
    const QByteArray payload
        = NotificationCodec::encodeVibration(numOfVibrations, whichMotor, longSignal);
    if (payload.isEmpty()) {
        qDebug() << "FATAL ERROR";
        return;
    }
    qDebug() << "AUDIBLE" << payload.toHex();
    send(payload);
}

void NotificationService::buzzer(int numOfBuzzes, bool longSignal)
{
    const QByteArray payload = NotificationCodec::encodeBuzzer(numOfBuzzes, longSignal);
    qDebug() << "AUDIBLE" << payload.toHex();
    send(payload);
}

void NotificationService::emitPopupNotification(NOTIFICATION_MSG_T msg)
{
    emit popupNotificationNew(msg.message, msg.notificationId, msg.reference, msg.severity);
}

void NotificationService::send(const QByteArray& payload)
{
    emit readyReadFromService(payload, Internal, serviceId, SendMessageClass);
}
