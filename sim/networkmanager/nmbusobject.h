#pragma once

#include "nmmodel.h"

#include <QDBusVirtualObject>

class QDBusMessage;

// Serves NetworkManager's objects on D-Bus from the model, as NetworkManager
// answers them: introspection, the standard Properties interface and the
// methods of the manager, settings, profiles, devices, access points and
// active connections. Every call is written to the model's call log (secrets
// hidden). Registered for the whole subtree below the manager's path; lives
// in the simulator's own thread.
class NmBusObject : public QDBusVirtualObject
{
    Q_OBJECT
public:
    explicit NmBusObject(NmModel* model, QObject* parent = nullptr);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    // The interfaces the object at `path` carries (empty: no such object).
    QStringList interfacesAt(const QString& path) const;
    // Property values of one interface of one object; false when the object
    // does not carry the interface.
    bool properties(const QString& path, const QString& interface, QVariantMap* values) const;
    QString interfaceXml(const QString& interface) const;

    QDBusMessage handleProperties(const QDBusMessage& message) const;
    QDBusMessage handleManager(const QDBusMessage& message);
    QDBusMessage handleSettings(const QDBusMessage& message) const;
    QDBusMessage handleProfile(const QDBusMessage& message);

    NmModel* model;
};
