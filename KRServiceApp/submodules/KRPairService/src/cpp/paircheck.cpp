#include "paircheck.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <archive.h>
#include <archive_entry.h>

#include <functional>
#include <memory>
#include <sys/stat.h>

namespace PairCheck {

namespace {

// Directory names of the installation that no received application may take.
const char* const ReservedNames[] = { "KRLauncher", "kr_dashboard_gui", "KRServiceApp" };

constexpr int ReadBlockBytes = 64 * 1024;

struct Entry
{
    QStringList parts; // the cleaned path, component by component
    mode_t type = 0;
    QString linkTarget; // symbolic links
    QString hardLink; // hard links
};

// The non-empty components of a path ("a//b/" -> a, b).
QStringList components(const QString& path)
{
    QStringList parts = path.split(QLatin1Char('/'));
    parts.removeAll(QString());
    return parts;
}

bool fail(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

// The components of a relative entry name ("App/./a//b/" -> App, a, b);
// false for an absolute name or one with "..".
bool splitName(const QString& name, QStringList* parts)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return false;
    parts->clear();
    for (const QString& part : components(name)) {
        if (part == QLatin1String(".."))
            return false;
        if (part != QLatin1String("."))
            parts->append(part);
    }
    return !parts->isEmpty();
}

QString joined(const QStringList& parts)
{
    return parts.join(QLatin1Char('/'));
}

// Whether a leading part of `parts` is a symbolic link of the archive: any
// proper prefix, and with `whole` the full path too.
bool underLink(const QStringList& parts, const QSet<QString>& links, bool whole)
{
    const int last = whole ? parts.size() : parts.size() - 1;
    QString prefix;
    for (int i = 0; i < last; ++i) {
        if (i > 0)
            prefix += QLatin1Char('/');
        prefix += parts.at(i);
        if (links.contains(prefix))
            return true;
    }
    return false;
}

// Resolves a relative symbolic-link target from the link's directory, one
// component at a time, never leaving the top directory and never passing
// through another link of the archive (whose target could move the rest).
bool linkTargetStaysInside(const Entry& link, const QSet<QString>& links, QString* reason)
{
    const QString name = joined(link.parts);
    if (link.linkTarget.isEmpty() || link.linkTarget.startsWith(QLatin1Char('/')))
        return fail(
            reason,
            QStringLiteral("symbolic link \"%1\" to an absolute or empty target").arg(name));
    QStringList at = link.parts.mid(0, link.parts.size() - 1);
    const QStringList target = components(link.linkTarget);
    for (int i = 0; i < target.size(); ++i) {
        const QString& part = target.at(i);
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (at.size() <= 1)
                return fail(reason,
                            QStringLiteral("symbolic link \"%1\" points outside").arg(name));
            at.removeLast();
            continue;
        }
        at.append(part);
        if (i + 1 < target.size() && links.contains(joined(at)))
            return fail(reason,
                        QStringLiteral("symbolic link \"%1\" passes through a link").arg(name));
    }
    return true;
}

// False with the reason when the archive is refused; `damaged` is set when
// it could not be read at all rather than for one of its entries.
bool checkEntries(archive* reader, const QString& topName, QString* reason, bool* damaged)
{
    QVector<Entry> entries;
    archive_entry* header = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader, &header)) == ARCHIVE_OK) {
        const char* rawName = archive_entry_pathname(header);
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        Entry entry;
        if (!splitName(name, &entry.parts))
            return fail(reason,
                        QStringLiteral("entry \"%1\" is absolute, empty or has \"..\"").arg(name));
        if (entry.parts.first() != topName)
            return fail(reason,
                        QStringLiteral("entry \"%1\" lies outside \"%2/\"").arg(name, topName));
        entry.type = archive_entry_filetype(header);
        if (const char* hard = archive_entry_hardlink(header)) {
            QStringList target;
            if (!splitName(QString::fromUtf8(hard), &target) || target.first() != topName)
                return fail(reason, QStringLiteral("hard link \"%1\" points outside").arg(name));
            entry.hardLink = joined(target);
        } else if (entry.type == AE_IFLNK) {
            const char* target = archive_entry_symlink(header);
            entry.linkTarget = target ? QString::fromUtf8(target) : QString();
        } else if (entry.type != AE_IFREG && entry.type != AE_IFDIR) {
            return fail(reason,
                        QStringLiteral("entry \"%1\" is no file, directory or link").arg(name));
        }
        if (entry.parts.size() == 1 && entry.type != AE_IFDIR)
            return fail(reason, QStringLiteral("top entry \"%1\" is no directory").arg(name));
        entries.append(entry);
        // The data must be all there: a cut archive is refused whole.
        if (archive_read_data_skip(reader) != ARCHIVE_OK) {
            *damaged = true;
            return fail(reason,
                        QStringLiteral("damaged archive at \"%1\": %2")
                            .arg(name, QString::fromUtf8(archive_error_string(reader))));
        }
    }
    if (status != ARCHIVE_EOF || entries.isEmpty()) {
        *damaged = true;
        if (entries.isEmpty() && status == ARCHIVE_EOF)
            return fail(reason, QStringLiteral("empty archive"));
        return fail(reason,
                    QStringLiteral("damaged archive: %1")
                        .arg(QString::fromUtf8(archive_error_string(reader))));
    }

    // One pass to name the links, one to check every entry against that set:
    // each entry looks up its own prefixes, so the check grows with the
    // entries and their depth, never with entries times links.
    QSet<QString> links;
    for (const Entry& entry : entries) {
        if (entry.type == AE_IFLNK && entry.hardLink.isEmpty())
            links.insert(joined(entry.parts));
    }
    for (const Entry& entry : entries) {
        const QString name = joined(entry.parts);
        if (underLink(entry.parts, links, false))
            return fail(reason,
                        QStringLiteral("entry \"%1\" lies under a symbolic link").arg(name));
        if (!entry.hardLink.isEmpty()
            && underLink(entry.hardLink.split(QLatin1Char('/')), links, true))
            return fail(reason,
                        QStringLiteral("hard link \"%1\" goes through a symbolic link").arg(name));
        if (entry.type == AE_IFLNK && entry.hardLink.isEmpty()
            && !linkTargetStaysInside(entry, links, reason))
            return false;
    }
    return true;
}

