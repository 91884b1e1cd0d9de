#pragma once

#include "httprequesthandler.h"
#include "httpstatus.h"

#include <QByteArray>
#include <QCache>
#include <QElapsedTimer>
#include <QString>

#include <mutex>

class QSettings;

// Serves files below the document root `path` (relative to the settings
// file's directory unless absolute). The decoded path never leaves the root:
// a ".." segment, or a file whose canonical path (symbolic links followed)
// lies outside it, is refused with 403, as is anything but a regular file; a
// missing file is 404 and a directory serves its "index.html". Small files
// are kept in a cache shared by the handler threads, guarded by its own lock;
// larger ones are streamed from the file.
// Keys (read once, from the settings' open group): `path`, `encoding`
// (character set of text files), `maxAge` (ms, for Cache-Control),
// `maxCachedFileSize`, `cacheSize` (bytes) and `cacheTime` (ms, 0: no expiry).
class StaticFileController : public HttpRequestHandler
{
    Q_OBJECT
public:
    static constexpr int DefaultMaxAgeMs = 60000;
    static constexpr int DefaultMaxCachedFileSize = 65536;
    static constexpr int DefaultCacheSize = 1000000;
    static constexpr int DefaultCacheTimeMs = 60000;
    // A file too large for the cache is sent in pieces of this size, each
    // read once the connection has taken the one before: per connection one
    // piece is held, whatever the file's size and however slowly the client
    // reads.
    static constexpr qint64 PieceBytes = 64 * 1024;

    StaticFileController(QSettings* settings, QObject* parent = nullptr);

    void service(HttpRequest& request, HttpResponse& response) override;
    QString documentRoot() const { return m_root; }

private:
    struct CachedFile
    {
        QByteArray data;
        QByteArray contentType;
        qint64 storedMs = 0;
    };

    QByteArray contentType(const QString& fileName) const;
    static void refuse(HttpResponse& response, HttpStatus status);

    QString m_root; // canonical once it exists
    QByteArray m_encoding;
    int m_maxAgeMs;
    int m_maxCachedFileSize;
    int m_cacheTimeMs;
    QElapsedTimer m_clock;
    std::mutex m_cacheMutex;
    QCache<QString, CachedFile> m_cache; // under m_cacheMutex
};
