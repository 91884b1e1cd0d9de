#pragma once

#include "database.h"

#include <QDir>
#include <QList>
#include <QObject>

class App;

// The installed applications: one App per valid directory of the
// "Applications" directory that holds the running program's directory, and
// the running program's own record (thisApp). Filled once at start-up; the
// users' lists of applications are AppDatabases too, which only refer to the
// records of the main store. Lives in the main thread.
class AppDatabase : public Database
{
    Q_OBJECT
public:
    explicit AppDatabase(QObject* parent = nullptr);

    // Scans the applications (see appdatabase.cpp). Runs once: a store that
    // was filled before, or holds records, logs and ignores a repeated call,
    // because the facade, the users and the services keep pointers to its
    // records.
    Q_INVOKABLE void prePopulate();
    // The running program's own record, or null.
    Q_INVOKABLE App* getThisApp() const;
    Q_INVOKABLE QList<QObject*> toList() const;
    QDir getApplicationsDirectory() const;

private:
    void scan(const QString& programDirectory);

    QDir applicationsDirectory;
    App* thisApp = nullptr;
    bool populated = false;
};
