#include "dashboardstartup.h"

#include "orvanelink.h"
#include "versioncheck.h"
#include "zkcomponents.h"

#include <QFont>
#include <QFontDatabase>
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

    for (const char* face : FontFaces) {
        const QString file = fontDirectory + QLatin1String("/TitilliumWeb-") + QLatin1String(face)
            + QLatin1String(".ttf");
        if (QFontDatabase::addApplicationFont(file) >= 0)
            ++fontsAdded_;
    }
    QFont font;
    font.setFamily(QLatin1String(ZKComponents::FontFamily));
    QGuiApplication::setFont(font);

    engine_ = std::make_unique<QQmlApplicationEngine>();
    ZKComponents::setUpEngine(engine_.get(), orvaneLink_, versionCheck_);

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
