/*
 * Holds the simulated network state in memory: devices, access points, profiles, active
 * connections, a log of calls and two faults that can be injected. Objects refer to each other by
 * path string, and adding one does not check that the path it refers to exists. One mutex guards
 * the state, and getters hand out copies taken under it, so the results of two calls may show
 * different moments. activate(), deactivate() and update() report failure by returning false and
 * filling a Fault with an error name and text.
 */
#include "nmmodel.h"

#include <QMutexLocker>

namespace {
constexpr const char* UnknownConnection = "org.freedesktop.NetworkManager.UnknownConnection";
constexpr const char* ConnectionNotActive = "org.freedesktop.NetworkManager.ConnectionNotActive";
// These two names lead to the value that activate() copies from a profile as the id of its active
// connection.
constexpr const char* IdSetting = "connection";
constexpr const char* IdKey = "id";

// On a miss `out` keeps its old content, and it may be null when only existence matters. The
// caller must hold the mutex while the list is searched and the item copied.
template<typename T> bool findByPath(const QList<T>& list, const QString& path, T* out)
{
    for (const T& item : list) {
        if (item.path == path) {
            if (out)
                *out = item;
            return true;
        }
    }
    return false;
}
} // namespace

// The blank before the arguments is added only if there are some, so a call without them ends with
// its path.
QString NmModel::Call::text() const
{
    return member + QLatin1Char(' ') + path
        + (arguments.isEmpty() ? QString() : QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
}

void NmModel::clear()
{
    QMutexLocker locker(&mutex);
    deviceList.clear();
    accessPointList.clear();
    profileList.clear();
    activeList.clear();
    callList.clear();
    updateFault = Fault();
    activateFault = Fault();
    // Numbering restarts at 1, so a path kept from before clear() may later name a different
    // object.
    deviceCounter = accessPointCounter = profileCounter = activeCounter = 0;
}

// Takes no lock itself, so the caller must hold the mutex. The counter is raised first, giving
// base/1, base/2 and so on; removing an object does not lower it, so its path is not reused before
// clear().
QString NmModel::nextPath(const char* base, int* counter)
{
    return QString::fromLatin1(base) + QLatin1Char('/') + QString::number(++*counter);
}

QString NmModel::addAccessPoint(quint8 strength, const QByteArray& ssid)
{
    QMutexLocker locker(&mutex);
    AccessPoint ap { nextPath(AccessPointsPath, &accessPointCounter), strength, ssid };
    accessPointList.append(ap);
    return ap.path;
}

// An access point has to be added first if its path is to be passed here. An empty path is stored
// as NoObject, so the field holds a path even without an association.
QString NmModel::addDevice(const QString& interfaceName, const QString& accessPointPath)
{
    QMutexLocker locker(&mutex);
    Device device { nextPath(DevicesPath, &deviceCounter), interfaceName,
                    accessPointPath.isEmpty() ? QString::fromLatin1(NoObject) : accessPointPath };
    deviceList.append(device);
    return device.path;
}

QString NmModel::addProfile(const NmSettings& settings)
{
    QMutexLocker locker(&mutex);
    Profile profile { nextPath(SettingsPath, &profileCounter), settings };
    profileList.append(profile);
    return profile.path;
}

// Puts an entry in the list directly, without looking up the profile or consulting the activation
// fault as activate() does.
QString NmModel::addActiveConnection(const QString& id, const QString& profilePath)
{
    QMutexLocker locker(&mutex);
    ActiveConnection active { nextPath(ActivePath, &activeCounter), id, profilePath };
    activeList.append(active);
    return active.path;
}

// A path that matches no access point changes nothing and is not reported.
void NmModel::setStrength(const QString& accessPointPath, quint8 strength)
{
    QMutexLocker locker(&mutex);
    for (AccessPoint& ap : accessPointList)
        if (ap.path == accessPointPath)
            ap.strength = strength;
}

void NmModel::setAssociation(const QString& devicePath, const QString& accessPointPath)
{
    QMutexLocker locker(&mutex);
    for (Device& device : deviceList)
        if (device.path == devicePath)
            device.activeAccessPoint
                = accessPointPath.isEmpty() ? QString::fromLatin1(NoObject) : accessPointPath;
}

// The fault stays in force for each later update() until it is replaced or clear() runs. A Fault
// with an empty name switches it off.
void NmModel::setUpdateFault(const Fault& fault)
{
    QMutexLocker locker(&mutex);
    updateFault = fault;
}

void NmModel::setActivateFault(const Fault& fault)
{
    QMutexLocker locker(&mutex);
    activateFault = fault;
}

QList<NmModel::Device> NmModel::devices() const
{
    QMutexLocker locker(&mutex);
    return deviceList;
}

QList<NmModel::AccessPoint> NmModel::accessPoints() const
{
    QMutexLocker locker(&mutex);
    return accessPointList;
}

QList<NmModel::Profile> NmModel::profiles() const
{
    QMutexLocker locker(&mutex);
    return profileList;
}

QList<NmModel::ActiveConnection> NmModel::activeConnections() const
{
    QMutexLocker locker(&mutex);
    return activeList;
}

bool NmModel::device(const QString& path, Device* out) const
{
    QMutexLocker locker(&mutex);
    return findByPath(deviceList, path, out);
}

bool NmModel::accessPoint(const QString& path, AccessPoint* out) const
{
    QMutexLocker locker(&mutex);
    return findByPath(accessPointList, path, out);
}

bool NmModel::profile(const QString& path, Profile* out) const
{
    QMutexLocker locker(&mutex);
    return findByPath(profileList, path, out);
}

bool NmModel::activeConnection(const QString& path, ActiveConnection* out) const
{
    QMutexLocker locker(&mutex);
    return findByPath(activeList, path, out);
}

QStringList NmModel::childNodes(const QString& path) const
{
    QStringList all;
    {
        QMutexLocker locker(&mutex);
        // The settings object is listed even when the model is empty, so its node can still be
        // found.
        all << QString::fromLatin1(SettingsPath);
        for (const Device& d : deviceList)
            all << d.path;
        for (const AccessPoint& a : accessPointList)
            all << a.path;
        for (const Profile& p : profileList)
            all << p.path;
        for (const ActiveConnection& a : activeList)
            all << a.path;
    }
    // The closing slash makes the match end at a whole path segment: /a/Dev must not match
    // /a/Devices/1. It also keeps an object from being listed as its own child.
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    QStringList children;
    for (const QString& p : all) {
        if (!p.startsWith(prefix))
            continue;
        // Only the next segment counts, and once: with /a/b/1 and /a/b/2 stored, /a yields "b" and
        // /a/b yields "1" and "2".
        const QString child = p.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
        if (!child.isEmpty() && !children.contains(child))
            children << child;
    }
    return children;
}

bool NmModel::activate(const QString& profilePath, QString* activePath, Fault* fault)
{
    QMutexLocker locker(&mutex);
    // The injected fault is tested before the lookup, so it applies even to an unknown profile; no
    // entry is added and no path number is used up.
    if (!activateFault.name.isEmpty()) {
        *fault = activateFault;
        return false;
    }
    Profile profile;
    if (!findByPath(profileList, profilePath, &profile)) {
        *fault = { QString::fromLatin1(UnknownConnection),
                   QStringLiteral("Connection '%1' is not available").arg(profilePath) };
        return false;
    }
    // The id is copied now, so a later update() of the profile does not rename this entry. If the
    // setting or key is missing, the id is an empty string.
    ActiveConnection active { nextPath(ActivePath, &activeCounter),
                              profile.settings.value(QString::fromLatin1(IdSetting))
                                  .value(QString::fromLatin1(IdKey))
                                  .toString(),
                              profilePath };
    activeList.append(active);
    *activePath = active.path;
    return true;
}

bool NmModel::deactivate(const QString& activePath, Fault* fault)
{
    QMutexLocker locker(&mutex);
    for (int i = 0; i < activeList.size(); ++i) {
        if (activeList.at(i).path == activePath) {
            // Leaving right after the removal matters, because the indexes of the later entries
            // have shifted.
            activeList.removeAt(i);
            return true;
        }
    }
    *fault = { QString::fromLatin1(ConnectionNotActive),
               QStringLiteral("The connection was not active.") };
    return false;
}

bool NmModel::update(const QString& profilePath, const NmSettings& settings, Fault* fault)
{
    QMutexLocker locker(&mutex);
    if (!updateFault.name.isEmpty()) {
        *fault = updateFault;
        return false;
    }
    for (Profile& profile : profileList) {
        if (profile.path == profilePath) {
            // The new settings replace the old ones whole instead of being merged, so a key left
            // out by the caller is gone afterwards.
            profile.settings = settings;
            return true;
        }
    }
    *fault = { QString::fromLatin1(UnknownConnection), QStringLiteral("No such connection") };
    return false;
}

void NmModel::record(const Call& call)
{
    QMutexLocker locker(&mutex);
    callList.append(call);
}

QList<NmModel::Call> NmModel::calls() const
{
    QMutexLocker locker(&mutex);
    return callList;
}

// Filters the copy returned by calls(), so the mutex is not held during the comparison; matches
// keep the order in which they were recorded.
QList<NmModel::Call> NmModel::calls(const QString& member) const
{
    QList<Call> out;
    for (const Call& call : calls())
        if (call.member == member)
            out.append(call);
    return out;
}

void NmModel::clearCalls()
{
    QMutexLocker locker(&mutex);
    callList.clear();
}
