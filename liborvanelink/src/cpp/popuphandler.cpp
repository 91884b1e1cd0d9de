#include "popuphandler.h"

#include <QDebug>

PopupHandler::PopupHandler(QObject* parent)
    : QObject(parent)
{
}

void PopupHandler::stop()
{
    stopRequested.store(true);
    // Wake the loop wherever it waits.
    queueSem.release();
    waitForAckSem.release();
}

void PopupHandler::addMsg(NOTIFICATION_MSG_T msg)
{
    qDebug() << "Add to queue, reference: " << msg.reference;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        msgQueue.enqueue(msg);
    }
    queueSem.release();
}

void PopupHandler::popupIsAcked(quint16 reference)
{
    if (reference == ackReference.load())
        waitForAckSem.release();
    else
        qDebug() << " FATAL ERROR --Wrong reference--  ";
}

void PopupHandler::handler()
{
    while (!stopping()) {
        queueSem.acquire();
        if (stopping())
            break;

        NOTIFICATION_MSG_T message;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            if (msgQueue.isEmpty()) {
                qDebug() << "FATAL ERROR";
                continue;
            }
            message = msgQueue.dequeue();
        }
        // The reference is known before the popup leaves, so an
        // acknowledgement cannot arrive ahead of it and be refused.
        ackReference.store(quint16(message.reference));
        emit emitNotificationNew(message);
        qDebug() << "Have removed from queue";

        waitForAckSem.acquire();
        if (stopping())
            break;
        qDebug() << "User have acked msg";
    }
}
