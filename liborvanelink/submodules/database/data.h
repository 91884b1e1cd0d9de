#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// A record: a fixed string key and a map of named string fields. Base of every
// record kind (Tag, App, AppConfig, User). Lives in the main thread.
class Data : public QObject
{
    Q_OBJECT
public:
    explicit Data(QString tag, QObject* parent = nullptr);

    QString getTag() const;
    QString getField(QString key) const;
    void insertField(QString key, QString value);

protected:
    const QString tag;
    QMap<QString, QString> fields;
};
