#pragma once

#include <QByteArray>
#include <QString>

// Checks of what the pairing server sends, made on the received bytes before
// anything on disk changes. Pure functions; any thread.
namespace PairCheck {

// The received directory name: one path component, not "", "." or "..",
// not hidden, and not one of the system's own programs or data, so an
// installation can never replace the launcher, the dashboard or this program.
// `ownDirectoryName` is the service application's own directory.
bool fileNameAllowed(const QString& fileName, const QString& ownDirectoryName, QString* reason);

// The checksum matches when it is the MD5 digest of `archive` in hexadecimal
// (either case), alone or followed by blanks and a name as md5sum prints it.
bool checksumMatches(const QString& checksum, const QByteArray& archive);
// The same against the archive's MD5 digest in hexadecimal, computed as the
// archive was streamed.
bool checksumMatchesDigest(const QString& checksum, const QByteArray& digestHex);

// Every entry of the tar archive (GNU, ustar or pax) lies under `topName`/
// after cleaning and is a regular file, a directory or a symbolic link whose
// relative target stays inside; no absolute or ".." names, nothing under a
// symbolic link entry, no hard link out, no device, FIFO or socket. False,
// with the reason, otherwise (also for a damaged or empty archive);
// `entryRefused`, when given, tells the two apart: true when an entry was
// refused (the reason names it), false when the archive could not be read.
// Linear in the number of entries and their depth.
bool archiveEntriesAllowed(const QByteArray& archive, const QString& topName, QString* reason,
                           bool* entryRefused = nullptr);
// The same check on an archive file, read as it is streamed.
bool archiveFileEntriesAllowed(const QString& path, const QString& topName, QString* reason,
                               bool* entryRefused = nullptr);

} // namespace PairCheck
