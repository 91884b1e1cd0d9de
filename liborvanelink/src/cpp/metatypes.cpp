#include "metatypes.h"

#include "app.h"
#include "linktypes.h"

#include <QMetaType>

void registerOrvaneMetaTypes()
{
    qRegisterMetaType<Link>("Link");
    // The configuration service's setConfigurationParameters may be invoked by name.
    qRegisterMetaType<App*>("App*");
}
