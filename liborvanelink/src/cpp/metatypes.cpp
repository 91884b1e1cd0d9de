#include "metatypes.h"

#include "linktypes.h"

#include <QMetaType>

void registerOrvaneMetaTypes()
{
    qRegisterMetaType<Link>("Link");
}
