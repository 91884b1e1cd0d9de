#include "dashboardstartup.h"

#include "appdatabase.h"
#include "orvanelink.h"
#include "system/hostseam.h"
#include "tagdatabase.h"
#include "versioncheck.h"
#include "zkcomponents.h"

#include <QFont>
#include <QFontDatabase>
#include <QQmlContext>
#include <QtGlobal>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initDashboardResources()
{
    Q_INIT_RESOURCE(dashboard);
}

namespace {

// The order in which the faces are added.
const char* const FontFaces[]
    = { "Black", "Bold",        "BoldItalic", "ExtraLight", "ExtraLightItalic", "Italic",
        "Light", "LightItalic", "Regular",    "SemiBold",   "SemiBoldItalic" };

std::unique_ptr<QGuiApplication> prepareAndCreateApplication(int& argc, char** argv)
{
    qputenv("QT_IM_MODULE", QByteArray("qtvirtualkeyboard"));
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace

DashboardStartup::DashboardStartup(int& argc, char** argv)
    : application_(prepareAndCreateApplication(argc, argv))
{
}

DashboardStartup::~DashboardStartup() = default;

bool DashboardStartup::start(const QUrl& rootDocument, const QString& fontDirectory)
{
    initDashboardResources();
    orvaneLink_ = new OrvaneLink();
    versionCheck_ = new VersionCheck();
    applicationDir_ = HostSeam::programDirectory();

    for (const char* face : FontFaces) {
        const QString file = fontDirectory + QLatin1String("/TitilliumWeb-") + QLatin1String(face)
            + QLatin1String(".ttf");
        if (QFontDatabase::addApplicationFont(file) >= 0)
            ++fontsAdded_;
    }
    QFont font;
    font.setFamily(QLatin1String(ZKComponents::FontFamily));
    QGuiApplication::setFont(font);

    ZKComponents::registerTypes();

    engine_ = std::make_unique<QQmlApplicationEngine>();
    QQmlContext* context = engine_->rootContext();
    context->setContextProperty(QStringLiteral("orvaneLink"), orvaneLink_);
    context->setContextProperty(QStringLiteral("versionCheck"), versionCheck_);
    context->setContextProperty(QStringLiteral("tags"), orvaneLink_->getTags());
    context->setContextProperty(QStringLiteral("apps"), orvaneLink_->getApps());
    context->setContextProperty(QStringLiteral("applicationDir"), applicationDir_);

    engine_->load(rootDocument);
    if (engine_->rootObjects().isEmpty()) {
        qCritical().noquote() << "kr_dashboard_gui: the root document" << rootDocument.toString()
                              << "could not be loaded, ending";
        return false;
    }
    return true;
}

int DashboardStartup::run()
{
    return QGuiApplication::exec();
}
