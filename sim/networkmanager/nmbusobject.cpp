#include "nmbusobject.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {
constexpr const char* ManagerInterface = "org.freedesktop.NetworkManager";
constexpr const char* SettingsInterface = "org.freedesktop.NetworkManager.Settings";
constexpr const char* ProfileInterface = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr const char* DeviceInterface = "org.freedesktop.NetworkManager.Device";
constexpr const char* WirelessInterface = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* AccessPointInterface = "org.freedesktop.NetworkManager.AccessPoint";
constexpr const char* ActiveInterface = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* PropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* IntrospectableInterface = "org.freedesktop.DBus.Introspectable";
constexpr const char* PeerInterface = "org.freedesktop.DBus.Peer";

constexpr const char* UnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
constexpr const char* UnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr const char* UnknownProperty = "org.freedesktop.DBus.Error.UnknownProperty";
constexpr const char* UnknownInterface = "org.freedesktop.DBus.Error.UnknownInterface";
constexpr const char* InvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* PropertyReadOnly = "org.freedesktop.DBus.Error.PropertyReadOnly";

// NetworkManager's device types and states for the properties we report.
constexpr uint DeviceTypeEthernet = 1;
constexpr uint DeviceTypeWifi = 2;
constexpr uint DeviceStateActivated = 100;
constexpr uint ManagerStateConnectedGlobal = 70;
constexpr const char* SimulatedVersion = "1.42.4";

const char* const Standard = R"(  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="xml_data" type="s" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Peer">
    <method name="Ping"/>
    <method name="GetMachineId"><arg name="machine_uuid" type="s" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
    <signal name="PropertiesChanged">
      <arg type="s" name="interface_name"/>
      <arg type="a{sv}" name="changed_properties"/>
      <arg type="as" name="invalidated_properties"/>
    </signal>
  </interface>
)";

QString path(const char* p)
{
    return QString::fromLatin1(p);
}
bool is(const QString& a, const char* b)
{
    return a == QLatin1String(b);
}

QList<QDBusObjectPath> objectPaths(const QStringList& paths)
{
    QList<QDBusObjectPath> out;
    for (const QString& p : paths)
        out << QDBusObjectPath(p);
    return out;
}

// Profiles are logged as text with their secrets hidden; other complex
// arguments by their signature only.
QString argumentAsText(const QDBusArgument& argument)
{
    const QString signature = argument.currentSignature();
    if (signature != QLatin1String("a{sa{sv}}"))
        return QStringLiteral("<%1>").arg(signature);
    NmWireProfile wire = qdbus_cast<NmWireProfile>(argument);
    QString problem;
    if (!NmCodec::normalize(wire.settings, &problem))
        return QStringLiteral("<%1: %2>").arg(signature, problem);
    return QLatin1Char('{')
        + NmCodec::render(wire.settings, true).replace(QLatin1Char('\n'), QStringLiteral("; "))
        + QLatin1Char('}');
}

QStringList argumentsAsText(const QDBusMessage& message)
{
    QStringList out;
    for (const QVariant& a : message.arguments()) {
        if (a.userType() == qMetaTypeId<QDBusObjectPath>())
            out << a.value<QDBusObjectPath>().path();
        else if (a.userType() == qMetaTypeId<QDBusVariant>())
            out << NmCodec::render(a.value<QDBusVariant>().variant());
        else if (a.userType() == qMetaTypeId<QDBusArgument>())
            out << argumentAsText(a.value<QDBusArgument>());
        else
            out << a.toString();
    }
    return out;
}

QDBusMessage error(const QDBusMessage& message, const char* name, const QString& text)
{
    return message.createErrorReply(QString::fromLatin1(name), text);
}
} // namespace

NmBusObject::NmBusObject(NmModel* m, QObject* parent)
    : QDBusVirtualObject(parent)
    , model(m)
{
}

QStringList NmBusObject::interfacesAt(const QString& p) const
{
    if (p == path(NmModel::RootPath))
        return { path(ManagerInterface) };
    if (p == path(NmModel::SettingsPath))
        return { path(SettingsInterface) };
    NmModel::Device device;
    if (model->device(p, &device)) {
        QStringList out { path(DeviceInterface) };
        if (device.interfaceName.startsWith(QLatin1String("wlan")))
            out << path(WirelessInterface);
        return out;
    }
    if (model->accessPoint(p, nullptr))
        return { path(AccessPointInterface) };
    if (model->profile(p, nullptr))
        return { path(ProfileInterface) };
    if (model->activeConnection(p, nullptr))
        return { path(ActiveInterface) };
    return {};
}

