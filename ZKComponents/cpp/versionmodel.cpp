#include "versionmodel.h"

VersionModel::VersionModel(QString name, QString version, QString type, QString target,
                           QObject* parent)
    : QObject(parent)
    , name(std::move(name))
    , type(std::move(type))
    , target(std::move(target))
    , version(std::move(version))
{
}
