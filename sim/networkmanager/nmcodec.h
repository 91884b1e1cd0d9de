#pragma once

#include <QDBusArgument>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

// A connection profile as the simulator keeps it: setting name ("connection",
// "802-11-wireless", ...) to key to value. Values are plain typed variants
// (QString, uint, QByteArray, QList<QList<uint>>, QVariantMap, ...), never
// raw D-Bus arguments.
using NmSettings = QMap<QString, QVariantMap>;

// The wire form of a whole profile (D-Bus a{sa{sv}}). A type of the
// simulator's own, so its marshalling stays independent of any client's.
struct NmWireProfile
{
    NmSettings settings;
};
Q_DECLARE_METATYPE(NmWireProfile)

QDBusArgument& operator<<(QDBusArgument& argument, const NmWireProfile& profile);
const QDBusArgument& operator>>(const QDBusArgument& argument, NmWireProfile& profile);

// The simulator's own codec for profile values: turns what arrives from the
// bus into plain typed values, gives their D-Bus signatures and renders them
// as text for logs and comparisons (with secrets hidden where asked). Pure
// functions, safe from any thread once registerTypes() has run.
class NmCodec
{
public:
    // Registers the wire profile and the nested value types with D-Bus.
    static void registerTypes();

    // Converts a value that arrived as a raw D-Bus argument into its typed
    // form, recursively. False, with `error` set, for a signature the
    // simulator does not know.
    static bool normalize(QVariant& value, QString* error);
    static bool normalize(NmSettings& settings, QString* error);

    // The D-Bus signature of a typed value ("s", "ay", "aau", ...); empty
    // for a type the simulator does not know.
    static QString signatureOf(const QVariant& value);
    // The value as text: signature, blank, content ("u 24", "ay \"net\"",
    // "aau [[1, 2], [3]]").
    static QString render(const QVariant& value);
    // A whole profile as text, settings and keys sorted, one "setting.key="
    // line each ("setting={}" for an empty setting); secrets appear as
    // "<hidden>" when `hideSecrets` is set.
    static QString render(const NmSettings& settings, bool hideSecrets);

    // True for keys that NetworkManager treats as secrets (never returned by
    // GetSettings, never logged).
    static bool isSecret(const QString& setting, const QString& key);
    static NmSettings withoutSecrets(const NmSettings& settings);

private:
    static QString content(const QVariant& value);
};
