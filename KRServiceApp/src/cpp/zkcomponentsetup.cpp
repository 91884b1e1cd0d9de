#include "zkcomponentsetup.h"

#include "versioncheck.h"
#include "zkcomponents.h"
#include "zkencoderapi.h"

#include <QtQml>

namespace ZKComponentSetup {

Objects createObjects(OrvaneLink* link)
{
    Objects objects;
    objects.versionCheck = new VersionCheck();
    objects.encoderAPI = new ZKEncoderAPI(link);
    return objects;
}

void registerTypes()
{
    qmlRegisterType<ZKEncoderAPI>("Zelkora.EncoderAPI", 1, 0, "EncoderAPI");
    ZKComponents::registerTypes();
}

} // namespace ZKComponentSetup
