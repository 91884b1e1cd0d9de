// demoapp: a small control-system application for the demo. It holds the
// link library's facade, as every application of the unit does, and prints
// what it sees. Installed in the demo's "Applications" tree as the
// control-system application's program. Like the unit's programs it installs
// no signal handlers: SIGTERM or SIGINT ends it, with the facade alive.
#include "demoprinter.h"
#include "orvanelink.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("demoapp"));

    QTextStream out(stdout);
    // Never deleted: its threads run until the process ends.
    auto* link = new OrvaneLink();
    DemoPrinter printer(link, &out);
    return app.exec();
}
