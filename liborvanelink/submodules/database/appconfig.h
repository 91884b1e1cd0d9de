#pragma once

#include "data.h"

#include <QString>

// One row of an application's configuration table ("app.csv" or "keys.csv"):
// its key, label and value; every column of the row is also kept as a field.
// Main thread; read-only once loaded.
class AppConfig : public Data
{
    Q_OBJECT
public:
    AppConfig(QString tag, QString label, QString value, QObject* parent = nullptr);

    Q_INVOKABLE QString getLabel() const;
    Q_INVOKABLE QString getValue() const;

private:
    const QString label;
    const QString value;
};
