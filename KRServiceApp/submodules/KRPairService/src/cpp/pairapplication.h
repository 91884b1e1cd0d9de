#pragma once

#include <QObject>
#include <QString>

// One application the base unit's pairing server offers, as QML sees it
// (type `Application` of "Zelkora.Pair.Client" 1.0). Main thread.
class PairApplication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ getName WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString version READ getVersion WRITE setVersion NOTIFY versionChanged)
    Q_PROPERTY(QString type READ getType WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(
        QString pairAppPath READ getPairAppPath WRITE setPairAppPath NOTIFY pairAppPathChanged)
public:
    explicit PairApplication(QObject* parent = nullptr);
    PairApplication(const QString& name, const QString& version, const QString& type,
                    const QString& pairAppPath, QObject* parent = nullptr);

    QString getName() const { return name; }
    QString getVersion() const { return version; }
    QString getType() const { return type; }
    QString getPairAppPath() const { return pairAppPath; }

    void setName(const QString& value);
    void setVersion(const QString& value);
    void setType(const QString& value);
    void setPairAppPath(const QString& value);

signals:
    void nameChanged();
    void versionChanged();
    void typeChanged();
    void pairAppPathChanged();

private:
    QString name;
    QString version;
    QString type;
    QString pairAppPath;
};
