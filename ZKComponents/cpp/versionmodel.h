#pragma once

#include <QObject>
#include <QString>

// One installed application as its "manifest.csv" describes it: name,
// version, type and the unit it is for. Made by VersionCheck for QML.
// Lives in the main thread.
class VersionModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ getName WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString type READ getType WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QString target READ getTarget WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QString version READ getVersion WRITE setVersion NOTIFY versionChanged)
public:
    VersionModel(QString name, QString version, QString type, QString target,
                 QObject* parent = nullptr);

    QString getName() const { return name; }
    QString getVersion() const { return version; }
    QString getType() const { return type; }
    QString getTarget() const { return target; }

    // The setters only assign: a model is a snapshot of one scan, and nothing
    // watches it change.
    void setName(const QString& value) { name = value; }
    void setVersion(const QString& value) { version = value; }
    void setType(const QString& value) { type = value; }
    void setTarget(const QString& value) { target = value; }

signals:
    void nameChanged();
    void typeChanged();
    void targetChanged();
    void versionChanged();

private:
    QString name;
    QString type;
    QString target;
    QString version;
};
