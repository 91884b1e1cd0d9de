#pragma once

#include "testenv.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

// What the archive tests compare: every path under a directory with its type,
// mode, content digest or link target, read without following links.
namespace TreeSnapshot {

inline QMap<QString, QString> of(const QString& root)
{
    QMap<QString, QString> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        QString line = QString::number(info.st_mode, 8) + QLatin1Char(' ');
        if (S_ISLNK(info.st_mode)) {
            line = QString::number(info.st_mode, 8) + QStringLiteral(" -> ")
                + QString::fromUtf8(TestEnv::linkText(QFile::encodeName(path).constData()));
        } else if (S_ISREG(info.st_mode)) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            line += QString::fromLatin1(
                QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
        }
        tree.insert(path.mid(root.size()), line);
    }
    return tree;
}

// Runs a program to its end; true on exit code 0.
inline bool run(const QString& program, const QStringList& arguments,
                const QString& directory = QString(), QByteArray* output = nullptr)
{
    QProcess process;
    if (!directory.isEmpty())
        process.setWorkingDirectory(directory);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    return ok;
}

} // namespace TreeSnapshot
