#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QString>

// The MD5 digest of an application's directory tree, as INIT carries it and
// the base unit compares it.
//
// Every entry below the directory counts unless its name is empty, "." or
// "..", ends in "qmlc", begins with ".", is "keys.csv", is "thumbs.db" in any
// case, or it lies inside a hidden directory. The remaining paths are sorted
// by their UTF-16 code units and the contents of the regular files among
// them are hashed in that order; names, sizes and dates count only through
// that order. Anything that is not a regular file (a directory, a FIFO, a
// device node) or cannot be read adds nothing.
// Static functions only; safe from any thread.
class Md5Checksum
{
public:
    Md5Checksum() = delete;

    // Sets `checksum` to the 16-byte digest of the tree at `path`.
    static void getChecksum(QByteArray& checksum, QString path);
    // Adds the tree below `root` to `hash`.
    static void addToHash(const QFileInfo& root, QCryptographicHash& hash);

private:
    static bool isLeftOut(const QString& name, const QString& path);
    static void addFile(const QString& path, QCryptographicHash& hash);
};
