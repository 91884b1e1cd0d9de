#include "applicationversion.h"

#include "bytehelpers.h"

#include <QStringList>

#ifndef ORVANELINK_VERSION_STRING
#define ORVANELINK_VERSION_STRING ""
#endif

namespace {
constexpr int MajorPart = 0;
constexpr int MinorPart = 1;
constexpr int BuildPart = 2;

// A part that is missing or not a decimal number reads as 0.
quint64 decimalPart(const QStringList& parts, int index)
{
    if (index >= parts.size())
        return 0;
    const QString& part = parts.at(index);
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    bool ok = false;
    const quint64 value = part.toULongLong(&ok);
    // Digits only but too long for 64 bits: keep what fits the field anyway.
    if (!ok) {
        quint64 wrapped = 0;
        for (const QChar c : part)
            wrapped = wrapped * 10 + static_cast<quint64>(c.unicode() - '0');
        return wrapped;
    }
    return value;
}
} // namespace

ApplicationVersion::ApplicationVersion(QObject* parent)
    : ApplicationVersion(QStringLiteral(ORVANELINK_VERSION_STRING), parent)
{
}

ApplicationVersion::ApplicationVersion(const QString& versionText, QObject* parent)
    : QObject(parent)
    , versionString(versionText)
{
    setVersionVariables();
}

void ApplicationVersion::setVersionVariables()
{
    const QStringList parts = versionString.split(QLatin1Char('.'));
    majorVersion = static_cast<quint8>(decimalPart(parts, MajorPart) & 0xFFU);
    minorVersion = static_cast<quint8>(decimalPart(parts, MinorPart) & 0xFFU);
    buildVersion = static_cast<quint16>(decimalPart(parts, BuildPart) & 0xFFFFU);
}

QString ApplicationVersion::getVersionString() const
{
    return versionString;
}

quint8 ApplicationVersion::getMajorVersion() const
{
    return majorVersion;
}

quint8 ApplicationVersion::getMinorVersion() const
{
    return minorVersion;
}

quint16 ApplicationVersion::getBuildVersion() const
{
    return buildVersion;
}

quint32 ApplicationVersion::getVersionUint32() const
{
    return (static_cast<quint32>(majorVersion) << 24) | (static_cast<quint32>(minorVersion) << 16)
        | buildVersion;
}

QByteArray ApplicationVersion::getVersion() const
{
    QByteArray bytes;
    appendUint32(bytes, getVersionUint32());
    return bytes;
}
