#include "externalcommands.h"

#include "system/hostseam.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// True when `path` is strictly below `directory` (both canonical).
bool isInside(const QString& path, const QString& directory)
{
    if (path.isEmpty() || directory.isEmpty())
        return false;
    const QString prefix
        = directory.endsWith(QLatin1Char('/')) ? directory : directory + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

} // namespace

ExternalCommands::ExternalCommands(QObject* parent)
    : QProcess(parent)
{
}

QString ExternalCommands::applicationsDirectory()
{
    return QFileInfo(HostSeam::programDirectory()).absolutePath();
}

void ExternalCommands::start(QString program, QVariantList arguments)
{
    QStringList texts;
    texts.reserve(arguments.size());
    for (const QVariant& argument : arguments)
        texts.append(argument.toString());
    qDebug() << "STARTING PROGRAM: " << program << ", args: " << texts;
    QProcess::start(program, texts, QIODevice::ReadWrite);
}

QByteArray ExternalCommands::readAll()
{
    return QProcess::readAll();
}

void ExternalCommands::deleteFolder(QString folderPath)
{
    const QString refused = QStringLiteral("Refused to delete ") + folderPath;
    if (folderPath.isEmpty() || QDir::isRelativePath(folderPath)) {
        qWarning().noquote() << "ExternalCommands: refused to delete a relative or empty path"
                             << folderPath;
        emit folderDeleteFinished(false, refused);
        return;
    }
    const QString applications = QFileInfo(applicationsDirectory()).canonicalFilePath();
    const QFileInfo folder(folderPath);
    struct stat info;
    const QByteArray native = QFile::encodeName(QDir::cleanPath(folderPath));
    if (::lstat(native.constData(), &info) != 0
        || !(S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode))) {
        emit folderDeleteFinished(false, QStringLiteral("Folder does not exist."));
        return;
    }

    if (S_ISLNK(info.st_mode)) {
        // Where the link itself lies decides, not where it points.
        const QString place = QFileInfo(folder.absolutePath()).canonicalFilePath()
            + QLatin1Char('/') + folder.fileName();
        if (!isInside(place, applications)) {
            qWarning().noquote() << "ExternalCommands: refused to delete" << folderPath << "outside"
                                 << applications;
            emit folderDeleteFinished(false, refused);
            return;
        }
        if (::unlink(native.constData()) != 0) {
            emit folderDeleteFinished(false,
                                      QStringLiteral("Failed to delete all of ") + folderPath);
            return;
        }
        emit folderDeleteFinished(true, QStringLiteral("Succesfully deleted ") + folderPath);
        return;
    }

    const QString canonical = folder.canonicalFilePath();
    if (!isInside(canonical, applications)) {
        qWarning().noquote() << "ExternalCommands: refused to delete" << folderPath << "outside"
                             << applications;
        emit folderDeleteFinished(false, refused);
        return;
    }
    if (QDir(canonical).removeRecursively())
        emit folderDeleteFinished(true, QStringLiteral("Succesfully deleted ") + folderPath);
    else
        emit folderDeleteFinished(false, QStringLiteral("Failed to delete all of ") + folderPath);
}
