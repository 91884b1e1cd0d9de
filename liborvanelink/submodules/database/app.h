#pragma once

#include "data.h"

#include <QString>

class AppConfig;
class ConfigFile;
class Database;

// One installed application: its directory, its program's file name (the
// record's key), its icon and its configuration rows from "config/app.csv"
// and "config/keys.csv", read once when the record is made.
// Lives in the main thread; once loaded, other threads only read it.
class App : public Data
{
    Q_OBJECT
public:
    App(QString executableName, QString directory, QObject* parent = nullptr);

    // The row with that key (the first one read, so "app.csv" before
    // "keys.csv"); null, with a warning, when there is none.
    Q_INVOKABLE AppConfig* getConfig(QString tag) const;
    Q_INVOKABLE QString getExecutableName() const;
    Q_INVOKABLE QString getDirectory() const;
    Q_INVOKABLE QString getName() const;
    Q_INVOKABLE QString getType() const;
    Q_INVOKABLE QString getVersion() const;
    Q_INVOKABLE QString getIconPath() const;
    Q_INVOKABLE bool hasPassword() const;

    // The table objects of "config/app.csv" and "config/keys.csv"; null when
    // the file is missing.
    ConfigFile* getConfigFile() const;
    ConfigFile* getKeyFile() const;
    QString getPassword() const;
    void setPassword(const QString& password);
    void setIconPath(const QString& iconPath);

private:
    void initiate();
    ConfigFile* loadConfigFromFile(const QString& path);

    QString name;
    QString type;
    QString version;
    const QString directory;
    QString password;
    const QString executableName;
    QString iconPath;
    Database* configs = nullptr;
    ConfigFile* configFile = nullptr;
    ConfigFile* keyFile = nullptr;
};
