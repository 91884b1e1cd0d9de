#include "appconfig.h"

AppConfig::AppConfig(QString tag, QString label, QString value, QObject* parent)
    : Data(std::move(tag), parent)
    , label(std::move(label))
    , value(std::move(value))
{
}

QString AppConfig::getLabel() const
{
    return label;
}

QString AppConfig::getValue() const
{
    return value;
}
