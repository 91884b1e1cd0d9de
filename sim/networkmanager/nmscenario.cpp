/*
 * Fills an NmModel with one of the ready-made worlds. The load function refuses unknown names,
 * empties the model, then adds the access point, devices, profiles and active connections in that
 * order, because devices refer to the access point's path and active connections to a profile's
 * path. The two profile builders only return nested settings maps and touch no model. Scenarios
 * differ in what load leaves out, adds twice or scripts at the end.
 */
#include "nmscenario.h"

#include "nmmodel.h"

namespace {
// IPv4 values in NetworkManager's old list form are in network byte order.
constexpr uint Ip10_20_30_40 = 0x281E140A;
constexpr uint Ip10_20_30_1 = 0x011E140A;
constexpr uint Ip10_20_30_2 = 0x021E140A;
// The C++ types count as much as the values: QtDBus picks the wire type from them, so uint travels
// as u, qulonglong as t, int as i and qlonglong as x.
constexpr uint PrefixLength = 24;
constexpr qulonglong ProfileTimestamp = 1700000000;
constexpr int AddrGenModeStablePrivacy = 1;
constexpr qlonglong DefaultRouteMetric = -1;

// A new scenario needs its constant here, an entry in names() and its branches in load().
const QString ScenarioNormal = QStringLiteral("normal");
const QString ScenarioNoWlan0 = QStringLiteral("no-wlan0");
const QString ScenarioNoAccessPoint = QStringLiteral("no-access-point");
const QString ScenarioTwoProfiles = QStringLiteral("two-wlan0-profiles");
const QString ScenarioNoProfile = QStringLiteral("no-profile");
const QString ScenarioUpdateError = QStringLiteral("update-error");
const QString Wlan0 = QStringLiteral("wlan0");
const QString Wired = QStringLiteral("Wired connection 1");
const QString UuidFactory = QStringLiteral("5e1c0f7a-2b4d-4c1e-9a57-3f0d6b2c8e11");
const QString UuidOld = QStringLiteral("9d2a4b6c-1e3f-4a5b-8c7d-0e1f2a3b4c5d");
} // namespace

// This list is also the gate in load(): a name left out here is refused there.
QStringList NmScenario::names()
{
    return { ScenarioNormal,      ScenarioNoWlan0,   ScenarioNoAccessPoint,
             ScenarioTwoProfiles, ScenarioNoProfile, ScenarioUpdateError };
}

NmSettings NmScenario::wifiProfile(const QString& id, const QString& uuid, const QByteArray& ssid,
                                   const QString& psk)
{
    NmSettings s;
    s[QStringLiteral("connection")] = QVariantMap {
        { QStringLiteral("id"), id },
        { QStringLiteral("uuid"), uuid },
        { QStringLiteral("type"), QStringLiteral("802-11-wireless") },
        { QStringLiteral("interface-name"), Wlan0 },
        { QStringLiteral("autoconnect"), true },
        { QStringLiteral("timestamp"), ProfileTimestamp },
        { QStringLiteral("permissions"), QStringList() },
    };
    // The SSID stays a byte array, since an SSID is raw bytes and not text.
    s[QStringLiteral("802-11-wireless")] = QVariantMap {
        { QStringLiteral("ssid"), ssid },
        { QStringLiteral("mode"), QStringLiteral("infrastructure") },
        { QStringLiteral("seen-bssids"), QStringList { QStringLiteral("02:00:00:00:00:01") } },
    };
    s[QStringLiteral("802-11-wireless-security")] = QVariantMap {
        { QStringLiteral("key-mgmt"), QStringLiteral("wpa-psk") },
        { QStringLiteral("auth-alg"), QStringLiteral("open") },
        { QStringLiteral("psk"), psk },
        { QStringLiteral("psk-flags"), 0u },
    };
    QVariantMap addressData { { QStringLiteral("address"), QStringLiteral("10.20.30.40") },
                              { QStringLiteral("prefix"), PrefixLength } };
    // The address is given twice, as numbers in "addresses" and as text in "address-data", and the
    // two must agree. Wrapping the typed lists with fromValue keeps their element type, so even
    // the empty "routes" is still a list of lists of uint.
    s[QStringLiteral("ipv4")] = QVariantMap {
        { QStringLiteral("method"), QStringLiteral("manual") },
        { QStringLiteral("addresses"),
          QVariant::fromValue(
              QList<QList<uint>> { { Ip10_20_30_40, PrefixLength, Ip10_20_30_1 } }) },
        { QStringLiteral("address-data"), QVariant::fromValue(QList<QVariantMap> { addressData }) },
        { QStringLiteral("gateway"), QStringLiteral("10.20.30.1") },
        { QStringLiteral("dns"), QVariant::fromValue(QList<uint> { Ip10_20_30_1, Ip10_20_30_2 }) },
        { QStringLiteral("dns-search"), QStringList() },
        { QStringLiteral("routes"), QVariant::fromValue(QList<QList<uint>>()) },
        { QStringLiteral("route-metric"), DefaultRouteMetric },
    };
    s[QStringLiteral("ipv6")] = QVariantMap {
        { QStringLiteral("method"), QStringLiteral("auto") },
        { QStringLiteral("addr-gen-mode"), AddrGenModeStablePrivacy },
    };
    // A section that is present but empty, which a round trip must not drop.
    s[QStringLiteral("proxy")] = QVariantMap();
    return s;
}

