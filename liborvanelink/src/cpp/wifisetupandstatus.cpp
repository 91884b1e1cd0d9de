#include "wifisetupandstatus.h"

#include "tag.h"
#include "tagdatabase.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDebug>
#include <QTimer>

namespace {
const QString Service = QStringLiteral("org.freedesktop.NetworkManager");
const QString ManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString ManagerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString DeviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString WirelessInterface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString AccessPointInterface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString SettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString SettingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString ProfileInterface
    = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString ActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
// NetworkManager's "any device" / "no specific object" path.
const QString NoObject = QStringLiteral("/");

const QString WifiInterfaceName = QStringLiteral("wlan0");
const QString ProfileName = QStringLiteral("wlan0");
const QString RssiTagName = QStringLiteral("g_link_rssi");

const QString ConnectionSetting = QStringLiteral("connection");
const QString IdKey = QStringLiteral("id");
const QString WirelessSetting = QStringLiteral("802-11-wireless");
const QString SsidKey = QStringLiteral("ssid");
const QString SecuritySetting = QStringLiteral("802-11-wireless-security");
const QString PskKey = QStringLiteral("psk");
const QString KeyMgmtKey = QStringLiteral("key-mgmt");
const QString WpaPsk = QStringLiteral("wpa-psk");

constexpr uint StrengthMask = 0xFF;
constexpr ushort Latin1Last = 0xFF;
const QString Hidden = QStringLiteral("<hidden>");

QList<QDBusObjectPath> objectPaths(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(value);
    return value.value<QList<QDBusObjectPath>>();
}

bool isLatin1(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > Latin1Last)
            return false;
    return true;
}
} // namespace

WifiSetupAndStatus::WifiSetupAndStatus(TagDatabase* tags, QObject* parent)
    : QObject(parent)
    , tagDatabase(tags)
{
    qRegisterMetaType<Connection>("Connection");
    qDBusRegisterMetaType<Connection>();
    qDBusRegisterMetaType<QList<uint>>();
    qDBusRegisterMetaType<QList<QList<uint>>>();
}

void WifiSetupAndStatus::run()
{
    checkInterval = new QTimer();
    // Made here so that it belongs to the WiFi thread; it goes when the
    // handler goes.
    connect(this, &QObject::destroyed, checkInterval, &QObject::deleteLater);
    connect(checkInterval, &QTimer::timeout, this, &WifiSetupAndStatus::checkSignalStrength);
    checkInterval->start(CheckIntervalMs);
    rssiTag = tagDatabase ? tagDatabase->get(RssiTagName) : nullptr;
}

