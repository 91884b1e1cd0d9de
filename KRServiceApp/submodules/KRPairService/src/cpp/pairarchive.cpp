#include "pairarchive.h"

#include "paircheck.h"
#include "pairfailure.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ReadBlockBytes = 64 * 1024;
// The modes are restored as archived (not through the umask), less what the
// mask takes away below.
constexpr int ExtractFlags = ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME
    | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;
// An installed application runs as root: none of its files or folders may
// raise privileges or be changed by another user.
constexpr mode_t ForbiddenModeBits = S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH;

// Why a job failed: a PairFailure::Kind and the words for the log.
struct JobError
{
    int kind = PairFailure::UnpackFailed;
    QString text;

    bool set(int failure, const QString& why)
    {
        kind = failure;
        text = why;
        return false;
    }
};

// Runs one job off the main thread; its outcome is read once it has ended.
class ArchiveJob : public QThread
{
public:
    ArchiveJob(std::function<bool(JobError*)> work, bool* ok, int* failure, QString* error)
        : work(std::move(work))
        , ok(ok)
        , failure(failure)
        , error(error)
    {
    }

protected:
    void run() override
    {
        JobError outcome;
        *ok = work(&outcome);
        *failure = outcome.kind;
        *error = outcome.text;
    }

private:
    std::function<bool(JobError*)> work;
    bool* ok;
    int* failure;
    QString* error;
};

QString errorText(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown error");
}

// A failure of libarchive: no space left is told apart from the rest.
bool archiveFailed(archive* a, int otherwise, JobError* error)
{
    return error->set(archive_errno(a) == ENOSPC ? int(PairFailure::NoSpace) : otherwise,
                      errorText(a));
}

bool exists(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Removes a file, a link (as a link) or a directory tree (whose links are
// removed, never followed).
bool removePath(const QString& path)
{
    struct stat info;
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &info) != 0)
        return errno == ENOENT;
    if (S_ISDIR(info.st_mode))
        return QDir(path).removeRecursively();
    return ::unlink(native.constData()) == 0;
}

bool renamePath(const QString& from, const QString& to, JobError* error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return error->set(PairFailure::UnpackFailed,
                      QStringLiteral("cannot rename %1 to %2: %3")
                          .arg(from, to, QString::fromUtf8(std::strerror(errno))));
}

// A name beside `target` that nothing uses: "<dir>/.<name>.<what>-<random>".
QString hiddenSibling(const QString& directory, const QString& name, const char* what)
{
    QString path;
    do {
        path = directory + QStringLiteral("/.") + name + QLatin1Char('.') + QLatin1String(what)
            + QLatin1Char('-') + QUuid::createUuid().toString().mid(1, 8);
    } while (exists(path));
    return path;
}

// Unpacks every entry of `tarPath` into `staging` ("App/x" -> "<staging>/App/x"),
// each mode masked. The entries have been checked; libarchive's own guards
// stay on behind it.
bool unpackInto(const QString& tarPath, const QString& staging, JobError* error)
{
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
    std::unique_ptr<archive, int (*)(archive*)> disk(archive_write_disk_new(), archive_write_free);
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    archive_write_disk_set_options(disk.get(), ExtractFlags);
    if (archive_read_open_filename(reader.get(), QFile::encodeName(tarPath).constData(),
                                   ReadBlockBytes)
        != ARCHIVE_OK)
        return archiveFailed(reader.get(), PairFailure::UnpackFailed, error);
    const QByteArray prefix = QFile::encodeName(staging) + '/';
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        archive_entry_set_pathname(entry, (prefix + archive_entry_pathname(entry)).constData());
        if (const char* hard = archive_entry_hardlink(entry))
            archive_entry_set_hardlink(entry, (prefix + hard).constData());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & ~ForbiddenModeBits);
        if (archive_write_header(disk.get(), entry) != ARCHIVE_OK)
            return archiveFailed(disk.get(), PairFailure::UnpackFailed, error);
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int read = ARCHIVE_OK;
        while ((read = archive_read_data_block(reader.get(), &block, &size, &offset))
               == ARCHIVE_OK) {
            if (archive_write_data_block(disk.get(), block, size, offset) != ARCHIVE_OK)
                return archiveFailed(disk.get(), PairFailure::UnpackFailed, error);
        }
        if (read != ARCHIVE_EOF)
            return archiveFailed(reader.get(), PairFailure::UnpackFailed, error);
        if (archive_write_finish_entry(disk.get()) != ARCHIVE_OK)
            return archiveFailed(disk.get(), PairFailure::UnpackFailed, error);
    }
    if (status != ARCHIVE_EOF)
        return archiveFailed(reader.get(), PairFailure::UnpackFailed, error);
    // Directory modes and times are set here, after their contents.
    if (archive_write_close(disk.get()) != ARCHIVE_OK)
        return archiveFailed(disk.get(), PairFailure::UnpackFailed, error);
    return true;
}

