#include "orvanelinkdefines.h"

OrvaneLinkDefines::OrvaneLinkDefines(QObject* parent)
    : QObject(parent)
{
}
