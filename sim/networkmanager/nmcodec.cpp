/*
 * Incoming D-Bus values are unwrapped here into plain typed variants, which can then be given a
 * signature or printed as text. A profile read by operator>> may still hold raw QDBusArgument
 * values in its maps, so normalize() has to run before signatureOf() and render() can name them.
 * render() puts the result of signatureOf() in front of content(), and content() calls render()
 * again for the values of a map, so nested maps are followed to the bottom. A further list type
 * needs a branch in normalize(), signatureOf() and content() alike.
 */
#include "nmcodec.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QSet>
#include <QStringList>

namespace {
using UintList = QList<uint>;
using UintListList = QList<QList<uint>>;
using MapList = QList<QVariantMap>;
using PathList = QList<QDBusObjectPath>;

// Escaping both the quote and the backslash keeps the end of the text unambiguous: a"b becomes
// "a\"b", and a single backslash becomes two.
QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

// Bytes outside printable ASCII become two-digit hex escapes, so no text encoding is assumed: the
// bytes 6e c3 a9 print as "n\xc3\xa9".
QString quotedBytes(const QByteArray& bytes)
{
    QString out = QStringLiteral("\"");
    for (const char ch : bytes) {
        // Plain char may be signed. Without the cast, 0xc3 could turn negative and the escape
        // below would print a huge unsigned number instead of c3.
        const uchar c = uchar(ch);
        if (c == '"' || c == '\\')
            out += QStringLiteral("\\") + QLatin1Char(char(c));
        else if (c >= 0x20 && c < 0x7f)
            out += QLatin1Char(char(c));
        else
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    }
    return out + QLatin1Char('"');
}

template<typename T> QString joinNumbers(const QList<T>& list)
{
    QStringList parts;
    for (const T& n : list)
        parts << QString::number(n);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
} // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const NmWireProfile& profile)
{
    // The key and value types are declared up front, so even a profile without settings goes out
    // with the full map signature.
    argument.beginMap(QMetaType::QString, QMetaType::QVariantMap);
    for (auto it = profile.settings.cbegin(); it != profile.settings.cend(); ++it) {
        argument.beginMapEntry();
        argument << it.key() << it.value();
        argument.endMapEntry();
    }
    argument.endMap();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, NmWireProfile& profile)
{
    // The target may hold an earlier profile, whose settings would otherwise mix with the new
    // ones.
    profile.settings.clear();
    argument.beginMap();
    while (!argument.atEnd()) {
        QString name;
        QVariantMap values;
        argument.beginMapEntry();
        argument >> name >> values;
        argument.endMapEntry();
        // If a setting name occurs twice, the later map replaces the earlier one. Complex values
        // inside the map can still be raw arguments at this point.
        profile.settings.insert(name, values);
    }
    argument.endMap();
    return argument;
}

// QtDBus itself registers lists of uint and of object paths, so they are not repeated here.
void NmCodec::registerTypes()
{
    qDBusRegisterMetaType<NmWireProfile>();
    qDBusRegisterMetaType<UintListList>();
    qDBusRegisterMetaType<MapList>();
}

bool NmCodec::normalize(QVariant& value, QString* error)
{
    // A variant wrapped in a variant loses one layer per call, until something else appears.
    if (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
        return normalize(value, error);
    }
    if (value.userType() == qMetaTypeId<QVariantMap>()) {
        // The work is done on a copy, so a failure inside the map leaves the caller's value as it
        // was.
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (!normalize(it.value(), error))
                return false;
        value = map;
        return true;
    }
    // Basic types, byte arrays and string lists are decoded by QtDBus itself and arrive typed, so
    // they pass through unchanged.
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return true;

    const QDBusArgument argument = value.value<QDBusArgument>();
    const QString signature = argument.currentSignature();
    if (signature == QLatin1String("au")) {
        value = QVariant::fromValue(qdbus_cast<UintList>(argument));
    } else if (signature == QLatin1String("aau")) {
        value = QVariant::fromValue(qdbus_cast<UintListList>(argument));
    } else if (signature == QLatin1String("ao")) {
        value = QVariant::fromValue(qdbus_cast<PathList>(argument));
    } else if (signature == QLatin1String("a{sv}")) {
        // The cast decodes just the outer map. Its values can be raw arguments again, so the
        // result goes back through the map branch above.
        value = qdbus_cast<QVariantMap>(argument);
        return normalize(value, error);
    } else if (signature == QLatin1String("aa{sv}")) {
        MapList list = qdbus_cast<MapList>(argument);
        for (QVariantMap& map : list) {
            // normalize() works on a QVariant, so each map is wrapped, converted by the map branch
            // and put back into the list.
            QVariant item = map;
            if (!normalize(item, error))
                return false;
            map = item.toMap();
        }
        value = QVariant::fromValue(list);
    } else {
        if (error)
            *error = QStringLiteral("unsupported value signature ") + signature;
        return false;
    }
    return true;
}

bool NmCodec::normalize(NmSettings& settings, QString* error)
{
    // Settings are converted in place one after another, so after a failure those before the
    // failing one are already converted and the later ones are not.
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        QVariant map = it.value();
        if (!normalize(map, error))
            return false;
        it.value() = map.toMap();
    }
    return true;
}

