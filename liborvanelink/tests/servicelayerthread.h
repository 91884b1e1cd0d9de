#pragma once

#include "servicelayer.h"

#include <QThread>

// Starts `thread` with a service layer (no tag store) moved into it, as the
// facade does, and returns the layer once `initialize` has built the
// transport layer and the services there; null if that call fails. The
// layer is deleted when the thread finishes.
inline ServiceLayer* startServiceLayer(QThread* thread)
{
    auto* layer = new ServiceLayer(nullptr, nullptr);
    layer->moveToThread(thread);
    thread->start(QThread::InheritPriority);
    QObject::connect(thread, &QThread::finished, layer, &QObject::deleteLater);
    if (!QMetaObject::invokeMethod(layer, "initialize", Qt::BlockingQueuedConnection))
        return nullptr;
    return layer;
}
