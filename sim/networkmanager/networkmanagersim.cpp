#include "networkmanagersim.h"

#include "nmbusobject.h"
#include "nmscenario.h"

#include <QDBusError>
#include <QDebug>

NetworkManagerSim::NetworkManagerSim(QObject* parent)
    : QObject(parent)
{
    NmCodec::registerTypes();
    thread.setObjectName(QStringLiteral("NetworkManagerSim"));
    busObject = new NmBusObject(&state);
    busObject->moveToThread(&thread);
    connect(&thread, &QThread::finished, busObject, &QObject::deleteLater);
    thread.start();
    connectionName = QStringLiteral("networkmanager-sim-%1").arg(quintptr(this), 0, 16);
}

NetworkManagerSim::~NetworkManagerSim()
{
    stop();
    thread.quit();
    thread.wait();
}

bool NetworkManagerSim::loadScenario(const QString& name)
{
    return NmScenario::load(name, state);
}

bool NetworkManagerSim::start(const QString& busAddress)
{
    stop();
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName);
    if (!bus.isConnected()) {
        qWarning() << "NetworkManagerSim: cannot connect to" << busAddress
                   << bus.lastError().message();
        QDBusConnection::disconnectFromBus(connectionName);
        return false;
    }
    // Registration gives the object helpers of its own, so it happens in the
    // object's thread.
    bool served = false;
    QMetaObject::invokeMethod(
        busObject,
        [&] {
            served = bus.registerVirtualObject(QString::fromLatin1(NmModel::RootPath), busObject,
                                               QDBusConnection::SubPath);
        },
        Qt::BlockingQueuedConnection);
    if (!served) {
        qWarning() << "NetworkManagerSim: cannot serve" << NmModel::RootPath;
        QDBusConnection::disconnectFromBus(connectionName);
        return false;
    }
    running = true;
    if (!bus.registerService(QString::fromLatin1(ServiceName))) {
        qWarning() << "NetworkManagerSim: cannot own" << ServiceName << bus.lastError().message();
        stop();
        return false;
    }
    return true;
}

void NetworkManagerSim::stop()
{
    if (!running)
        return;
    QDBusConnection bus(connectionName);
    bus.unregisterService(QString::fromLatin1(ServiceName));
    QMetaObject::invokeMethod(
        busObject,
        [&] {
            bus.unregisterObject(QString::fromLatin1(NmModel::RootPath),
                                 QDBusConnection::UnregisterTree);
        },
        Qt::BlockingQueuedConnection);
    QDBusConnection::disconnectFromBus(connectionName);
    running = false;
}

void NetworkManagerSim::setStrength(quint8 strength)
{
    for (const NmModel::AccessPoint& ap : state.accessPoints())
        state.setStrength(ap.path, strength);
}
