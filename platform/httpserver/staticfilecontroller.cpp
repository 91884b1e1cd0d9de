/*
 * Turns a request path into a file below the document root and answers with its content. The
 * constructor reads the settings once and fixes the root; service() then runs its checks in order:
 * the decoded path, existence, the canonical location, and the opened file itself. What passes is
 * answered from the cache, read whole and cached, or streamed, depending on size and age. Handler
 * threads share the cache, so its look-ups and inserts happen under m_cacheMutex, while file
 * reading stays outside that lock.
 */
#include "staticfilecontroller.h"

#include "httprequest.h"
#include "httpresponse.h"
#include "httpserversettings.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString IndexFile = QStringLiteral("index.html");
const QString DefaultPath = QStringLiteral("../html");

// A missing, non-numeric, negative or int-overflowing value gives `fallback`; "60 s" fails the
// conversion as a whole. Zero is accepted, since it has a meaning of its own for `cacheTime`.
int settingValue(const QSettings* settings, const char* key, int fallback)
{
    bool ok = false;
    const int value = settings->value(QLatin1String(key)).toString().trimmed().toInt(&ok);
    return ok && value >= 0 ? value : fallback;
}

// Whether `path` is `root` or lies below it.
bool isWithin(const QString& path, const QString& root)
{
    // The slash is part of the comparison, so that with root "/srv/html" the path "/srv/html2/a"
    // does not count as inside. A root of "/" already ends in one.
    return path == root
        || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}
} // namespace

StaticFileController::StaticFileController(QSettings* settings, QObject* parent)
    : HttpRequestHandler(parent)
    , m_encoding(settings->value(QStringLiteral("encoding"), QStringLiteral("UTF-8"))
                     .toString()
                     .toLatin1())
    , m_maxAgeMs(settingValue(settings, "maxAge", DefaultMaxAgeMs))
    , m_maxCachedFileSize(settingValue(settings, "maxCachedFileSize", DefaultMaxCachedFileSize))
    , m_cacheTimeMs(settingValue(settings, "cacheTime", DefaultCacheTimeMs))
{
    QString path = settings->value(QStringLiteral("path")).toString();
    if (path.isEmpty())
        path = DefaultPath;
    m_root = HttpServerSettings::resolvePath(settings, path);
    // service() compares canonical file paths with m_root, so a root reached through a symbolic
    // link has to be resolved too, or its files would seem to lie outside. The result is empty
    // while the directory does not exist; the unresolved path is kept then.
    const QString canonical = QFileInfo(m_root).canonicalFilePath();
    if (!canonical.isEmpty())
        m_root = canonical;
    // The cost of an entry is its data size in bytes, so this limit is in bytes as well.
    m_cache.setMaxCost(settingValue(settings, "cacheSize", DefaultCacheSize));
    m_clock.start();
    qDebug() << "StaticFileController: document root" << m_root;
}

void StaticFileController::refuse(HttpResponse& response, HttpStatus status)
{
    response.setStatus(status);
    response.setHeader("Content-Type", "text/plain");
    response.write(httpReasonPhrase(status), true);
}

void StaticFileController::service(HttpRequest& request, HttpResponse& response)
{
    const QByteArray decoded = request.getPath();
    // Checked after decoding, so "%2e%2e" is a ".." as well.
    const QList<QByteArray> segments = decoded.split('/');
    // Whole segments are compared, so "/a..b" passes. The leading slash is required because the
    // path is appended directly to m_root: "x" would name a sibling such as "/srv/htmlx".
    if (decoded.contains('\0') || segments.contains("..") || !decoded.startsWith('/')) {
        qDebug() << "StaticFileController: refused path" << request.getRawPath();
        refuse(response, HttpStatus::Forbidden);
        return;
    }
    QString fileName = m_root + QString::fromUtf8(decoded);
    QFileInfo info(fileName);
    // A directory without an index file fails the existence check next and gives 404, not a
    // listing.
    if (info.isDir())
        info.setFile(fileName + QLatin1Char('/') + IndexFile);
    if (!info.exists()) {
        refuse(response, HttpStatus::NotFound);
        return;
    }
    // Symbolic links are followed, so the file itself must lie in the root.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !isWithin(canonical, m_root)) {
        qDebug() << "StaticFileController: refused path outside the root" << request.getRawPath();
        refuse(response, HttpStatus::Forbidden);
        return;
    }

    const QByteArray type = contentType(canonical);
    // The setting is in milliseconds, the header in seconds: 60000 becomes 60, and anything below
    // 1000 becomes 0.
    const QByteArray cacheControl = "max-age=" + QByteArray::number(m_maxAgeMs / 1000);
    {
        // `cached` belongs to the cache, and an insert by another thread may delete it, so the
        // lock is held until the answer has been written.
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        if (CachedFile* cached = m_cache.object(canonical)) {
            // A hit does not look at the file again: a changed file is served in its old form
            // until the entry reaches m_cacheTimeMs.
            if (m_cacheTimeMs == 0 || m_clock.elapsed() - cached->storedMs < m_cacheTimeMs) {
                response.setHeader("Content-Type", cached->contentType);
                response.setHeader("Cache-Control", cacheControl);
                response.write(cached->data, true);
                return;
            }
            m_cache.remove(canonical);
        }
    }

    // Opened without blocking and checked on the open file: a FIFO or a
    // device never makes a handler thread wait, and a file swapped after the
    // checks above is still checked.
    const int fd
        = ::open(QFile::encodeName(canonical).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        refuse(response, HttpStatus::Forbidden);
        return;
    }
    auto file = std::make_unique<QFile>();
    // Once this succeeds the QFile closes the descriptor; on failure it is still ours to close.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        refuse(response, HttpStatus::Forbidden);
        return;
    }
    response.setHeader("Content-Type", type);
    response.setHeader("Cache-Control", cacheControl);
    const qint64 size = status.st_size;
    if (size <= m_maxCachedFileSize) {
        auto* entry = new CachedFile { file->readAll(), type, m_clock.elapsed() };
        // Written before the insert, because QCache takes ownership and deletes an entry at once
        // when its cost exceeds the maximum. `entry` must not be used after insert().
        response.write(entry->data, true);
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        m_cache.insert(canonical, entry, entry->data.size());
        return;
    }
    response.stream(std::move(file), size, PieceBytes);
}

// Judges by the text after the last dot, in lower case: "app.min.JS" counts as "js". service()
// passes the canonical name, so a symbolic link gets the type of its target.
QByteArray StaticFileController::contentType(const QString& fileName) const
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    const QByteArray charset = "; charset=" + m_encoding;
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return "text/html" + charset;
    if (suffix == QLatin1String("css"))
        return "text/css" + charset;
    if (suffix == QLatin1String("js"))
        return "text/javascript" + charset;
    if (suffix == QLatin1String("txt"))
        return "text/plain" + charset;
    if (suffix == QLatin1String("json"))
        return "application/json";
    if (suffix == QLatin1String("svg"))
        return "image/svg+xml";
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("gif"))
        return "image/gif";
    if (suffix == QLatin1String("ico"))
        return "image/x-icon";
    if (suffix == QLatin1String("woff2"))
        return "font/woff2";
    if (suffix == QLatin1String("ttf"))
        return "font/ttf";
    return "application/octet-stream";
}
