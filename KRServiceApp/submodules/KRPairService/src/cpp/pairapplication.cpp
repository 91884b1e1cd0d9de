#include "pairapplication.h"

PairApplication::PairApplication(QObject* parent)
    : QObject(parent)
{
}

PairApplication::PairApplication(const QString& name, const QString& version, const QString& type,
                                 const QString& pairAppPath, QObject* parent)
    : QObject(parent)
    , name(name)
    , version(version)
    , type(type)
    , pairAppPath(pairAppPath)
{
}

void PairApplication::setName(const QString& value)
{
    name = value;
    emit nameChanged();
}

void PairApplication::setVersion(const QString& value)
{
    version = value;
    emit versionChanged();
}

void PairApplication::setType(const QString& value)
{
    type = value;
    emit typeChanged();
}

void PairApplication::setPairAppPath(const QString& value)
{
    pairAppPath = value;
    emit pairAppPathChanged();
}
