#include "testenv.h"

#include <climits>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <cstdio>
#include <cstdlib>

namespace TestEnv {

namespace {
QString required(const char* name)
{
    const QString value = QProcessEnvironment::systemEnvironment().value(QString::fromLatin1(name));
    if (value.isEmpty()) {
        std::fprintf(stderr,
                     "test environment: %s is not set; run tests through CTest "
                     "(tests/harness/run-isolated)\n",
                     name);
        std::abort();
    }
    return value;
}
} // namespace

QString sourceDir()
{
    return required("ORVANE_SOURCE_DIR");
}
QString binaryDir()
{
    return required("ORVANE_BINARY_DIR");
}
QString deviceRoot()
{
    return required("ORVANE_DEVICE_ROOT");
}

bool copyTree(const QString& from, const QString& to)
{
    QDir source(from);
    if (!source.exists())
        return false;
    if (!QDir().mkpath(to))
        return false;
    const auto entries = source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                              | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isSymLink()) {
            if (!QFile::link(entry.symLinkTarget(), target))
                return false;
        } else if (entry.isDir()) {
            if (!copyTree(entry.filePath(), target))
                return false;
        } else {
            QFile::remove(target);
            if (!QFile::copy(entry.filePath(), target))
                return false;
            QFile::setPermissions(target, entry.permissions() | QFileDevice::WriteOwner);
        }
    }
    return true;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString fixtureApplicationsDir()
{
    return sourceDir() + QStringLiteral("/tests/fixtures/Applications");
}

QString installFixture()
{
    const QString target = deviceRoot() + QStringLiteral("/home/root/Applications");
    if (!copyTree(fixtureApplicationsDir(), target))
        return QString();
    return target;
}

QMap<QString, QString> threads()
{
    QMap<QString, QString> found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly)) // gone meanwhile otherwise
            found.insert(tid, QString::fromLatin1(comm.readAll().trimmed()));
    }
    return found;
}

qint64 residentKiB(qint64 pid)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid)
                         : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

QByteArray linkText(const char* path)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path, buffer, sizeof buffer);
    return length > 0 ? QByteArray(buffer, int(length)) : QByteArray();
}

} // namespace TestEnv