bool NmBusObject::properties(const QString& p, const QString& interface, QVariantMap* values) const
{
    if (!interfacesAt(p).contains(interface))
        return false;
    QVariantMap& v = *values;
    if (is(interface, ManagerInterface)) {
        QStringList active;
        for (const NmModel::ActiveConnection& a : model->activeConnections())
            active << a.path;
        v[QStringLiteral("ActiveConnections")] = QVariant::fromValue(objectPaths(active));
        v[QStringLiteral("Version")] = path(SimulatedVersion);
        v[QStringLiteral("State")] = ManagerStateConnectedGlobal;
    } else if (is(interface, DeviceInterface) || is(interface, WirelessInterface)) {
        NmModel::Device device;
        model->device(p, &device);
        if (is(interface, DeviceInterface)) {
            v[QStringLiteral("Interface")] = device.interfaceName;
            v[QStringLiteral("DeviceType")] = interfacesAt(p).contains(path(WirelessInterface))
                ? DeviceTypeWifi
                : DeviceTypeEthernet;
            v[QStringLiteral("State")] = DeviceStateActivated;
        } else {
            v[QStringLiteral("ActiveAccessPoint")]
                = QVariant::fromValue(QDBusObjectPath(device.activeAccessPoint));
        }
    } else if (is(interface, AccessPointInterface)) {
        NmModel::AccessPoint ap;
        model->accessPoint(p, &ap);
        v[QStringLiteral("Strength")] = QVariant::fromValue<uchar>(ap.strength);
        v[QStringLiteral("Ssid")] = ap.ssid;
    } else if (is(interface, ActiveInterface)) {
        NmModel::ActiveConnection active;
        model->activeConnection(p, &active);
        v[QStringLiteral("Id")] = active.id;
        v[QStringLiteral("Connection")] = QVariant::fromValue(QDBusObjectPath(active.profilePath));
    }
    return true;
}

QString NmBusObject::interfaceXml(const QString& interface) const
{
    QString body;
    if (is(interface, ManagerInterface)) {
        body = QStringLiteral(
            R"(    <method name="GetDevices"><arg name="devices" type="ao" direction="out"/></method>
    <method name="ActivateConnection">
      <arg name="connection" type="o" direction="in"/>
      <arg name="device" type="o" direction="in"/>
      <arg name="specific_object" type="o" direction="in"/>
      <arg name="active_connection" type="o" direction="out"/>
    </method>
    <method name="DeactivateConnection"><arg name="active_connection" type="o" direction="in"/></method>
    <property name="ActiveConnections" type="ao" access="read"/>
    <property name="Version" type="s" access="read"/>
    <property name="State" type="u" access="read"/>
)");
    } else if (is(interface, SettingsInterface)) {
        body = QStringLiteral("    <method name=\"ListConnections\"><arg name=\"connections\" "
                              "type=\"ao\" direction=\"out\"/></method>\n");
    } else if (is(interface, ProfileInterface)) {
        body = QStringLiteral(
            R"(    <method name="GetSettings"><arg name="settings" type="a{sa{sv}}" direction="out"/></method>
    <method name="Update"><arg name="properties" type="a{sa{sv}}" direction="in"/></method>
)");
    } else if (is(interface, DeviceInterface)) {
        body = QStringLiteral(R"(    <property name="Interface" type="s" access="read"/>
    <property name="DeviceType" type="u" access="read"/>
    <property name="State" type="u" access="read"/>
)");
    } else if (is(interface, WirelessInterface)) {
        body = QStringLiteral(
            "    <property name=\"ActiveAccessPoint\" type=\"o\" access=\"read\"/>\n");
    } else if (is(interface, AccessPointInterface)) {
        body = QStringLiteral(R"(    <property name="Strength" type="y" access="read"/>
    <property name="Ssid" type="ay" access="read"/>
)");
    } else if (is(interface, ActiveInterface)) {
        body = QStringLiteral(R"(    <property name="Id" type="s" access="read"/>
    <property name="Connection" type="o" access="read"/>
)");
    }
    return QStringLiteral("  <interface name=\"%1\">\n%2  </interface>\n").arg(interface, body);
}

QString NmBusObject::introspect(const QString& p) const
{
    QString xml;
    for (const QString& interface : interfacesAt(p))
        xml += interfaceXml(interface);
    return xml;
}

