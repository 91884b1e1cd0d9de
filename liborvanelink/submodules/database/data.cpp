#include "data.h"

Data::Data(QString tag, QObject* parent)
    : QObject(parent)
    , tag(std::move(tag))
{
}

QString Data::getTag() const
{
    return tag;
}

QString Data::getField(QString key) const
{
    return fields.value(key);
}

void Data::insertField(QString key, QString value)
{
    fields.insert(key, value);
}
