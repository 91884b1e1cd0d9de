#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class VersionModel;

// Lists the installed applications as their "manifest.csv" files describe
// them, for the dashboard's cards and the service application. Every call
// scans the applications directory (the parent of the program's directory)
// again. Lives in the main thread; a scan is a synchronous walk of the disk.
//
// Who deletes the models: each scan replaces the list of the previous one.
// A replaced model that QML never saw (no JavaScript wrapper: it was only
// read by getVersionByName() or by C++) is deleted at once. A replaced model
// that QML was handed by getVersion() may still be held by a QML property or
// variable, so it is left to the QML engine, which owns it (JavaScript
// ownership) and deletes it once nothing in QML refers to it. Repeated scans
// therefore keep at most one list alive beyond what QML itself holds.
class VersionCheck : public QObject
{
    Q_OBJECT
public:
    explicit VersionCheck(QObject* parent = nullptr);
    ~VersionCheck() override;

    // Scans again and returns the entries in the order the scan found them.
    // The caller may use the models until the next scan; QML keeps them as
    // long as it refers to them.
    Q_INVOKABLE QList<QObject*> getVersion();
    // Scans again; the version of the first entry named exactly `appName`,
    // "" when there is none.
    Q_INVOKABLE QString getVersionByName(QString appName);

private:
    void scan();
    void releaseList();

    QList<QPointer<VersionModel>> appList;
};
