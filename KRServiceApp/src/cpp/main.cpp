// KRServiceApp: the application for service staff. Fetches applications from
// the base unit over the cable, installs them and restarts the unit. Started
// by the launcher like any installed application; its user interface is
// "qml/main.qml" beside the program.
#include "serviceappstartup.h"

int main(int argc, char* argv[])
{
    ServiceAppStartup startup(argc, argv);
    // Without its screen the program still runs until the launcher ends it.
    startup.start();
    return startup.run();
}
