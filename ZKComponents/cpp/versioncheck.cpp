#include "versioncheck.h"

#include "system/hostseam.h"
#include "versionmodel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QQmlEngine>

namespace {

const QByteArray ManifestName = QByteArrayLiteral("manifest.csv");

// Leading and trailing blanks, tabs, carriage returns and line feeds, and
// nothing else, are cut from a value.
bool isCutCharacter(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

QString trimmedValue(const QByteArray& field)
{
    int begin = 0;
    int end = field.size();
    while (begin < end && isCutCharacter(field.at(begin)))
        ++begin;
    while (end > begin && isCutCharacter(field.at(end - 1)))
        --end;
    return QString::fromUtf8(field.constData() + begin, end - begin);
}

// The model of one manifest; null when it cannot be read or lacks a value.
VersionModel* readManifest(const QString& path)
{
    // Only a regular file: opening a FIFO would block the GUI thread until a
    // writer came, and a directory cannot be read line by line.
    if (!QFileInfo(path).isFile())
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;

    QString name;
    QString type;
    QString target;
    QString version;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const QList<QByteArray> fields = line.split(';');
        if (fields.size() < 2)
            continue;
        const QByteArray& key = fields.at(0);
        if (key == "name")
            name = trimmedValue(fields.at(1));
        else if (key == "type")
            type = trimmedValue(fields.at(1));
        else if (key == "target")
            target = trimmedValue(fields.at(1));
        else if (key == "version")
            version = trimmedValue(fields.at(1));
    }
    if (name.isEmpty() || type.isEmpty() || target.isEmpty() || version.isEmpty())
        return nullptr;
    auto* model = new VersionModel(name, version, type, target);
    // Handed to QML, the model is the engine's to delete once unreferenced.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

} // namespace

VersionCheck::VersionCheck(QObject* parent)
    : QObject(parent)
{
}

VersionCheck::~VersionCheck()
{
    releaseList();
}

QList<QObject*> VersionCheck::getVersion()
{
    scan();
    QList<QObject*> copy;
    for (const QPointer<VersionModel>& model : qAsConst(appList))
        if (model)
            copy.append(model.data());
    return copy;
}

QString VersionCheck::getVersionByName(QString appName)
{
    scan();
    for (const QPointer<VersionModel>& model : qAsConst(appList))
        if (model && model->getName() == appName)
            return model->getVersion();
    return QString();
}

void VersionCheck::scan()
{
    releaseList();
    // The "Applications" directory, one directory per installed program.
    const QString applicationsDir
        = QDir::cleanPath(HostSeam::programDirectory() + QStringLiteral("/.."));
    // File-system order, hidden entries included, no recursion.
    QDirIterator entries(applicationsDir,
                         QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString manifest = entries.next() + QLatin1Char('/') + QLatin1String(ManifestName);
        if (VersionModel* model = readManifest(manifest))
            appList.append(model);
    }
}

void VersionCheck::releaseList()
{
    for (const QPointer<VersionModel>& model : qAsConst(appList)) {
        // A model with a JavaScript wrapper may still be held by QML: the
        // engine deletes it when the wrapper is collected. Without one,
        // nothing but this list can reach it.
        if (model && !qjsEngine(model.data()))
            delete model.data();
    }
    appList.clear();
}