// Checks, unpacks into staging and swaps "<directory>/<name>" by rename. The
// previous directory (or link, moved as a link) is removed only once the new
// one is in its place.
bool extractJob(const QString& tarPath, const QString& givenDirectory, const QString& name,
                JobError* error)
{
    // libarchive refuses to write through any link on the way, so the
    // staging directory is named without one.
    const QString directory = QFileInfo(givenDirectory).canonicalFilePath();
    if (directory.isEmpty())
        return error->set(PairFailure::UnpackFailed,
                          QStringLiteral("no directory %1").arg(givenDirectory));
    const QString target = directory + QLatin1Char('/') + name;
    bool entryRefused = false;
    if (!PairCheck::archiveFileEntriesAllowed(tarPath, name, &error->text, &entryRefused)) {
        error->kind = entryRefused ? PairFailure::EntryRefused : PairFailure::UnpackFailed;
        return false;
    }
    const QString staging = hiddenSibling(directory, name, "staging");
    if (::mkdir(QFile::encodeName(staging).constData(), 0755) != 0)
        return error->set(errno == ENOSPC ? PairFailure::NoSpace : PairFailure::UnpackFailed,
                          QStringLiteral("cannot create %1: %2")
                              .arg(staging, QString::fromUtf8(std::strerror(errno))));
    const QString unpacked = staging + QLatin1Char('/') + name;
    if (!unpackInto(tarPath, staging, error) || !QFileInfo(unpacked).isDir()) {
        if (error->text.isEmpty())
            error->set(PairFailure::UnpackFailed,
                       QStringLiteral("the archive holds no directory %1").arg(name));
        removePath(staging);
        return false;
    }
    QString previous;
    if (exists(target)) {
        previous = hiddenSibling(directory, name, "previous");
        if (!renamePath(target, previous, error)) {
            removePath(staging);
            return false;
        }
    }
    if (!renamePath(unpacked, target, error)) {
        if (!previous.isEmpty())
            renamePath(previous, target, error);
        removePath(staging);
        return false;
    }
    removePath(staging);
    if (!previous.isEmpty() && !removePath(previous))
        qWarning().noquote() << "pairarchive: could not remove all of the previous" << previous;
    return true;
}

// Packs "<directory>/<name>" into `tarPath` with entries "name/...", links as
// links, in the pax form (ustar where a name fits).
bool createJob(const QString& directory, const QString& name, const QString& tarPath, QString* md5,
               JobError* error)
{
    std::unique_ptr<archive, int (*)(archive*)> disk(archive_read_disk_new(), archive_read_free);
    std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
    archive_read_disk_set_symlink_physical(disk.get());
    archive_read_disk_set_standard_lookup(disk.get());
    archive_write_set_format_pax_restricted(writer.get());
    const QByteArray root = QFile::encodeName(directory + QLatin1Char('/') + name);
    const int stripBytes = QFile::encodeName(directory).size() + 1;
    bool ok = archive_write_open_filename(writer.get(), QFile::encodeName(tarPath).constData())
            == ARCHIVE_OK
        && archive_read_disk_open(disk.get(), root.constData()) == ARCHIVE_OK;
    if (!ok)
        archiveFailed(archive_errno(writer.get()) ? writer.get() : disk.get(),
                      PairFailure::InstallFailed, error);
    while (ok) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                       archive_entry_free);
        const int status = archive_read_next_header2(disk.get(), entry.get());
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK) {
            ok = archiveFailed(disk.get(), PairFailure::InstallFailed, error);
            break;
        }
        archive_read_disk_descend(disk.get());
        const QByteArray source = archive_entry_sourcepath(entry.get());
        archive_entry_set_pathname(entry.get(), source.mid(stripBytes).constData());
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
            ok = archiveFailed(writer.get(), PairFailure::InstallFailed, error);
            break;
        }
        if (archive_entry_filetype(entry.get()) == AE_IFREG
            && archive_entry_size(entry.get()) > 0) {
            QFile file(QFile::decodeName(source));
            if (!file.open(QIODevice::ReadOnly)) {
                ok = error->set(PairFailure::InstallFailed,
                                QStringLiteral("cannot read %1").arg(file.fileName()));
                break;
            }
            QByteArray block;
            while (ok && !(block = file.read(ReadBlockBytes)).isEmpty()) {
                if (archive_write_data(writer.get(), block.constData(), size_t(block.size())) < 0)
                    ok = archiveFailed(writer.get(), PairFailure::InstallFailed, error);
            }
        }
    }
    archive_read_close(disk.get());
    if (archive_write_close(writer.get()) != ARCHIVE_OK && ok)
        ok = archiveFailed(writer.get(), PairFailure::InstallFailed, error);
    if (!ok) {
        QFile::remove(tarPath);
        return false;
    }
    QFile packed(tarPath);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!packed.open(QIODevice::ReadOnly) || !hash.addData(&packed)) {
        QFile::remove(tarPath);
        return error->set(PairFailure::InstallFailed,
                          QStringLiteral("cannot read %1 back").arg(tarPath));
    }
    *md5 = QString::fromLatin1(hash.result().toHex());
    return true;
}

} // namespace

