#pragma once

#include <QString>

class QSettings;

// The kit's settings, read once from the shared QSettings in the thread that
// builds the listener (QSettings is not thread-safe, so handler threads only
// ever see this copy). The listener's keys come from the group open at that
// moment; the pool and request limits from the file's top level.
struct HttpServerSettings
{
    // Defaults where the file names no value.
    static constexpr int DefaultMaxThreads = 100;
    static constexpr int DefaultMinThreads = 1;
    static constexpr int DefaultCleanupIntervalMs = 1000;
    static constexpr int DefaultReadTimeoutMs = 10000;
    static constexpr int DefaultMaxRequestSize = 16000;
    static constexpr int DefaultMaxMultiPartSize = 1000000;
    static constexpr int MaxPort = 65535;

    // Group keys.
    QString host; // empty: every local address
    qint64 port = 0; // 0: the system picks; checked by the listener
    bool portValid = true; // false when `port` is not a whole number
    int cleanupIntervalMs = DefaultCleanupIntervalMs;
    QString sslKeyFile; // resolved against the settings file's directory
    QString sslCertFile;

    // Top-level keys.
    int maxThreads = DefaultMaxThreads;
    int minThreads = DefaultMinThreads;
    int readTimeoutMs = DefaultReadTimeoutMs;
    int maxRequestSize = DefaultMaxRequestSize;
    int maxMultiPartSize = DefaultMaxMultiPartSize;

    static HttpServerSettings read(QSettings* settings);

    // A path from the settings file: absolute as it stands, otherwise relative
    // to the directory of the file.
    static QString resolvePath(const QSettings* settings, const QString& path);
};

// Reads keys of the top level of `settings` while another group is open, and
// leaves that group open again.
class TopLevelSettings
{
public:
    explicit TopLevelSettings(QSettings* settings);
    ~TopLevelSettings();
    TopLevelSettings(const TopLevelSettings&) = delete;
    TopLevelSettings& operator=(const TopLevelSettings&) = delete;

private:
    QSettings* m_settings;
    QString m_group;
};
