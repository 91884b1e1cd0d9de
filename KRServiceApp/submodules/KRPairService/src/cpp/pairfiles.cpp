/*
 * Creates, fills and swaps in files through POSIX calls. write() chains the other functions:
 * createUnique() makes a temporary file in the target's directory, writeAll() fills it, and after
 * the flush and close replace() renames it over the target. Failures pass through the local
 * failed(), which turns errno into text and the no-space flag.
 */
#include "pairfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PairFiles {

namespace {

constexpr mode_t WrittenFileMode = 0644;

bool failed(QString* error, const QString& what, bool* noSpace = nullptr)
{
    // Copied first, since building the text below may change errno.
    const int code = errno;
    if (noSpace)
        *noSpace = code == ENOSPC;
    if (error)
        *error = QStringLiteral("%1: %2").arg(what, QString::fromUtf8(std::strerror(code)));
    // The constant false lets callers report and return in one expression.
    return false;
}

} // namespace

int createUnique(const QString& directory, const QString& prefix, QString* path, QString* error,
                 bool* noSpace)
{
    // mkostemp overwrites the six X in this buffer, so the final name is known only after the
    // call.
    QByteArray name = QFile::encodeName(directory + QLatin1Char('/') + prefix) + "XXXXXX";
    // O_CREAT | O_EXCL underneath: an existing name, a link included, is
    // never opened.
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        failed(error, QStringLiteral("cannot create a file in %1").arg(directory), noSpace);
        return -1;
    }
    *path = QFile::decodeName(name);
    return descriptor;
}

bool writeAll(int descriptor, const char* data, qint64 size, QString* error, bool* noSpace)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return failed(error, QStringLiteral("cannot write"), noSpace);
        }
        // write() may take less than asked: if 60 of 100 bytes go out, the next round starts at
        // byte 60 with 40 left.
        data += written;
        size -= written;
    }
    return true;
}

bool replace(const QString& fresh, const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    // lstat looks at a link itself, so a link to a regular file is unlinked too. A regular file
    // stays until the rename, which replaces it in one step.
    if (::lstat(native.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        const bool removed = S_ISDIR(info.st_mode) ? QDir(path).removeRecursively()
                                                   : ::unlink(native.constData()) == 0;
        if (!removed)
            return failed(error, QStringLiteral("cannot remove what stands at %1").arg(path));
    }
    if (::rename(QFile::encodeName(fresh).constData(), native.constData()) != 0)
        return failed(error, QStringLiteral("cannot rename %1 to %2").arg(fresh, path));
    return true;
}

bool write(const QString& path, const QByteArray& content, QString* error, bool* noSpace)
{
    const QFileInfo target(path);
    QString fresh;
    const int descriptor = createUnique(target.absolutePath(),
                                        QLatin1Char('.') + target.fileName() + QLatin1Char('.'),
                                        &fresh, error, noSpace);
    if (descriptor < 0)
        return false;
    // Readable like any file the installation holds; mkostemp made it 0600.
    bool ok = ::fchmod(descriptor, WrittenFileMode) == 0
        || failed(error, QStringLiteral("cannot set the mode of %1").arg(fresh));
    ok = ok && writeAll(descriptor, content.constData(), content.size(), error, noSpace);
    // On the disk before the name points at it: the unit restarts next.
    if (ok && ::fsync(descriptor) != 0)
        ok = failed(error, QStringLiteral("cannot flush %1").arg(fresh), noSpace);
    // Closed even after an earlier failure, so the descriptor never leaks; the first error's text
    // is kept.
    if (::close(descriptor) != 0 && ok)
        ok = failed(error, QStringLiteral("cannot close %1").arg(fresh), noSpace);
    ok = ok && replace(fresh, path, error);
    // After a failed replace() the temporary name may still exist, so it is removed here too.
    if (!ok)
        ::unlink(QFile::encodeName(fresh).constData());
    return ok;
}

} // namespace PairFiles
