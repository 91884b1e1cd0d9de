#pragma once

#include "linktypes.h"

#include <QByteArray>
#include <QMap>
#include <QObject>

#include <mutex>

class ServiceBase;
class TagDatabase;
class TransportLayer;

// The top of the internal-link stack: builds the transport layer and the six
// services (ids 0 to 5), routes every received payload to the service of its
// id, passes every service's payload down to the transport layer and wires
// the system event service to the transport layer and to the
// microcontroller's state tag.
// Created without a parent in the main thread and moved to the service
// thread, where initialize() builds everything (invoked blocking queued).
// Programs never delete the facade: as the application object goes, the
// threads of every initialised layer are ended (the layer is deleted there,
// when its thread finishes), so no service logs or runs a timer after main().
class ServiceLayer : public QObject
{
    Q_OBJECT
public:
    // Ids from this one on have no service; their payloads are dropped.
    static constexpr quint8 ServiceCount = SERV_ID_POWER;
    static constexpr const char* StateTagName = "state";

    ServiceLayer(TagDatabase* tagDatabase, QObject* parent);
    ~ServiceLayer() override;

    // Ends the threads of the initialised layers still alive and waits for
    // them (the layers go with them); runs as the application object goes.
    static void endServiceThreads();
    // How many initialised layers are alive.
    static int liveCount();

    // A copy of the map from service id to service; complete once
    // initialize() has returned.
    QMap<quint8, ServiceBase*> getServices();

signals:
    // A service's payload on its way to the transport layer.
    void readyReadFromService(QByteArray data, Link toLink, quint8 serviceId, quint8 messageClass);

public slots:
    // Builds the transport layer (which opens the tty) and the services 0 to
    // 5 in id order, then wires them.
    void initialize();
    // A received payload: to the service of its id when the link is Internal
    // and the id below 6; anything else is dropped.
    void readDataFromTransport(QByteArray data, Link link, quint8 serviceId, quint8 messageClass);
    // A service's payload: passed on as readyReadFromService.
    void readDataFromService(QByteArray data, Link link, quint8 serviceId, quint8 messageClass);

private:
    void setup();

    QMap<quint8, ServiceBase*> services;
    // Hands the services over to the thread that waited for initialize():
    // Qt's blocking call orders the two with a wait ThreadSanitizer cannot
    // see, so the hand-over also goes through this lock.
    std::mutex servicesMutex;
    TransportLayer* transportLayer = nullptr;
    TagDatabase* tagDatabasePtr = nullptr;
};