// Checks an opened archive; `entryRefused` (when given) tells a refused entry
// from an unreadable archive.
bool checkOpened(archive* reader, const QString& topName, QString* reason, bool* entryRefused)
{
    bool damaged = false;
    const bool allowed = checkEntries(reader, topName, reason, &damaged);
    if (entryRefused)
        *entryRefused = !allowed && !damaged;
    return allowed;
}

using Reader = std::unique_ptr<archive, int (*)(archive*)>;

Reader newReader()
{
    Reader reader(archive_read_new(), archive_read_free);
    if (reader) {
        archive_read_support_format_tar(reader.get());
        archive_read_support_format_gnutar(reader.get());
    }
    return reader;
}

} // namespace

bool fileNameAllowed(const QString& fileName, const QString& ownDirectoryName, QString* reason)
{
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return fail(reason, QStringLiteral("fileName \"%1\" names no directory").arg(fileName));
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QChar(0)))
        return fail(reason,
                    QStringLiteral("fileName \"%1\" is not one path component").arg(fileName));
    if (fileName.startsWith(QLatin1Char('.')))
        return fail(reason, QStringLiteral("fileName \"%1\" is hidden").arg(fileName));
    for (const char* reserved : ReservedNames) {
        if (fileName == QLatin1String(reserved))
            return fail(reason,
                        QStringLiteral("fileName \"%1\" is the system's own").arg(fileName));
    }
    if (!ownDirectoryName.isEmpty() && fileName == ownDirectoryName)
        return fail(
            reason,
            QStringLiteral("fileName \"%1\" is the service application's own").arg(fileName));
    return true;
}

bool checksumMatches(const QString& checksum, const QByteArray& archive)
{
    return checksumMatchesDigest(
        checksum, QCryptographicHash::hash(archive, QCryptographicHash::Md5).toHex());
}

bool checksumMatchesDigest(const QString& checksum, const QByteArray& digestHex)
{
    static const QRegularExpression form(QStringLiteral("^([0-9A-Fa-f]{32})(?:[ \\t]+.*)?$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = form.match(checksum);
    return match.hasMatch() && match.captured(1).toLatin1().toLower() == digestHex.toLower();
}

bool archiveEntriesAllowed(const QByteArray& archive, const QString& topName, QString* reason,
                           bool* entryRefused)
{
    if (entryRefused)
        *entryRefused = false;
    Reader reader = newReader();
    if (!reader)
        return fail(reason, QStringLiteral("no archive reader"));
    if (archive_read_open_memory(reader.get(), archive.constData(), size_t(archive.size()))
        != ARCHIVE_OK)
        return fail(reason,
                    QStringLiteral("damaged archive: %1")
                        .arg(QString::fromUtf8(archive_error_string(reader.get()))));
    return checkOpened(reader.get(), topName, reason, entryRefused);
}

bool archiveFileEntriesAllowed(const QString& path, const QString& topName, QString* reason,
                               bool* entryRefused)
{
    if (entryRefused)
        *entryRefused = false;
    Reader reader = newReader();
    if (!reader)
        return fail(reason, QStringLiteral("no archive reader"));
    if (archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(),
                                   ReadBlockBytes)
        != ARCHIVE_OK)
        return fail(reason,
                    QStringLiteral("cannot read %1: %2")
                        .arg(path, QString::fromUtf8(archive_error_string(reader.get()))));
    return checkOpened(reader.get(), topName, reason, entryRefused);
}

} // namespace PairCheck
