#include "appdatabase.h"

#include "app.h"
#include "configfile.h"
#include "system/hostseam.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

namespace {
const QString ApplicationsDirectoryName = QStringLiteral("Applications");
const QString ManifestName = QStringLiteral("manifest.csv");
const QString AppTablePath = QStringLiteral("/config/app.csv");
const QString ExecutableKey = QStringLiteral("executable");
const QString IconPathKey = QStringLiteral("iconPath");
const QString ValueColumn = QStringLiteral("value");

// The executable named by a manifest later becomes a path that the launcher
// runs, so it must stay inside the application's directory: a plain file
// name. (An empty name is left to the store, which refuses its empty key.)
bool isPlainFileName(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}
} // namespace

AppDatabase::AppDatabase(QObject* parent)
    : Database(parent)
{
    setAllowDuplicates(true);
}

void AppDatabase::prePopulate()
{
    if (populated || size() > 0) {
        qWarning() << "AppDatabase::prePopulate: the applications are loaded already, a repeated "
                      "scan is ignored";
        return;
    }
    populated = true;
    clear();

    const QString programDirectory = HostSeam::programDirectory();
    applicationsDirectory = QDir(programDirectory);
    if (!applicationsDirectory.exists()) {
        qWarning() << "Unable to find the current application directory.";
        return;
    }
    if (applicationsDirectory.cdUp()
        && applicationsDirectory.dirName() == ApplicationsDirectoryName) {
        scan(programDirectory);
        return;
    }

    // Not installed (a development directory): the program is its own and
    // only application.
    qWarning() << "No parent directory " << ApplicationsDirectoryName
               << ", assuming this is running application on Desktop.";
    auto* app = new App(QCoreApplication::applicationName(), programDirectory, this);
    append(app);
    thisApp = app;
}

// Lists the application directories (no hidden ones, no symbolic links) in
// name order and makes a record of each that has its program and its
// "config/app.csv".
void AppDatabase::scan(const QString& programDirectory)
{
    const QFileInfoList entries = applicationsDirectory.entryInfoList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        QString executable;
        QString iconPath;
        const QString manifestPath = path + QLatin1Char('/') + ManifestName;
        if (QFileInfo(manifestPath).isFile()) {
            const ConfigFile manifest(manifestPath);
            executable = manifest.getValue(ExecutableKey, ValueColumn);
            iconPath = path + QLatin1Char('/') + manifest.getValue(IconPathKey, ValueColumn);
        } else {
            qWarning() << "No manifest.csv found in " << path;
            executable = entry.fileName();
        }
        if (!isPlainFileName(executable)) {
            qWarning() << "AppDatabase: the executable" << executable << "in" << path
                       << "is not a plain file name, application skipped";
            continue;
        }
        if (!QFileInfo::exists(path + QLatin1Char('/') + executable)) {
            qWarning() << "No executable in" << path;
            continue;
        }
        if (!QFileInfo::exists(path + AppTablePath)) {
            qWarning() << "No app.csv in" << path << "/config/";
            continue;
        }
        auto* app = new App(executable, path, this);
        app->setIconPath(iconPath);
        append(app);
        if (path == programDirectory)
            thisApp = app;
    }
}

App* AppDatabase::getThisApp() const
{
    return thisApp;
}

QList<QObject*> AppDatabase::toList() const
{
    QList<QObject*> list;
    for (Data* record : getAll()) {
        auto* app = qobject_cast<App*>(record);
        if (!app)
            continue;
        qDebug() << "Name: " << app->getName();
        list.append(app);
    }
    return list;
}

QDir AppDatabase::getApplicationsDirectory() const
{
    return applicationsDirectory;
}
