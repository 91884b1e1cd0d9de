#pragma once

#include "nmcodec.h"

#include <QStringList>

class NmModel;

// The simulator's ready-made worlds, by name:
//   "normal"              lo, eth0 and wlan0 associated with an access point of
//                         strength 73; a wired profile and profile "wlan0",
//                         both active
//   "no-wlan0"            no wlan0 device at all
//   "no-access-point"     wlan0 present but not associated
//   "two-wlan0-profiles"  two profiles named "wlan0", both active
//   "no-profile"          no profile named "wlan0"
//   "update-error"        as "normal", but every Update is refused
// Profiles carry nested values (lists of lists of numbers, lists of maps,
// empty settings) so that a client's round trip can be checked.
class NmScenario
{
public:
    static constexpr quint8 NormalStrength = 73;
    static constexpr const char* UpdateErrorName
        = "org.freedesktop.NetworkManager.Settings.Connection.InvalidProperty";
    static constexpr const char* UpdateErrorMessage
        = "802-11-wireless-security.psk: property is invalid";

    static QStringList names();
    // Empties the model and builds the named world; false for an unknown name.
    static bool load(const QString& name, NmModel& model);

    // A WiFi profile as an installation would hold it.
    static NmSettings wifiProfile(const QString& id, const QString& uuid, const QByteArray& ssid,
                                  const QString& psk);
    // A wired profile.
    static NmSettings wiredProfile(const QString& id);
};
