#include "servicelayer.h"

#include "cfallbackservicec.h"
#include "configurationservice.h"
#include "gfallbackservicec.h"
#include "metatypes.h"
#include "notificationservice.h"
#include "processdata.h"
#include "systemeventservice.h"
#include "tagdatabase.h"
#include "transportlayer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Bound for one service thread to end at exit: the call in progress, then
// the layer's deletion.
constexpr unsigned long EndWaitMs = 2000;

// The initialised layers alive now. Never freed: it outlives every thread.
struct LiveLayers
{
    std::mutex mutex;
    std::vector<ServiceLayer*> layers;
};

LiveLayers& liveLayers()
{
    static LiveLayers* live = new LiveLayers;
    return *live;
}

void endServiceThreadsAtExit()
{
    ServiceLayer::endServiceThreads();
}

} // namespace

ServiceLayer::ServiceLayer(TagDatabase* tagDatabase, QObject* parent)
    : QObject(parent)
    , tagDatabasePtr(tagDatabase)
{
    registerOrvaneMetaTypes();
}

ServiceLayer::~ServiceLayer()
{
    LiveLayers& live = liveLayers();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.layers.erase(std::remove(live.layers.begin(), live.layers.end(), this), live.layers.end());
}

void ServiceLayer::endServiceThreads()
{
    std::vector<QThread*> threads;
    {
        LiveLayers& live = liveLayers();
        std::lock_guard<std::mutex> lock(live.mutex);
        for (ServiceLayer* layer : live.layers)
            threads.push_back(layer->thread());
    }
    for (QThread* thread : threads) {
        if (thread == QThread::currentThread())
            continue;
        thread->quit();
        thread->wait(EndWaitMs);
    }
}

int ServiceLayer::liveCount()
{
    LiveLayers& live = liveLayers();
    std::lock_guard<std::mutex> lock(live.mutex);
    return int(live.layers.size());
}

QMap<quint8, ServiceBase*> ServiceLayer::getServices()
{
    std::lock_guard<std::mutex> lock(servicesMutex);
    return services;
}

void ServiceLayer::initialize()
{
    transportLayer = new TransportLayer(this);

    // Each service does its own constructor work here (timers, threads, the
    // state machine's first state) before anything is connected.
    std::lock_guard<std::mutex> servicesLock(servicesMutex);
    services.insert(SERV_ID_SYSTEM_EVENT, new SystemEventService(this, SERV_ID_SYSTEM_EVENT));
    services.insert(SERV_ID_PROCESS_DATA,
                    new ProcessData(SERV_ID_PROCESS_DATA, tagDatabasePtr, this));
    services.insert(SERV_ID_CONFIGURATION,
                    new ConfigurationService(this, tagDatabasePtr, SERV_ID_CONFIGURATION));
    services.insert(SERV_ID_NOTIFICATION, new NotificationService(this, SERV_ID_NOTIFICATION));
    services.insert(SERV_ID_CFALLBACK, new CFallbackServiceC(this, SERV_ID_CFALLBACK));
    services.insert(SERV_ID_GFALLBACK, new GfallbackServiceC(this, SERV_ID_GFALLBACK));

    setup();

    {
        LiveLayers& live = liveLayers();
        std::lock_guard<std::mutex> lock(live.mutex);
        live.layers.push_back(this);
    }
    // Registered once per process: a routine added again moves to the front.
    qRemovePostRoutine(&endServiceThreadsAtExit);
    qAddPostRoutine(&endServiceThreadsAtExit);
}

void ServiceLayer::setup()
{
    ServiceBase* eventService = services.value(SERV_ID_SYSTEM_EVENT);
    ServiceBase* configurationService = services.value(SERV_ID_CONFIGURATION);

    connect(this, SIGNAL(readyReadFromService(QByteArray, Link, quint8, quint8)), transportLayer,
            SLOT(readDataFromService(QByteArray, Link, quint8, quint8)));
    connect(transportLayer, SIGNAL(readyRead(QByteArray, Link, quint8, quint8)), this,
            SLOT(readDataFromTransport(QByteArray, Link, quint8, quint8)));
    connect(transportLayer, SIGNAL(resetAckRecieved(void)), eventService,
            SLOT(resetAckRecieved(void)));
    connect(transportLayer, SIGNAL(systemEventAcknowledged(quint8)), eventService,
            SLOT(eventAcknowledged(quint8)));
    connect(eventService, SIGNAL(systemStateChanged(quint8)), transportLayer,
            SLOT(clearSendBuffer(quint8)));

    Tag* stateTag = tagDatabasePtr ? tagDatabasePtr->get(QLatin1String(StateTagName)) : nullptr;
    if (stateTag)
        connect(stateTag, SIGNAL(valueUpdated(QVariant)), eventService, SLOT(rcState(QVariant)));
    else
        qWarning() << "ServiceLayer::setup() no tag" << StateTagName
                   << "- the microcontroller's stop state will not stop the machine";

    connect(transportLayer, SIGNAL(internLinkFail(void)), eventService,
            SLOT(internalLinkFailed(void)));
    for (ServiceBase* service : qAsConst(services))
        connect(service, SIGNAL(readyReadFromService(QByteArray, Link, quint8, quint8)), this,
                SLOT(readDataFromService(QByteArray, Link, quint8, quint8)));

    // A configuration request dropped with the transport layer's send buffer
    // is asked again.
    connect(transportLayer, SIGNAL(internLinkFail(void)), configurationService,
            SLOT(pendingRequestLost(void)));
    connect(eventService, SIGNAL(systemStateChanged(quint8)), configurationService,
            SLOT(sendBufferCleared(quint8)));
}

void ServiceLayer::readDataFromTransport(QByteArray data, Link link, quint8 serviceId,
                                         quint8 messageClass)
{
    if (link != Internal || serviceId >= ServiceCount)
        return;
    ServiceBase* service = services.value(serviceId);
    if (service)
        service->readData(data, Internal, messageClass);
}

void ServiceLayer::readDataFromService(QByteArray data, Link link, quint8 serviceId,
                                       quint8 messageClass)
{
    emit readyReadFromService(data, link, serviceId, messageClass);
}
