// The facade's web services: their start-up from "webservices.cfg" and
// "periodicdata.csv", and the facade operations that web clients need
// beyond the ones QML uses.
#include "orvanelink.h"

#include "bgpcom.h"
#include "httplistener.h"
#include "orvanelinkrequestmapper.h"
#include "system/hostseam.h"
#include "tag.h"
#include "tagdatabase.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString SettingsFile = QStringLiteral("/config/webservices.cfg");
const QString PeriodicDataFile = QStringLiteral("/config/periodicdata.csv");
const QString RestApiGroup = QStringLiteral("restapi");
const QString EnabledKey = QStringLiteral("enabled");
// The tags the operator's arm toggle checks; each must be 0.
const char* const JoystickTags[] = { "joystick_01", "joystick_02", "joystick_03", "joystick_04" };
} // namespace

void OrvaneLink::initWebServices()
{
    const QString directory = HostSeam::programDirectory();
    const QString settingsPath = directory + SettingsFile;
    if (!QFileInfo::exists(settingsPath)) {
        qInfo() << "WebServices not started, no configuration file" << settingsPath;
        return;
    }
    // Never deleted: the kit keeps it while it runs.
    webServicesSettings = new QSettings(settingsPath, QSettings::IniFormat, this);
    webPeriodicRows = readPeriodicDataTable(directory + PeriodicDataFile);

    webServicesSettings->beginGroup(RestApiGroup);
    if (webServicesSettings->value(EnabledKey, false).toBool()) {
        auto* mapper = new OrvaneLinkRequestMapper(webServicesSettings, this, this);
        restListener = new HttpListener(webServicesSettings, mapper, this);
        qInfo() << "Starting REST API server on" << restListener->serverAddress().toString()
                << "port" << restListener->serverPort();
    } else {
        qInfo() << "REST API disabled in" << settingsPath;
    }
    webServicesSettings->endGroup();
}

void OrvaneLink::stopWebServices()
{
    // Handler threads read the stores and wait for this thread: they end
    // before anything they use, and a handler waiting here gives up.
    if (restListener)
        restListener->close();
}

bool OrvaneLink::joysticksAtRest() const
{
    for (const char* name : JoystickTags) {
        const Tag* joystick = tagDatabase->get(QLatin1String(name));
        if (!joystick)
            return false;
        bool ok = false;
        const int position = joystick->getValue().toInt(&ok);
        if (!ok || position != 0)
            return false;
    }
    return true;
}

bool OrvaneLink::armWhenJoysticksAtRest()
{
    bool armed = false;
    runInMainThread([this, &armed] {
        if (!joysticksAtRest()) {
            qWarning()
                << "orvaneLink::armWhenJoysticksAtRest: a joystick is not at rest, not armed";
            return;
        }
        arm();
        armed = true;
    });
    return armed;
}

bool OrvaneLink::hasGLinkController()
{
    bool exists = false;
    runInMainThread([this, &exists] { exists = bgpCom != nullptr; });
    return exists;
}
