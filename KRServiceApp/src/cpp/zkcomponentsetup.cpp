#include "zkcomponentsetup.h"

#include <QtGlobal>

namespace ZKComponentSetup {

Objects createObjects(OrvaneLink* link)
{
    Q_UNUSED(link)
    return Objects();
}

void registerTypes() { }

} // namespace ZKComponentSetup
