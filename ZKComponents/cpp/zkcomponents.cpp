#include "zkcomponents.h"

#include "appdatabase.h"
#include "orvanelink.h"
#include "orvanelinkdefines.h"
#include "services/systemeventservice.h"
#include "system/hostseam.h"
#include "tag.h"
#include "tagdatabase.h"
#include "versioncheck.h"
#include "zkgaugebase.h"
#include "zkstyleenums.h"
#include "zkviewhandler.h"

#include <QFontDatabase>
#include <QQmlContext>
#include <QQmlEngine>
#include <QString>

#include <mutex>

// Outside any namespace, as Q_INIT_RESOURCE requires: the library is static,
// so its resources are linked in only when something refers to them.
static void initResources()
{
    Q_INIT_RESOURCE(zkcomponents);
}

namespace ZKComponents {

namespace {
const char* const FontFiles[] = { "TitilliumWeb-Regular.ttf", "TitilliumWeb-SemiBold.ttf" };
const char* const DoNotInstance = "Do not instance!";
} // namespace

void registerTypes()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        initResources();
        qmlRegisterType<ZKViewHandler>(QmlModule, QmlMajor, QmlMinor, "ZKViewHandler");
        qmlRegisterType<ZKGaugeBase>(QmlModule, QmlMajor, QmlMinor, "ZKGaugeBase");
        qmlRegisterUncreatableType<ZKStyleEnums>(QmlModule, QmlMajor, QmlMinor, "ZKStyleEnums",
                                                 QString());
        qmlRegisterType<OrvaneLink>(QmlModule, QmlMajor, QmlMinor, "OrvaneLink");
        qmlRegisterType<TagDatabase>(QmlModule, QmlMajor, QmlMinor, "Tags");
        qmlRegisterType<Tag>(QmlModule, QmlMajor, QmlMinor, "Tag");
        qmlRegisterUncreatableType<OrvaneLinkDefines>(QmlModule, QmlMajor, QmlMinor, "Defines",
                                                      QLatin1String(DoNotInstance));
        qmlRegisterUncreatableType<SystemEventService>(QmlModule, QmlMajor, QmlMinor, "SystemEvent",
                                                       QLatin1String(DoNotInstance));
    });
}

int addFonts()
{
    int added = 0;
    for (const char* file : FontFiles) {
        const QString path = QLatin1String(ResourceRoot) + QLatin1String("/resources/fonts/")
            + QLatin1String(file);
        if (QFontDatabase::addApplicationFont(path) >= 0)
            ++added;
    }
    return added;
}

void setUpEngine(QQmlEngine* engine, OrvaneLink* link, VersionCheck* versionCheck)
{
    Q_ASSERT(engine && link && versionCheck);
    registerTypes();
    QQmlContext* context = engine->rootContext();
    context->setContextProperty(QStringLiteral("orvaneLink"), link);
    context->setContextProperty(QStringLiteral("versionCheck"), versionCheck);
    context->setContextProperty(QStringLiteral("tags"), link->getTags());
    context->setContextProperty(QStringLiteral("apps"), link->getApps());
    context->setContextProperty(QStringLiteral("applicationDir"), HostSeam::programDirectory());
}

} // namespace ZKComponents
