#include "serviceappstartup.h"

#include "externalcommands.h"
#include "orvanelink.h"
#include "pairclient.h"
#include "system/hostseam.h"
#include "versioncheck.h"
#include "zkcomponents.h"
#include "zkencoderapi.h"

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
    versionCheck_ = new VersionCheck();
    encoderAPI_ = new ZKEncoderAPI(orvaneLink_);

    const QString applicationDir = HostSeam::programDirectory();

    // The program's own types come before the ZK library's.
    qmlRegisterType<ExternalCommands>("Zelkora.TestTools", 1, 0, "ExternalCommands");
    qmlRegisterType<ZKEncoderAPI>("Zelkora.EncoderAPI", 1, 0, "EncoderAPI");

    engine_ = std::make_unique<QQmlApplicationEngine>();
    ZKComponents::setUpEngine(engine_.get(), orvaneLink_, versionCheck_);
    QQmlContext* context = engine_->rootContext();
    context->setContextProperty(QStringLiteral("encoderAPI"), encoderAPI_);
    context->setContextProperty(QStringLiteral("pairClient"), pairClient_);

    const QString rootDocument = applicationDir + QLatin1String(RootDocument);
    engine_->load(rootDocument);
    if (engine_->rootObjects().isEmpty()) {
        qCritical().noquote() << "KRServiceApp: the root document" << rootDocument
                              << "could not be loaded, ending";
        return false;
    }
    return true;
}

int ServiceAppStartup::run()
{
    return QGuiApplication::exec();
}
