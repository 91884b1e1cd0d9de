// KRServiceApp: the application for service staff. Fetches applications from
// the base unit over the cable, installs them and restarts the unit. Started
// by the launcher like any installed application; its user interface is
// "qml/main.qml" beside the program.
#include "serviceappstartup.h"

int main(int argc, char* argv[])
{
    ServiceAppStartup startup(argc, argv);
    // Without a window the technician would face a blank screen; ending
    // hands the unit back to the launcher, which starts the dashboard.
    if (!startup.start())
        return 1;
    return startup.run();
}
