#pragma once

#include <QProcess>
#include <QString>

// A private D-Bus message bus of the system kind for tests and the demo: a
// dbus-daemon of our own, listening on a socket in a directory we choose,
// with a policy that lets every local client own any name and call anything.
// It never touches the machine's real system bus. Lives in the thread that
// creates it; the daemon is stopped when the object goes.
class PrivateBus
{
public:
    // The variable that D-Bus clients read to find the system bus.
    static constexpr const char* SystemBusVariable = "DBUS_SYSTEM_BUS_ADDRESS";
    // How long the daemon may take to come up (ms).
    static constexpr int StartTimeoutMs = 10000;

    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Writes the bus configuration into `directory` (created when missing),
    // starts the daemon there and waits for its address. Returns false, with a
    // warning, when the daemon cannot be started.
    bool start(const QString& directory);
    // Stops the daemon (terminate, then kill) and waits for it.
    void stop();

    bool isRunning() const;
    // The bus address, e.g. "unix:path=/tmp/x/system_bus_socket,guid=...".
    QString address() const { return busAddress; }
    // Points DBUS_SYSTEM_BUS_ADDRESS of this process at the bus, so that
    // QDBusConnection::systemBus() connects here when it is first used.
    void exportAsSystemBus() const;

private:
    QProcess daemon;
    QString busAddress;
};
