#pragma once

#include "notificationtypes.h"

#include <QObject>
#include <QQueue>
#include <QSemaphore>

#include <atomic>
#include <mutex>

// Serialises popup notifications: keeps them in a queue and hands out the
// next one only after the one handed out before has been acknowledged.
// Lives in the popup thread, which its loop handler() occupies for good: no
// queued call or timer ever runs there. addMsg(), popupIsAcked() and stop()
// therefore run in the caller's thread and are safe from any thread.
class PopupHandler : public QObject
{
    Q_OBJECT
public:
    explicit PopupHandler(QObject* parent = nullptr);

    // Makes handler() return at its next wake-up (now, if it is waiting), so
    // the popup thread can finish. Any thread.
    void stop();

public slots:
    // Queues a popup notification. Any thread.
    void addMsg(NOTIFICATION_MSG_T msg);
    // The operator acknowledged the popup with this reference. Any thread.
    void popupIsAcked(quint16 reference);
    // The loop: waits for a message, hands it out, waits for its
    // acknowledgement, and again; returns only after stop().
    void handler();

signals:
    // The next popup to show; reaches the notification service queued.
    void emitNotificationNew(NOTIFICATION_MSG_T notification);

private:
    bool stopping() const { return stopRequested.load(); }

    QSemaphore queueSem; // one permit per queued message
    QSemaphore waitForAckSem; // one permit per acknowledgement of the popup out
    QQueue<NOTIFICATION_MSG_T> msgQueue; // oldest first; guarded by queueMutex
    std::mutex queueMutex;
    // The reference of the popup handed out last (0 before the first); written
    // by the loop, read by popupIsAcked() in other threads.
    std::atomic<quint16> ackReference { 0 };
    std::atomic<bool> stopRequested { false };
};
