/*
 * Streams an archive into a temporary file, hashing and counting it on the way. begin() drops any
 * earlier download and resets the state, append() takes each piece, and finish() or discard()
 * closes the file. The count advances even without an open file, so the caller can still consume
 * the message to its end.
 */
#include "pairdownload.h"

#include "pairfiles.h"

#include <QFile>

#include <unistd.h>

namespace {
// Hidden, so no scan of the applications directory takes it for anything.
const QString FilePrefix = QStringLiteral(".pairdownload-");
} // namespace

PairDownload::~PairDownload()
{
    discard();
}

void PairDownload::begin(qint64 bytes, const QString& directory)
{
    discard();
    running = true;
    total = bytes;
    received = 0;
    failure.clear();
    noSpace = false;
    hash.reset();
    if (!directory.isEmpty())
        descriptor = PairFiles::createUnique(directory, FilePrefix, &path, &failure, &noSpace);
}

void PairDownload::append(const char* data, qint64 size)
{
    // With a total of 10 and 8 received, a piece of 5 is cut to 2.
    size = qMin(size, remaining());
    received += size;
    if (descriptor < 0)
        return;
    hash.addData(data, int(size));
    if (!PairFiles::writeAll(descriptor, data, size, &failure, &noSpace)) {
        // The rest is only counted; the file goes.
        closeFile();
        QFile::remove(path);
        path.clear();
    }
}

double PairDownload::progress() const
{
    return total > 0 ? double(received) / double(total) : 1.0;
}

QString PairDownload::finish()
{
    running = false;
    closeFile();
    QString written = path;
    path.clear();
    // Checked after closeFile(), because a failing close also sets the failure.
    if (failed() && !written.isEmpty()) {
        QFile::remove(written);
        written.clear();
    }
    return written;
}

void PairDownload::discard()
{
    // A failed download comes back empty, its file already removed.
    const QString written = finish();
    if (!written.isEmpty())
        QFile::remove(written);
}

QByteArray PairDownload::digestHex() const
{
    return hash.result().toHex();
}

void PairDownload::closeFile()
{
    if (descriptor < 0)
        return;
    if (::close(descriptor) != 0 && failure.isEmpty())
        failure = QStringLiteral("cannot close %1").arg(path);
    descriptor = -1;
}
