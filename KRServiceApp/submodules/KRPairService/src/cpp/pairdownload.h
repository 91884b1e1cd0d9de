#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

// The archive of one "app" message as it arrives: written to a new hidden
// file in the applications directory and hashed (MD5) as it is written, so
// the archive is never held in memory, or, for an archive that is not to be
// installed, only counted. Main thread, owned by the pairing client.
class PairDownload
{
public:
    PairDownload() = default;
    ~PairDownload();
    PairDownload(const PairDownload&) = delete;
    PairDownload& operator=(const PairDownload&) = delete;

    // Starts taking `bytes` bytes. With a `directory` they are written to a
    // new file there; without one they are only counted. A file that cannot
    // be made still lets the bytes be counted: failed() tells.
    void begin(qint64 bytes, const QString& directory);
    // Takes the next bytes, at most remaining() of them.
    void append(const char* data, qint64 size);

    bool active() const { return running; }
    qint64 remaining() const { return total - received; }
    // The share received so far, 0 to 1 (1 for an empty archive).
    double progress() const;

    // Ends the download: the file is closed and handed to the caller, who
    // renames or removes it. Empty when nothing was written or it failed.
    QString finish();
    // Ends the download and removes what was written.
    void discard();

    // Set once writing failed; the bytes were still taken.
    bool failed() const { return !failure.isEmpty(); }
    QString failureText() const { return failure; }
    bool failedForSpace() const { return noSpace; }
    // The MD5 digest of the bytes written, in lower-case hexadecimal.
    QByteArray digestHex() const;

private:
    void closeFile();

    bool running = false;
    qint64 total = 0;
    qint64 received = 0;
    int descriptor = -1;
    QString path;
    QString failure;
    bool noSpace = false;
    QCryptographicHash hash { QCryptographicHash::Md5 };
};
