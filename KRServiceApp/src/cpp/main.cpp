// KRServiceApp: the application for service staff. Fetches applications from
// the base unit over the cable, installs them and restarts the unit. Started
// by the launcher like any installed application; its user interface is
// "qml/main.qml" beside the program.
#include "appdatabase.h"
#include "externalcommands.h"
#include "orvanelink.h"
#include "pairclient.h"
#include "tagdatabase.h"
#include "zkcomponentsetup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QtQml>

int main(int argc, char* argv[])
{
    qputenv("QT_IM_MODULE", QByteArray("qtvirtualkeyboard"));
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    QGuiApplication app(argc, argv);

    auto* orvaneLink = new OrvaneLink();
    auto* pairClient = new PairClient();
    const ZKComponentSetup::Objects components = ZKComponentSetup::createObjects(orvaneLink);

    const QString applicationDir = QCoreApplication::applicationDirPath();

    qmlRegisterType<ExternalCommands>("Zelkora.TestTools", 1, 0, "ExternalCommands");
    ZKComponentSetup::registerTypes();

    QQmlApplicationEngine engine;
    QQmlContext* context = engine.rootContext();
    context->setContextProperty(QStringLiteral("orvaneLink"), orvaneLink);
    context->setContextProperty(QStringLiteral("versionCheck"), components.versionCheck);
    context->setContextProperty(QStringLiteral("encoderAPI"), components.encoderAPI);
    context->setContextProperty(QStringLiteral("tags"), orvaneLink->getTags());
    context->setContextProperty(QStringLiteral("apps"), orvaneLink->getApps());
    context->setContextProperty(QStringLiteral("applicationDir"), applicationDir);
    context->setContextProperty(QStringLiteral("pairClient"), pairClient);

    engine.load(applicationDir + QStringLiteral("/qml/main.qml"));

    return app.exec();
}
