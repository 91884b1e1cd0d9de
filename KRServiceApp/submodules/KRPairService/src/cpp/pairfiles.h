#pragma once

#include <QByteArray>
#include <QString>

// Files the pairing client writes into the installation ("<name>.tar", the
// upgrade trigger), written so that nothing planted at their names can
// redirect them: a new file is made beside the name (never through a link)
// and renamed over it, and whatever non-regular file stands at the name is
// removed, never followed. Any thread; errno-level failures come back as
// words and, for a full file system, as `noSpace`.
namespace PairFiles {

// Creates a new empty file "<directory>/<prefix>XXXXXX" (mode 0600) that no
// link can stand in for; its descriptor (close-on-exec), or -1 with the
// reason. `path` receives the file's name.
int createUnique(const QString& directory, const QString& prefix, QString* path, QString* error,
                 bool* noSpace = nullptr);

// Writes all of `data` to the descriptor; false with the reason.
bool writeAll(int descriptor, const char* data, qint64 size, QString* error,
              bool* noSpace = nullptr);

// Puts `fresh` (a file in the same directory as `path`) in the place of
// `path`. A symbolic link, directory or any other non-regular file at
// `path` is removed first (a directory with its contents, its links removed
// as links); the rename then replaces even a link planted meanwhile.
bool replace(const QString& fresh, const QString& path, QString* error);

// Writes `content` to a new file beside `path`, flushed to the disk, and
// puts it in the place of `path`. Nothing is left behind on failure.
bool write(const QString& path, const QByteArray& content, QString* error, bool* noSpace = nullptr);

} // namespace PairFiles