QString NmCodec::signatureOf(const QVariant& value)
{
    const int type = value.userType();
    switch (type) {
    case QMetaType::QString:
        return QStringLiteral("s");
    case QMetaType::Bool:
        return QStringLiteral("b");
    case QMetaType::UChar:
        return QStringLiteral("y");
    case QMetaType::Short:
        return QStringLiteral("n");
    case QMetaType::UShort:
        return QStringLiteral("q");
    case QMetaType::Int:
        return QStringLiteral("i");
    case QMetaType::UInt:
        return QStringLiteral("u");
    case QMetaType::LongLong:
        return QStringLiteral("x");
    case QMetaType::ULongLong:
        return QStringLiteral("t");
    case QMetaType::Double:
        return QStringLiteral("d");
    case QMetaType::QByteArray:
        return QStringLiteral("ay");
    case QMetaType::QStringList:
        return QStringLiteral("as");
    case QMetaType::QVariantMap:
        return QStringLiteral("a{sv}");
    default:
        break;
    }
    // The ids of these types are assigned at run time, so they cannot be case labels in the switch
    // above.
    if (type == qMetaTypeId<UintList>())
        return QStringLiteral("au");
    if (type == qMetaTypeId<UintListList>())
        return QStringLiteral("aau");
    if (type == qMetaTypeId<MapList>())
        return QStringLiteral("aa{sv}");
    if (type == qMetaTypeId<QDBusObjectPath>())
        return QStringLiteral("o");
    if (type == qMetaTypeId<PathList>())
        return QStringLiteral("ao");
    return QString();
}

QString NmCodec::content(const QVariant& value)
{
    const int type = value.userType();
    switch (type) {
    case QMetaType::QString:
        return quoted(value.toString());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Unsigned types are widened separately from signed ones: the largest 64-bit value would come
    // out as -1 through toLongLong().
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        // The default format keeps six significant digits, so 0.1234567 prints as 0.123457.
        return QString::number(value.toDouble());
    case QMetaType::QByteArray:
        return quotedBytes(value.toByteArray());
    case QMetaType::QStringList: {
        QStringList parts;
        for (const QString& s : value.toStringList())
            parts << quoted(s);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QStringList parts;
        // Values of one map can differ in type, so each is printed with its own signature, as in
        // {"prefix": u 24}. QMap iterates in key order, which makes the text the same for equal
        // maps.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << quoted(it.key()) + QStringLiteral(": ") + render(it.value());
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    default:
        break;
    }
    if (type == qMetaTypeId<UintList>())
        return joinNumbers(value.value<UintList>());
    if (type == qMetaTypeId<UintListList>()) {
        QStringList parts;
        for (const UintList& inner : value.value<UintListList>())
            parts << joinNumbers(inner);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (type == qMetaTypeId<MapList>()) {
        QStringList parts;
        // content() is enough here, since the signature in front of the whole list already gives
        // the type of its maps.
        for (const QVariantMap& map : value.value<MapList>())
            parts << content(map);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (type == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (type == qMetaTypeId<PathList>()) {
        QStringList parts;
        for (const QDBusObjectPath& p : value.value<PathList>())
            parts << p.path();
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    // Together with the "?" from render(), a type without a branch still leaves a visible trace: a
    // QSize prints as "? <QSize>".
    return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
}

QString NmCodec::render(const QVariant& value)
{
    const QString signature = signatureOf(value);
    return (signature.isEmpty() ? QStringLiteral("?") : signature) + QLatin1Char(' ')
        + content(value);
}

QString NmCodec::render(const NmSettings& settings, bool hideSecrets)
{
    QStringList lines;
    for (auto s = settings.cbegin(); s != settings.cend(); ++s) {
        // The inner loop adds no line for an empty setting, so without this one it would vanish
        // from the text.
        if (s.value().isEmpty())
            lines << s.key() + QStringLiteral("={}");
        for (auto k = s.value().cbegin(); k != s.value().cend(); ++k) {
            // Just the value is replaced; the line still shows that the key was present, as in
            // 802-11-wireless-security.psk=<hidden>.
            const QString text = hideSecrets && isSecret(s.key(), k.key())
                ? QStringLiteral("<hidden>")
                : render(k.value());
            lines << s.key() + QLatin1Char('.') + k.key() + QLatin1Char('=') + text;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// The setting decides which list applies, and names must match exactly: "password" is a secret in
// 802-1x but not in 802-11-wireless-security.
bool NmCodec::isSecret(const QString& setting, const QString& key)
{
    static const QSet<QString> wifiSecrets {
        QStringLiteral("psk"),      QStringLiteral("wep-key0"), QStringLiteral("wep-key1"),
        QStringLiteral("wep-key2"), QStringLiteral("wep-key3"), QStringLiteral("leap-password")
    };
    static const QSet<QString> eapSecrets { QStringLiteral("password"),
                                            QStringLiteral("private-key-password"),
                                            QStringLiteral("phase2-private-key-password"),
                                            QStringLiteral("pin") };
    if (setting == QLatin1String("802-11-wireless-security"))
        return wifiSecrets.contains(key);
    if (setting == QLatin1String("802-1x"))
        return eapSecrets.contains(key);
    return false;
}

NmSettings NmCodec::withoutSecrets(const NmSettings& settings)
{
    NmSettings out = settings;
    for (auto s = out.begin(); s != out.end(); ++s) {
        // erase() returns the following entry, so the iterator advances by hand only when nothing
        // was removed. A setting that loses its last key stays in the profile as an empty map.
        for (auto k = s.value().begin(); k != s.value().end();) {
            if (isSecret(s.key(), k.key()))
                k = s.value().erase(k);
            else
                ++k;
        }
    }
    return out;
}
