// The facade's web services: their start-up from "webservices.cfg" and
// "periodicdata.csv".
#include "orvanelink.h"

#include "httplistener.h"
#include "jsoninterfaceudpsocketserver.h"
#include "jsoninterfacewebsocketserver.h"
#include "originguard.h"
#include "orvanelinkrequestmapper.h"
#include "system/hostseam.h"

#include <QDebug>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QSettings>

namespace {
const QString SettingsFile = QStringLiteral("/config/webservices.cfg");
const QString PeriodicDataFile = QStringLiteral("/config/periodicdata.csv");
const QString RestApiGroup = QStringLiteral("restapi");
const QString EnabledKey = QStringLiteral("enabled");
const QString WebSocketsGroup = QStringLiteral("websockets");
const QString UdpServerGroup = QStringLiteral("udpserver");
constexpr quint16 DefaultWebSocketPort = 6259;
constexpr quint16 DefaultUdpInPort = 6261;
constexpr quint16 DefaultUdpOutPort = 6260;
constexpr int DefaultWebSocketIntervalMs = 2000;
constexpr int MinWebSocketIntervalMs = 500;
constexpr int DefaultUdpIntervalMs = 200;
constexpr int MinUdpIntervalMs = 200;

// The port under `key` of the open group, or -1, reported, when the setting
// is no port: it is never wrapped onto another one.
int readPort(const QSettings& settings, const QString& key, quint16 fallback)
{
    const QVariant value = settings.value(key, fallback);
    bool ok = false;
    const qlonglong port = value.toLongLong(&ok);
    if (!ok || port < 0 || port > 65535) {
        qCritical() << "WebServices:" << settings.group() + QLatin1Char('/') + key
                    << "is no port number:" << value.toString();
        return -1;
    }
    return int(port);
}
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
    // The address poll keeps it up to date from its first round on.
    originGuard = new OriginGuard(this);
    originGuard->setInterfaces(QNetworkInterface::allInterfaces());

    webServicesSettings->beginGroup(RestApiGroup);
    if (webServicesSettings->value(EnabledKey, false).toBool()) {
        auto* mapper = new OrvaneLinkRequestMapper(webServicesSettings, this, originGuard, this);
        restListener = new HttpListener(webServicesSettings, mapper, this);
        // Until the guard knows the port, no page counts as the unit's.
        if (restListener->isListening())
            originGuard->setRestListener(restListener->serverPort(), restListener->usesTls());
        qInfo() << "Starting REST API server on" << restListener->serverAddress().toString()
                << "port" << restListener->serverPort();
    } else {
        qInfo() << "REST API disabled in" << settingsPath;
    }
    webServicesSettings->endGroup();

    startWebSockets(settingsPath);
    startUdpServer(settingsPath);
}

void OrvaneLink::startWebSockets(const QString& settingsPath)
{
    QSettings& settings = *webServicesSettings;
    settings.beginGroup(WebSocketsGroup);
    if (!settings.value(EnabledKey, false).toBool()) {
        qInfo() << "WebSockets JsonInterface disabled in" << settingsPath;
    } else {
        const QString host = settings.value(QStringLiteral("host")).toString();
        const int port = readPort(settings, QStringLiteral("port"), DefaultWebSocketPort);
        const int interval
            = qMax(MinWebSocketIntervalMs,
                   settings.value(QStringLiteral("interval"), DefaultWebSocketIntervalMs).toInt());
        if (port >= 0) {
            auto* server = new JsonInterfaceWebSocketServer(this, host, quint16(port), interval,
                                                            originGuard, this);
            for (const PeriodicDataRow& row : qAsConst(webPeriodicRows))
                server->addPeriodicData(row.tagName, row.trigger);
        }
    }
    settings.endGroup();
}

void OrvaneLink::startUdpServer(const QString& settingsPath)
{
    QSettings& settings = *webServicesSettings;
    settings.beginGroup(UdpServerGroup);
    if (!settings.value(EnabledKey, false).toBool()) {
        qInfo() << "UdpSocket JsonInterface disabled in" << settingsPath;
    } else {
        const QString host = settings.value(QStringLiteral("host")).toString();
        const int inPort = readPort(settings, QStringLiteral("inport"), DefaultUdpInPort);
        const int outPort = readPort(settings, QStringLiteral("outport"), DefaultUdpOutPort);
        const int interval
            = qMax(MinUdpIntervalMs,
                   settings.value(QStringLiteral("interval"), DefaultUdpIntervalMs).toInt());
        if (inPort >= 0 && outPort >= 0) {
            auto* server = new JsonInterfaceUdpSocketServer(this, host, unsigned(inPort),
                                                            unsigned(outPort), interval, this);
            for (const PeriodicDataRow& row : qAsConst(webPeriodicRows))
                server->addPeriodicData(row.tagName, row.trigger);
            server->start();
        }
    }
    settings.endGroup();
}

void OrvaneLink::stopWebServices()
{
    // Handler threads read the stores and wait for this thread: they end
    // before anything they use, and a handler waiting here gives up.
    if (restListener)
        restListener->close();
}
