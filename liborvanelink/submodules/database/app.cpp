#include "app.h"

#include "appconfig.h"
#include "configfile.h"
#include "database.h"

#include <QDebug>
#include <QFileInfo>

namespace {
const QString AppTablePath = QStringLiteral("/config/app.csv");
const QString KeyTablePath = QStringLiteral("/config/keys.csv");
const QString LabelColumn = QStringLiteral("label");
const QString ValueColumn = QStringLiteral("value");
const QString NameKey = QStringLiteral("name");
const QString TypeKey = QStringLiteral("type");
const QString VersionKey = QStringLiteral("APSR");
} // namespace

App::App(QString executableName, QString directory, QObject* parent)
    : Data(executableName, parent)
    , directory(std::move(directory))
    , executableName(std::move(executableName))
{
    initiate();
}

void App::initiate()
{
    configs = new Database(this);
    configFile = loadConfigFromFile(directory + AppTablePath);
    keyFile = loadConfigFromFile(directory + KeyTablePath);
}

ConfigFile* App::loadConfigFromFile(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        qWarning() << "App: could not load config file:" << path;
        return nullptr;
    }
    auto* file = new ConfigFile(path, this);
    const QVector<QString> columnKeys = file->getAllColumnKeys();
    for (const QString& key : file->getAllTags()) {
        const QString value = file->getValue(key, ValueColumn);
        auto* row = new AppConfig(key, file->getValue(key, LabelColumn), value, this);
        if (key == NameKey)
            name = value;
        else if (key == TypeKey)
            type = value;
        else if (key == VersionKey)
            version = value;
        for (const QString& column : columnKeys)
            row->insertField(column, file->getValue(key, column));
        configs->append(row);
    }
    return file;
}

AppConfig* App::getConfig(QString tag) const
{
    auto* row = qobject_cast<AppConfig*>(configs->get(tag));
    if (!row)
        qWarning() << "App error - no config for:" << tag;
    return row;
}

QString App::getExecutableName() const
{
    return executableName;
}
QString App::getDirectory() const
{
    return directory;
}
QString App::getName() const
{
    return name;
}
QString App::getType() const
{
    return type;
}
QString App::getVersion() const
{
    return version;
}
QString App::getIconPath() const
{
    return iconPath;
}
bool App::hasPassword() const
{
    return !password.isEmpty();
}
ConfigFile* App::getConfigFile() const
{
    return configFile;
}
ConfigFile* App::getKeyFile() const
{
    return keyFile;
}
QString App::getPassword() const
{
    return password;
}
void App::setPassword(const QString& newPassword)
{
    password = newPassword;
}
void App::setIconPath(const QString& newIconPath)
{
    iconPath = newIconPath;
}
