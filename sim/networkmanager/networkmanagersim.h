#pragma once

#include "nmmodel.h"

#include <QDBusConnection>
#include <QObject>
#include <QThread>

class NmBusObject;

// A NetworkManager on a D-Bus bus of our choosing (normally a PrivateBus):
// it owns the name "org.freedesktop.NetworkManager" and serves the model's
// objects from a thread of its own, so a test may block on the bus from any
// other thread. The model (scenario, faults, call log) can be read and
// scripted from any thread while it runs. The public face lives in the
// thread that creates it.
class NetworkManagerSim : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* ServiceName = "org.freedesktop.NetworkManager";

    explicit NetworkManagerSim(QObject* parent = nullptr);
    ~NetworkManagerSim() override;

    // Loads one of NmScenario's worlds (false for an unknown name).
    bool loadScenario(const QString& name);
    NmModel& model() { return state; }

    // Connects to the bus at `busAddress`, serves the objects and takes the
    // service name. False, with a warning, when any step fails.
    bool start(const QString& busAddress);
    // Gives the name up and leaves the bus: NetworkManager is gone.
    void stop();
    bool isRunning() const { return running; }

    // Sets the strength of every access point (percent).
    void setStrength(quint8 strength);

private:
    NmModel state;
    QThread thread;
    NmBusObject* busObject = nullptr;
    QString connectionName;
    bool running = false;
};
