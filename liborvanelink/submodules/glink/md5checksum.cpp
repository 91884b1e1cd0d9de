#include "md5checksum.h"

#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Files are hashed a piece at a time, so a large file never sits in memory.
constexpr qint64 ReadPieceBytes = 64 * 1024;
} // namespace

void Md5Checksum::getChecksum(QByteArray& checksum, QString path)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    addToHash(QFileInfo(path), hash);
    checksum = hash.result();
}

void Md5Checksum::addToHash(const QFileInfo& root, QCryptographicHash& hash)
{
    QStringList paths;
    QDirIterator entries(root.absoluteFilePath(),
                         QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        if (!isLeftOut(entries.fileName(), path))
            paths.append(path);
    }
    // QString's operator< compares UTF-16 code units, case-sensitively.
    std::sort(paths.begin(), paths.end());
    for (const QString& path : qAsConst(paths))
        addFile(path, hash);
}

bool Md5Checksum::isLeftOut(const QString& name, const QString& path)
{
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.endsWith(QLatin1String("qmlc")) || name.startsWith(QLatin1Char('.'))
        || name == QLatin1String("keys.csv") || name.toLower() == QLatin1String("thumbs.db")
        || path.contains(QLatin1String("/."));
}

// Opens without blocking and hashes only what fstat calls a regular file: a
// FIFO or a device node placed in an application directory must neither
// block the caller nor feed the digest.
void Md5Checksum::addFile(const QString& path, QCryptographicHash& hash)
{
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    while (true) {
        const QByteArray piece = file.read(ReadPieceBytes);
        if (piece.isEmpty())
            break;
        hash.addData(piece);
    }
}
