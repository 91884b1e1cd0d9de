#include "serviceappstartup.h"

#include "appdatabase.h"
#include "externalcommands.h"
#include "orvanelink.h"
#include "pairclient.h"
#include "system/hostseam.h"
#include "tagdatabase.h"
#include "zkcomponentsetup.h"

#include <QQmlContext>
#include <QtQml>

namespace {

std::unique_ptr<QGuiApplication> prepareAndCreateApplication(int& argc, char** argv)
{
    qputenv("QT_IM_MODULE", QByteArray("qtvirtualkeyboard"));
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace

ServiceAppStartup::ServiceAppStartup(int& argc, char** argv)
    : application_(prepareAndCreateApplication(argc, argv))
{
}

ServiceAppStartup::~ServiceAppStartup() = default;

bool ServiceAppStartup::start()
{
    orvaneLink_ = new OrvaneLink();
    pairClient_ = new PairClient();
    const ZKComponentSetup::Objects components = ZKComponentSetup::createObjects(orvaneLink_);

    applicationDir_ = HostSeam::programDirectory();

    qmlRegisterType<ExternalCommands>("Zelkora.TestTools", 1, 0, "ExternalCommands");
    ZKComponentSetup::registerTypes();

    engine_ = std::make_unique<QQmlApplicationEngine>();
    QQmlContext* context = engine_->rootContext();
    context->setContextProperty(QStringLiteral("orvaneLink"), orvaneLink_);
    context->setContextProperty(QStringLiteral("versionCheck"), components.versionCheck);
    context->setContextProperty(QStringLiteral("encoderAPI"), components.encoderAPI);
    context->setContextProperty(QStringLiteral("tags"), orvaneLink_->getTags());
    context->setContextProperty(QStringLiteral("apps"), orvaneLink_->getApps());
    context->setContextProperty(QStringLiteral("applicationDir"), applicationDir_);
    context->setContextProperty(QStringLiteral("pairClient"), pairClient_);

    engine_->load(applicationDir_ + QLatin1String(RootDocument));
    return !engine_->rootObjects().isEmpty();
}

int ServiceAppStartup::run()
{
    return QGuiApplication::exec();
}
