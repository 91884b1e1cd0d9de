#pragma once

#include "nmcodec.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

// What the simulated NetworkManager knows: devices, access points, connection
// profiles, active connections, scripted faults and a log of every call it
// was asked to make. Pure data and NetworkManager's rules, no D-Bus; every
// member takes the model's lock, so tests may read and script it from any
// thread while the bus object serves calls.
class NmModel
{
public:
    static constexpr const char* RootPath = "/org/freedesktop/NetworkManager";
    static constexpr const char* SettingsPath = "/org/freedesktop/NetworkManager/Settings";
    static constexpr const char* DevicesPath = "/org/freedesktop/NetworkManager/Devices";
    static constexpr const char* AccessPointsPath = "/org/freedesktop/NetworkManager/AccessPoint";
    static constexpr const char* ActivePath = "/org/freedesktop/NetworkManager/ActiveConnection";
    // NetworkManager's "no object" path.
    static constexpr const char* NoObject = "/";

    struct Device
    {
        QString path;
        QString interfaceName;
        QString activeAccessPoint; // NoObject when not associated
    };
    struct AccessPoint
    {
        QString path;
        quint8 strength = 0; // percent
        QByteArray ssid;
    };
    struct Profile
    {
        QString path;
        NmSettings settings; // secrets included
    };
    struct ActiveConnection
    {
        QString path;
        QString id;
        QString profilePath;
    };
    // One call as the simulator saw it; arguments rendered with secrets hidden.
    struct Call
    {
        QString path;
        QString interface;
        QString member;
        QStringList arguments;
        QString text() const;
    };
    // A scripted error reply ("" name: none).
    struct Fault
    {
        QString name;
        QString message;
    };

    NmModel() = default;
    NmModel(const NmModel&) = delete;
    NmModel& operator=(const NmModel&) = delete;

    // Empties everything (objects, faults, log) and restarts the numbering.
    void clear();

    // Building the world; each returns the new object's path.
    QString addAccessPoint(quint8 strength, const QByteArray& ssid);
    QString addDevice(const QString& interfaceName, const QString& accessPointPath);
    QString addProfile(const NmSettings& settings);
    QString addActiveConnection(const QString& id, const QString& profilePath);

    // Scripting.
    void setStrength(const QString& accessPointPath, quint8 strength);
    void setAssociation(const QString& devicePath, const QString& accessPointPath);
    void setUpdateFault(const Fault& fault);
    void setActivateFault(const Fault& fault);

    // Reading.
    QList<Device> devices() const;
    QList<AccessPoint> accessPoints() const;
    QList<Profile> profiles() const;
    QList<ActiveConnection> activeConnections() const;
    bool device(const QString& path, Device* out) const;
    bool accessPoint(const QString& path, AccessPoint* out) const;
    bool profile(const QString& path, Profile* out) const;
    bool activeConnection(const QString& path, ActiveConnection* out) const;
    // The object paths directly below `path` that exist (for introspection).
    QStringList childNodes(const QString& path) const;

    // NetworkManager's operations. On failure they return false and fill
    // `fault` with the D-Bus error to reply.
    bool activate(const QString& profilePath, QString* activePath, Fault* fault);
    bool deactivate(const QString& activePath, Fault* fault);
    bool update(const QString& profilePath, const NmSettings& settings, Fault* fault);

    // The call log.
    void record(const Call& call);
    QList<Call> calls() const;
    QList<Call> calls(const QString& member) const;
    void clearCalls();

private:
    QString nextPath(const char* base, int* counter);

    mutable QMutex mutex;
    QList<Device> deviceList;
    QList<AccessPoint> accessPointList;
    QList<Profile> profileList;
    QList<ActiveConnection> activeList;
    QList<Call> callList;
    Fault updateFault;
    Fault activateFault;
    int deviceCounter = 0;
    int accessPointCounter = 0;
    int profileCounter = 0;
    int activeCounter = 0;
};
