/*
 * Answers every pairing question with false, whatever remote id is given.
 */
#include "configuration.h"

Configuration::Configuration(QObject* parent)
    : QObject(parent)
{
}

bool Configuration::isRemotePaired(quint16 remoteId)
{
    Q_UNUSED(remoteId)
    return false;
}
