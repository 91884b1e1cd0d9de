#include "httpserversettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace {
// A positive integer key; `fallback` when missing or not a positive number.
int positiveValue(const QSettings* settings, const char* key, int fallback)
{
    bool ok = false;
    const int value = settings->value(QLatin1String(key)).toString().trimmed().toInt(&ok);
    return ok && value > 0 ? value : fallback;
}
} // namespace

TopLevelSettings::TopLevelSettings(QSettings* settings)
    : m_settings(settings)
    , m_group(settings->group())
{
    while (!m_settings->group().isEmpty())
        m_settings->endGroup();
}

TopLevelSettings::~TopLevelSettings()
{
    if (!m_group.isEmpty())
        m_settings->beginGroup(m_group);
}

HttpServerSettings HttpServerSettings::read(QSettings* settings)
{
    HttpServerSettings s;
    s.host = settings->value(QStringLiteral("host")).toString();
    const QString portText = settings->value(QStringLiteral("port")).toString().trimmed();
    if (!portText.isEmpty())
        s.port = portText.toLongLong(&s.portValid);
    s.cleanupIntervalMs = positiveValue(settings, "cleanupInterval", DefaultCleanupIntervalMs);
    const QString key = settings->value(QStringLiteral("sslKeyFile")).toString();
    const QString cert = settings->value(QStringLiteral("sslCertFile")).toString();
    if (!key.isEmpty())
        s.sslKeyFile = resolvePath(settings, key);
    if (!cert.isEmpty())
        s.sslCertFile = resolvePath(settings, cert);

    TopLevelSettings topLevel(settings);
    s.maxThreads = positiveValue(settings, "maxThreads", DefaultMaxThreads);
    s.minThreads = std::min(positiveValue(settings, "minThreads", DefaultMinThreads), s.maxThreads);
    s.readTimeoutMs = positiveValue(settings, "readTimeout", DefaultReadTimeoutMs);
    s.maxRequestSize = positiveValue(settings, "maxRequestSize", DefaultMaxRequestSize);
    s.maxMultiPartSize = positiveValue(settings, "maxMultiPartSize", DefaultMaxMultiPartSize);
    return s;
}

QString HttpServerSettings::resolvePath(const QSettings* settings, const QString& path)
{
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    const QString base = QFileInfo(settings->fileName()).absolutePath();
    return QDir::cleanPath(base + QLatin1Char('/') + path);
}