namespace {

// One property of one object, or an invalid value. Asked directly through
// org.freedesktop.DBus.Properties: a QDBusInterface introspects its object
// synchronously when it is built, and the signal strength is read every
// second.
QVariant readProperty(const QDBusConnection& bus, const QString& path, const QString& interface,
                      const QString& name)
{
    if (path.isEmpty())
        return QVariant();
    QDBusMessage get = QDBusMessage::createMethodCall(
        Service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    const QDBusReply<QDBusVariant> reply = bus.call(get);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

} // namespace

QString WifiSetupAndStatus::findWifiDevice(const QDBusConnection& bus) const
{
    const QDBusMessage getDevices = QDBusMessage::createMethodCall(
        Service, ManagerPath, ManagerInterface, QStringLiteral("GetDevices"));
    const QDBusReply<QList<QDBusObjectPath>> devices = bus.call(getDevices);
    QString found;
    if (devices.isValid()) {
        for (const QDBusObjectPath& path : devices.value()) {
            if (readProperty(bus, path.path(), DeviceInterface, QStringLiteral("Interface"))
                    .toString()
                == WifiInterfaceName)
                found = path.path();
        }
    }
    return found;
}

void WifiSetupAndStatus::checkSignalStrength()
{
    const QDBusConnection bus = QDBusConnection::systemBus();
    // Listing every device costs a call per device each second. The device
    // found last time is asked for its interface name instead: while it is
    // still wlan0 it is the one a listing would find, as interface names are
    // unique. A device that went or was renamed sends us back to the listing.
    if (!wifiDevice.isEmpty()
        && readProperty(bus, wifiDevice, DeviceInterface, QStringLiteral("Interface")).toString()
            != WifiInterfaceName)
        wifiDevice.clear();
    if (wifiDevice.isEmpty())
        wifiDevice = findWifiDevice(bus);

    uint strength = 0;
    const QString accessPoint
        = readProperty(bus, wifiDevice, WirelessInterface, QStringLiteral("ActiveAccessPoint"))
              .value<QDBusObjectPath>()
              .path();
    const QVariant value
        = readProperty(bus, accessPoint, AccessPointInterface, QStringLiteral("Strength"));
    bool ok = false;
    const uint read = value.toUInt(&ok);
    if (value.isValid() && ok)
        strength = read & StrengthMask;

    if (rssiTag)
        rssiTag->setValue(QVariant(int(strength)));
}

QString WifiSetupAndStatus::getConnection(QString name, Connection* settings)
{
    const QDBusConnection bus = QDBusConnection::systemBus();
    QDBusInterface settingsService(Service, SettingsPath, SettingsInterface, bus);
    const QDBusReply<QList<QDBusObjectPath>> profiles
        = settingsService.call(QStringLiteral("ListConnections"));
    QString found;
    if (!profiles.isValid())
        return found;
    for (const QDBusObjectPath& path : profiles.value()) {
        QDBusInterface profile(Service, path.path(), ProfileInterface, bus);
        const QDBusReply<Connection> read = profile.call(QStringLiteral("GetSettings"));
        if (!read.isValid())
            continue;
        const Connection& candidate = read.value();
        if (candidate.value(ConnectionSetting).value(IdKey).toString() == name) {
            *settings = candidate;
            found = path.path();
        }
    }
    return found;
}

void WifiSetupAndStatus::deactivateConnection(QString name)
{
    const QDBusConnection bus = QDBusConnection::systemBus();
    QDBusInterface manager(Service, ManagerPath, ManagerInterface, bus);
    if (!manager.isValid())
        return;
    const QVariant active = manager.property("ActiveConnections");
    if (!active.isValid())
        return;
    for (const QDBusObjectPath& path : objectPaths(active)) {
        QDBusInterface connection(Service, path.path(), ActiveInterface, bus);
        if (connection.property("Id").toString() == name)
            manager.call(QStringLiteral("DeactivateConnection"), QVariant::fromValue(path));
    }
}

void WifiSetupAndStatus::activateConnection(QString name)
{
    Connection unused;
    const QString profile = getConnection(name, &unused);
    QDBusInterface manager(Service, ManagerPath, ManagerInterface, QDBusConnection::systemBus());
    if (manager.isValid() && !profile.isEmpty()) {
        manager.call(QStringLiteral("ActivateConnection"),
                     QVariant::fromValue(QDBusObjectPath(profile)),
                     QVariant::fromValue(QDBusObjectPath(NoObject)),
                     QVariant::fromValue(QDBusObjectPath(NoObject)));
    } else {
        qDebug() << "Could not activate connection...";
    }
}

void WifiSetupAndStatus::connectToWifi(QString SSID, QString password)
{
    deactivateConnection(ProfileName);

    Connection settings;
    const QString path = getConnection(ProfileName, &settings);
    if (path.isEmpty()) {
        qWarning() << "Could not find wlan0 connection";
    } else if (!isLatin1(SSID)) {
        // The profile takes the name as Latin-1 bytes; a name that has no
        // such form would be written mangled, so the profile stays as it was.
        qWarning()
            << "WifiSetupAndStatus::connectToWifi: network name cannot be written as Latin-1,"
            << "profile" << path << "not changed";
    } else {
        settings[WirelessSetting][SsidKey] = SSID.toLatin1();
        settings[SecuritySetting][PskKey] = password;
        settings[SecuritySetting][KeyMgmtKey] = WpaPsk;
        QDBusInterface profile(Service, path, ProfileInterface, QDBusConnection::systemBus());
        const QDBusReply<void> reply
            = profile.call(QStringLiteral("Update"), QVariant::fromValue(settings));
        if (!reply.isValid()) {
            // NetworkManager's error text may quote the value it refused.
            QString message = reply.error().message();
            if (!password.isEmpty())
                message.replace(password, Hidden);
            qDebug().noquote() << QStringLiteral("Error: could not update connection: %1 %2")
                                      .arg(reply.error().name(), message);
        } else {
            qDebug().noquote()
                << QStringLiteral("Connection successfully updated (path %1)").arg(path);
        }
    }

    activateConnection(ProfileName);
}