PairArchive::PairArchive(QObject* parent)
    : QObject(parent)
{
}

PairArchive::~PairArchive()
{
    // A job in flight is waited for: its files must not be half written
    // when the program ends.
    if (worker) {
        worker->wait();
        delete worker;
    }
}

bool PairArchive::startJob(ProcessType type, const QString& path)
{
    if (type == CREATE) {
        qDebug().noquote() << "pairarchive: Start creating tar";
        qDebug() << "pairarchive: path:" << path;
    } else {
        qDebug().noquote() << "pairarchive: Start extracting tar";
        qDebug() << "pairarchive: tarPath:" << path;
    }
    currentProcess = type;
    const QFileInfo info(path);
    tarAppDirectory = info.absoluteDir();
    if (path.isEmpty() || !tarAppDirectory.exists()) {
        qWarning().noquote() << "pairarchive: Could not find the directory one up from this app!";
        fail(PairFailure::UnpackFailed, QStringLiteral("no directory above %1").arg(path));
        return false;
    }
    tarAppDirPath = tarAppDirectory.absolutePath();
    tarAppName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    tarFilePath = path;
    md5Hash.clear();
    return true;
}

bool PairArchive::createTar(QString path)
{
    if (currentProcess != NONE) {
        qDebug().noquote() << "pairarchive: Unable to create tar. Another process is running.";
        return false;
    }
    if (!startJob(CREATE, path))
        return true;
    tarFilePath = path + QStringLiteral(".tar");
    const QString directory = tarAppDirPath;
    const QString name = tarAppName;
    const QString tarPath = tarFilePath;
    QString* md5 = &md5Hash;
    worker = new ArchiveJob(
        [directory, name, tarPath, md5](JobError* error) {
            return createJob(directory, name, tarPath, md5, error);
        },
        &workerOk, &workerFailure, &workerError);
    connect(worker, &QThread::finished, this, &PairArchive::jobDone);
    worker->start();
    qDebug().noquote() << "pairarchive: tarStarted()";
    return true;
}

bool PairArchive::extractTar(QString path)
{
    if (currentProcess != NONE) {
        qDebug().noquote() << "pairarchive: Unable to extract tar. Another process is running.";
        return false;
    }
    if (!startJob(EXTRACT, path))
        return true;
    if (!tarAppName.endsWith(QLatin1String(".tar")) || tarAppName.size() <= 4) {
        QFile::remove(tarFilePath);
        fail(PairFailure::UnpackFailed, QStringLiteral("%1 is no \".tar\" file").arg(path));
        return true;
    }
    const QString directory = tarAppDirPath;
    const QString name = tarAppName.left(tarAppName.size() - 4);
    const QString tarPath = tarFilePath;
    worker = new ArchiveJob(
        [directory, name, tarPath](JobError* error) {
            const bool ok = extractJob(tarPath, directory, name, error);
            if (!QFile::remove(tarPath) && exists(tarPath))
                qWarning().noquote() << "pairarchive: could not delete" << tarPath;
            return ok;
        },
        &workerOk, &workerFailure, &workerError);
    connect(worker, &QThread::finished, this, &PairArchive::jobDone);
    worker->start();
    qDebug().noquote() << "pairarchive: tarStarted()";
    return true;
}

void PairArchive::jobDone()
{
    worker->wait();
    delete worker;
    worker = nullptr;
    const ProcessType done = currentProcess;
    if (!workerOk) {
        fail(workerFailure, workerError);
        workerError.clear();
        return;
    }
    currentProcess = NONE;
    // The same milestones as when tar and md5sum ran as children.
    qDebug().noquote() << "pairarchive: tarFinished(int)";
    if (done == CREATE) {
        qDebug().noquote() << "pairarchive: create Md5";
        md5Hash = md5Hash + QStringLiteral("  ") + tarFilePath;
        qDebug() << "pairarchive: md5ReadyReadStandardOutput():" << md5Hash;
    }
    qDebug().noquote() << "pairarchive: md5Finished(int)";
    if (done == CREATE)
        emit createdTarReady(md5Hash, tarAppName, tarFilePath);
    else
        emit extractedTarReady();
}

void PairArchive::fail(int failure, const QString& reason)
{
    qWarning().noquote() << "pairarchive:" << (currentProcess == CREATE ? "packing" : "unpacking")
                         << "failed:" << reason;
    currentProcess = NONE;
    emit jobFailed(failure, reason);
}