NmSettings NmScenario::wiredProfile(const QString& id)
{
    NmSettings s;
    s[QStringLiteral("connection")] = QVariantMap {
        { QStringLiteral("id"), id },
        { QStringLiteral("uuid"), QStringLiteral("0b7e9d4c-6a38-4f0e-8c21-000000000001") },
        { QStringLiteral("type"), QStringLiteral("802-3-ethernet") },
        { QStringLiteral("interface-name"), QStringLiteral("eth0") },
    };
    s[QStringLiteral("802-3-ethernet")] = QVariantMap {
        { QStringLiteral("mac-address"), QByteArray::fromHex("020000000002") },
        { QStringLiteral("auto-negotiate"), false },
    };
    s[QStringLiteral("ipv4")]
        = QVariantMap { { QStringLiteral("method"), QStringLiteral("auto") } };
    return s;
}

bool NmScenario::load(const QString& name, NmModel& model)
{
    // Checked before clear(), so an unknown name leaves the model as it was.
    if (!names().contains(name))
        return false;
    model.clear();
    // The access point exists in every scenario; in "no-access-point" it is just not tied to
    // wlan0.
    const QString ap = model.addAccessPoint(NormalStrength, QByteArrayLiteral("FactoryNet"));
    model.addDevice(QStringLiteral("lo"), QString());
    model.addDevice(QStringLiteral("eth0"), QString());
    if (name == ScenarioNoAccessPoint)
        model.addDevice(Wlan0, QString());
    else if (name != ScenarioNoWlan0)
        model.addDevice(Wlan0, ap);

    // The wired profile goes in first, so the WiFi profile is the last one in the list wherever it
    // exists; the tests pick it that way.
    const QString wired = model.addProfile(wiredProfile(Wired));
    model.addActiveConnection(Wired, wired);
    if (name == ScenarioNoProfile)
        return true;
    // Both profiles have the id "wlan0" and differ in UUID, SSID and secret, so the id alone does
    // not tell them apart.
    if (name == ScenarioTwoProfiles) {
        const QString first
            = model.addProfile(wifiProfile(Wlan0, UuidOld, "OldNet", QStringLiteral("old-secret")));
        const QString second = model.addProfile(
            wifiProfile(Wlan0, UuidFactory, "FactoryNet", QStringLiteral("factory-secret")));
        model.addActiveConnection(Wlan0, first);
        model.addActiveConnection(Wlan0, second);
        return true;
    }
    const QString wifi = model.addProfile(
        wifiProfile(Wlan0, UuidFactory, "FactoryNet", QStringLiteral("factory-secret")));
    // In "no-wlan0" and "no-access-point" the WiFi profile is stored but not active.
    if (name == ScenarioNormal || name == ScenarioUpdateError)
        model.addActiveConnection(Wlan0, wifi);
    if (name == ScenarioUpdateError)
        model.setUpdateFault(
            { QString::fromLatin1(UpdateErrorName), QString::fromLatin1(UpdateErrorMessage) });
    return true;
}
