#pragma once

#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

class Tag;
class TagDatabase;
class QDBusConnection;
class QTimer;

// A whole NetworkManager connection profile: setting name to key to value
// (D-Bus a{sa{sv}}).
typedef QMap<QString, QMap<QString, QVariant>> Connection;
Q_DECLARE_METATYPE(Connection)

// Writes the application's WiFi network name and passphrase into the unit's
// NetworkManager profile "wlan0" and re-activates it, and publishes the
// strength of the access point wlan0 is associated with in tag `g_link_rssi`
// every 1000 ms, all through NetworkManager's D-Bus API on the system bus.
// Created without a parent and moved to the WiFi thread, where everything it
// does runs (blocking D-Bus calls delay only that thread). The passphrase is
// only held in memory and handed to NetworkManager: it is never logged.
class WifiSetupAndStatus : public QObject
{
    Q_OBJECT
public:
    // Strength poll period (ms).
    static constexpr int CheckIntervalMs = 1000;

    // Keeps the store and registers the D-Bus types a profile needs.
    explicit WifiSetupAndStatus(TagDatabase* tags, QObject* parent = nullptr);

public slots:
    // Starts the strength poll; connected to the WiFi thread's started().
    void run();
    // One strength reading into `g_link_rssi` (0 when there is none).
    void checkSignalStrength();
    // Puts the network name and passphrase into profile "wlan0" and
    // re-activates it.
    void connectToWifi(QString SSID, QString password);

private:
    // Path of the last profile named `name` (empty when none), whose whole
    // settings are copied into `settings`.
    QString getConnection(QString name, Connection* settings);
    void deactivateConnection(QString name);
    void activateConnection(QString name);
    // Path of the last device whose interface is wlan0 (empty when none),
    // from NetworkManager's whole device list.
    QString findWifiDevice(const QDBusConnection& bus) const;

    QTimer* checkInterval = nullptr;
    TagDatabase* tagDatabase = nullptr;
    Tag* rssiTag = nullptr;
    // The wlan0 device found by the last poll; empty when there was none.
    QString wifiDevice;
};
