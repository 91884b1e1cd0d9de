// kr_dashboard_gui: the unit's dashboard. The launcher starts it at boot and
// after every application; the operator picks a user, then an application,
// which the launcher starts in its place.
#include "dashboardstartup.h"

int main(int argc, char* argv[])
{
    DashboardStartup startup(argc, argv);
    // Without a window the operator would face a blank screen; ending lets
    // the launcher start the dashboard again.
    if (!startup.start())
        return 1;
    return startup.run();
}
