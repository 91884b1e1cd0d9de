// demoapp: the demo's control-system application. It holds the link
// library's facade, as every application of the unit does, shows the
// machine's data on the ZK components and prints what it sees. Installed in
// the demo's "Applications" tree as the control-system application's
// program. Like the unit's programs it installs no signal handlers: SIGTERM
// or SIGINT ends it, with the facade alive.
#include "demoprinter.h"
#include "orvanelink.h"
#include "versioncheck.h"
#include "zkcomponents.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTextStream>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initDemoResources()
{
    Q_INIT_RESOURCE(demoapp);
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("demoapp"));
    initDemoResources();
    ZKComponents::addFonts();
    QFont font;
    font.setFamily(QLatin1String(ZKComponents::FontFamily));
    QGuiApplication::setFont(font);

    QTextStream out(stdout);
    // Never deleted, like the unit's programs' own: the facade's threads run
    // until the process ends.
    auto* link = new OrvaneLink();
    auto* versionCheck = new VersionCheck();
    DemoPrinter printer(link, &out);

    QQmlApplicationEngine engine;
    ZKComponents::setUpEngine(&engine, link, versionCheck);
    engine.rootContext()->setContextProperty(QStringLiteral("demoPrinter"), &printer);
    engine.load(QUrl(QStringLiteral("qrc:/demoapp/main.qml")));
    if (engine.rootObjects().isEmpty()) {
        qCritical("demoapp: the window could not be loaded, ending");
        return 1;
    }
    return app.exec();
}