bool NmBusObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString p = message.path();
    const QString interface = message.interface();
    const QString member = message.member();
    model->record({ p, interface, member, argumentsAsText(message) });

    const QStringList interfaces = interfacesAt(p);
    const QStringList children = model->childNodes(p);
    QDBusMessage reply;
    if (interfaces.isEmpty() && children.isEmpty() && p != path(NmModel::RootPath)) {
        reply = error(message, UnknownObject, QStringLiteral("No such object path '%1'").arg(p));
    } else if (is(interface, IntrospectableInterface) && is(member, "Introspect")) {
        QString xml
            = QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object "
                             "Introspection 1.0//EN\"\n"
                             "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
                             "<node>\n");
        xml += QString::fromLatin1(Standard) + introspect(p);
        for (const QString& child : children)
            xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(child);
        xml += QStringLiteral("</node>\n");
        reply = message.createReply(xml);
    } else if (is(interface, PeerInterface) && is(member, "Ping")) {
        reply = message.createReply();
    } else if (is(interface, PropertiesInterface)) {
        reply = handleProperties(message);
    } else if (interfaces.contains(path(ManagerInterface))
               && (interface.isEmpty() || is(interface, ManagerInterface))) {
        reply = handleManager(message);
    } else if (interfaces.contains(path(SettingsInterface))
               && (interface.isEmpty() || is(interface, SettingsInterface))) {
        reply = handleSettings(message);
    } else if (interfaces.contains(path(ProfileInterface))
               && (interface.isEmpty() || is(interface, ProfileInterface))) {
        reply = handleProfile(message);
    } else {
        reply = error(message, UnknownMethod,
                      QStringLiteral("No method %1.%2 on %3").arg(interface, member, p));
    }
    connection.send(reply);
    return true;
}

QDBusMessage NmBusObject::handleProperties(const QDBusMessage& message) const
{
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    if (is(member, "Set"))
        return error(message, PropertyReadOnly,
                     QStringLiteral("The simulator's properties are read-only"));
    if (is(member, "GetAll") && message.signature() == QLatin1String("s")) {
        QVariantMap values;
        if (!properties(message.path(), args.at(0).toString(), &values))
            return error(message, UnknownInterface, QStringLiteral("No such interface"));
        return message.createReply(QVariant(values));
    }
    if (is(member, "Get") && message.signature() == QLatin1String("ss")) {
        QVariantMap values;
        if (!properties(message.path(), args.at(0).toString(), &values))
            return error(message, UnknownInterface, QStringLiteral("No such interface"));
        const QString name = args.at(1).toString();
        if (!values.contains(name))
            return error(message, UnknownProperty,
                         QStringLiteral("No such property '%1'").arg(name));
        return message.createReply(QVariant::fromValue(QDBusVariant(values.value(name))));
    }
    return error(message, InvalidArgs, QStringLiteral("Bad call of %1").arg(member));
}

QDBusMessage NmBusObject::handleManager(const QDBusMessage& message)
{
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    if (is(member, "GetDevices") && message.signature().isEmpty()) {
        QStringList paths;
        for (const NmModel::Device& d : model->devices())
            paths << d.path;
        return message.createReply(QVariant::fromValue(objectPaths(paths)));
    }
    if (is(member, "ActivateConnection") && message.signature() == QLatin1String("ooo")) {
        QString active;
        NmModel::Fault fault;
        if (!model->activate(args.at(0).value<QDBusObjectPath>().path(), &active, &fault))
            return message.createErrorReply(fault.name, fault.message);
        return message.createReply(QVariant::fromValue(QDBusObjectPath(active)));
    }
    if (is(member, "DeactivateConnection") && message.signature() == QLatin1String("o")) {
        NmModel::Fault fault;
        if (!model->deactivate(args.at(0).value<QDBusObjectPath>().path(), &fault))
            return message.createErrorReply(fault.name, fault.message);
        return message.createReply();
    }
    return error(
        message, UnknownMethod,
        QStringLiteral("No method %1 with signature '%2'").arg(member, message.signature()));
}

QDBusMessage NmBusObject::handleSettings(const QDBusMessage& message) const
{
    if (is(message.member(), "ListConnections") && message.signature().isEmpty()) {
        QStringList paths;
        for (const NmModel::Profile& profile : model->profiles())
            paths << profile.path;
        return message.createReply(QVariant::fromValue(objectPaths(paths)));
    }
    return error(message, UnknownMethod, QStringLiteral("No method %1").arg(message.member()));
}

QDBusMessage NmBusObject::handleProfile(const QDBusMessage& message)
{
    const QString member = message.member();
    if (is(member, "GetSettings") && message.signature().isEmpty()) {
        NmModel::Profile profile;
        model->profile(message.path(), &profile);
        // Like NetworkManager, never hand out secrets here.
        const NmWireProfile wire { NmCodec::withoutSecrets(profile.settings) };
        return message.createReply(QVariant::fromValue(wire));
    }
    if (is(member, "Update") && message.signature() == QLatin1String("a{sa{sv}}")) {
        NmWireProfile wire = qdbus_cast<NmWireProfile>(message.arguments().at(0));
        QString problem;
        if (!NmCodec::normalize(wire.settings, &problem))
            return error(message, InvalidArgs, problem);
        NmModel::Fault fault;
        if (!model->update(message.path(), wire.settings, &fault))
            return message.createErrorReply(fault.name, fault.message);
        return message.createReply();
    }
    return error(
        message, UnknownMethod,
        QStringLiteral("No method %1 with signature '%2'").arg(member, message.signature()));
}
