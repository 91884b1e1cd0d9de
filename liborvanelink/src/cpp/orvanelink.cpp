#include "orvanelink.h"

#include "app.h"
#include "appconfig.h"
#include "appdatabase.h"
#include "backlighthandler.h"
#include "battery.h"
#include "bgpcom.h"
#include "cfallbackservicec.h"
#include "configurationservice.h"
#include "data.h"
#include "gfallbackservicec.h"
#include "i2chandler.h"
#include "launcherclient.h"
#include "launchermessage.h"
#include "launcherprotocol.h"
#include "logqueue.h"
#include "machinestop.h"
#include "metatypes.h"
#include "notificationservice.h"
#include "notificationstorage.h"
#include "originguard.h"
#include "periodicdatahandler.h"
#include "servicebase.h"
#include "servicelayer.h"
#include "system/interfacelist.h"
#include "system/linkpriority.h"
#include "system/queuedcalls.h"
#include "system/threadtimers.h"
#include "systemeventservice.h"
#include "tag.h"
#include "tagdatabase.h"
#include "touchcontroller.h"
#include "transportlayer.h"
#include "user.h"
#include "userdatabase.h"
#include "wifisetupandstatus.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QThread>
#include <QTimer>
#include <QtQml>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {
const char* const UncreatableReason = "Do not instance!";
const QString I2cBusPath = QStringLiteral("/dev/i2c-2");
const QString ControlSystemType = QStringLiteral("controlSystem");

const QString TypeKey = QStringLiteral("type");
const QString WifiNameKey = QStringLiteral("SID1");
const QString WifiPassphraseKey = QStringLiteral("WPA1");

const QString RssiTagName = QStringLiteral("g_link_rssi");
const QString DataValidTagName = QStringLiteral("tagDataValid");
const QString DataValidTagLabel = QStringLiteral("Tag data valid");
const QString SystemStateTagName = QStringLiteral("systemEventServiceState");
const QString RemoteIdTagName = QStringLiteral("ru_identity");
const QString Wlan0IpTagName = QStringLiteral("wlan0ip");
const QString Eth0IpTagName = QStringLiteral("eth0ip");
const QString GLinkCableTagName = QStringLiteral("g_link_cable");
constexpr int RssiStartValue = 1;

const QString Eth0Name = QStringLiteral("eth0");
const QString Wlan0Name = QStringLiteral("wlan0");
const QString NoIpAddress = QStringLiteral("No IP Address");

constexpr uint RemoteIdMask = 0xFFFF;
// How often a caller waiting for the main thread looks whether its own
// thread is being stopped (ms).
constexpr int InterruptionCheckMs = 20;
constexpr int LocalNotificationReference = -1;

const QString LedTagName = QStringLiteral("led_control_1_to_8");
constexpr int LedValueMask = 0xFF;
constexpr int RefusedLedValue = -1;

// A command for the base unit is 1 to 16 bytes.
constexpr int MinCommandBytes = 1;
constexpr int MaxCommandBytes = 16;

using LauncherProtocol::AppCloseCommand;
using LauncherProtocol::AppStartCommand;
using LauncherProtocol::UserLoginCommand;
using LauncherProtocol::UserLogOutCommand;

// The first address entry of the named interface among those listed, as
// text, or "No IP Address" when it has none or is not listed.
QString firstAddressText(const QList<QNetworkInterface>& interfaces, const QString& interfaceName)
{
    for (const QNetworkInterface& interface : interfaces) {
        if (interface.name() != interfaceName)
            continue;
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        return entries.isEmpty() ? NoIpAddress : entries.first().ip().toString();
    }
    return NoIpAddress;
}

// The four sticks that must stand at rest for any caller to arm.
const char* const JoystickTags[] = { "joystick_01", "joystick_02", "joystick_03", "joystick_04" };

// A stick's reading counts as at rest only when it is a number equal to 0
// that has arrived: a tag from the tables holds the null value of its type
// until the link first writes it, and text (even "" or "0") is no reading.
bool isRestingReading(const QVariant& reading)
{
    if (reading.isNull())
        return false;
    switch (reading.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return reading.toLongLong() == 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return reading.toDouble() == 0.0;
    default:
        return false;
    }
}

// Facades whose G-link controller runs, for the exit routine. Used in the
// main thread only; never destroyed, as it is read while the process ends.
QList<OrvaneLink*>& facadesWithGLink()
{
    static auto* facades = new QList<OrvaneLink*>;
    return *facades;
}
} // namespace

// The steps run in this order, and the order is observable: in the log, in
// which objects exist when a signal first fires, and in the thread that owns
// each object. A new step goes in its place by name.
OrvaneLink::OrvaneLink(QObject* parent)
    : QObject(parent)
{
    bgpCom = nullptr;
    m_touchController = nullptr;
    mainThreadCalls = new QueuedCalls(this);

    // Inherited by every program this one starts.
    qputenv("QT_MESSAGE_PATTERN", LauncherProtocol::MessagePattern);
    // The program's log lines go to standard error from a thread of their
    // own, so no thread that logs, least of all one carrying a machine stop,
    // waits for the output. A handler the program installed before stays.
    LogQueue::install();

    registerTypes();
    buildStores();
    initWifi();
    initTouchController();
    addFacadeTags();
    // Before the G-link hook, whose controller feeds it.
    periodicDataHandler = new PeriodicDataHandler(this, tagDatabase);
    hookGLinkController();
    launcherClient = new LauncherClient(LauncherProtocol::ServerName, this);
    machineStop = new MachineStop(nullptr);
    startServiceThread();
    takeServices();
    connectServices();
    buildDeviceHandlers();
    if (configurationService)
        configurationService->requestConfigurationParameters();
    initWebServices();
    startAddressPoll();
    registerQmlInterfaces();
}

void OrvaneLink::registerTypes()
{
    registerOrvaneMetaTypes();
    qmlRegisterUncreatableType<OrvaneLinkDefines>("Zelkora.Defines", 1, 0, "Defines",
                                                  UncreatableReason);
    qmlRegisterUncreatableType<SystemEventService>("Zelkora.Services", 1, 0, "SystemEvent",
                                                   UncreatableReason);
}

void OrvaneLink::buildStores()
{
    notificationStore = new NotificationStorage(this);

    applications = new AppDatabase(this);
    applications->prePopulate();
    thisApp = applications->getThisApp();
    qDebug() << "-------------------- OrvaneLink launched by"
             << (thisApp ? thisApp->getName() : QCoreApplication::applicationName())
             << "--------------------";

    users = new UserDatabase(applications, this);

    tagDatabase = new TagDatabase(this);
    tagDatabase->prePopulate();
    if (Tag* rssi = tagDatabase->get(RssiTagName))
        rssi->setValue(QVariant(RssiStartValue));
}

void OrvaneLink::addFacadeTags()
{
    auto* dataValid = new Tag(DataValidTagName, this);
    dataValid->setLabel(DataValidTagLabel);
    tagDatabase->append(dataValid);
    systemStateTag = new Tag(SystemStateTagName, this);
    tagDatabase->append(systemStateTag);
}

void OrvaneLink::hookGLinkController()
{
    remoteIdTag = tagDatabase->get(RemoteIdTagName);
    if (!remoteIdTag) {
        qWarning() << "orvaneLink: The remoteIdTag (ru_identity) don't exists!";
    } else if (thisApp && thisApp->getConfig(TypeKey)) {
        connect(remoteIdTag, SIGNAL(valueUpdated(QVariant)), this,
                SLOT(initializeBGPCom(QVariant)));
    }
}

void OrvaneLink::startServiceThread()
{
    serviceThread = new QThread();
    serviceLayer = new ServiceLayer(tagDatabase, nullptr);
    serviceLayer->moveToThread(serviceThread);
    LinkPriority::raiseWhenStarted(serviceThread);
    serviceThread->start(QThread::InheritPriority);
    connect(serviceThread, SIGNAL(finished()), serviceLayer, SLOT(deleteLater()));
    // Waits until the transport layer and the six services exist.
    QMetaObject::invokeMethod(serviceLayer, "initialize", Qt::BlockingQueuedConnection);
}

void OrvaneLink::takeServices()
{
    services = serviceLayer->getServices();
    eventService = qobject_cast<SystemEventService*>(services.value(SERV_ID_SYSTEM_EVENT));
    configurationService
        = qobject_cast<ConfigurationService*>(services.value(SERV_ID_CONFIGURATION));
    if (configurationService)
        configurationService->setConfigurationParameters(thisApp);
    cFallbackService = qobject_cast<CFallbackServiceC*>(services.value(SERV_ID_CFALLBACK));
    gFallbackService = qobject_cast<GfallbackServiceC*>(services.value(SERV_ID_GFALLBACK));
    notificationService = qobject_cast<NotificationService*>(services.value(SERV_ID_NOTIFICATION));
}

void OrvaneLink::connectServices()
{
    connect(notificationService,
            SIGNAL(notificationNew(QString, NOTIFICATION_ID_T, int,
                                   OrvaneLinkDefines::NotificationSeverity)),
            this,
            SLOT(newNotificationSlot(QString, NOTIFICATION_ID_T, int,
                                     OrvaneLinkDefines::NotificationSeverity)));
    connect(notificationService,
            SIGNAL(popupNotificationNew(QString, NOTIFICATION_ID_T, int,
                                        OrvaneLinkDefines::NotificationSeverity)),
            this,
            SLOT(newPopupNotificationSlot(QString, NOTIFICATION_ID_T, int,
                                          OrvaneLinkDefines::NotificationSeverity)));
    connect(this, SIGNAL(ackNotification(int)), notificationService, SLOT(acknowledge(int)));
    connect(notificationService, SIGNAL(resetNotification(int)), notificationStore,
            SLOT(notificationResetSlot(int)));
    connect(notificationService, SIGNAL(resetNotification(int)), this,
            SIGNAL(removePopupNotification(int)));
    connect(this, SIGNAL(buzzer(int, bool)), notificationService, SLOT(buzzer(int, bool)));
    connect(this, SIGNAL(vibrate(int, int, bool)), notificationService,
            SLOT(vibrate(int, int, bool)));
    connect(eventService, SIGNAL(systemStateChanged(quint8)), this,
            SLOT(newSystemEventState(quint8)));
    connect(eventService, SIGNAL(exitApplication()), this, SLOT(closeAppSlot()));
    if (eventService)
        connect(eventService, &SystemEventService::unselectEnded, this, [this](bool acknowledged) {
            endUnselectWait(acknowledged ? "acknowledged" : "given up");
        });
    connect(machineStop, SIGNAL(stopPressed()), eventService, SLOT(machineStop()));
    connect(eventService, SIGNAL(systemStateReported(quint8)), this,
            SLOT(newSystemEventState(quint8)));
    // The service thread runs since startServiceThread(): the firmware may
    // have acknowledged RESET already, and a WAITING reported before the
    // connection above was lost, leaving a remote that never selects. The
    // service reports its state once more, behind any change already queued.
    QMetaObject::invokeMethod(eventService, "reportState", Qt::QueuedConnection);
}

void OrvaneLink::buildDeviceHandlers()
{
    i2c2Handler = new i2cHandler(this, I2cBusPath);
    batteryHandler = new battery(this, tagDatabase, i2c2Handler);
    backlightHandler = new BacklightHandler(this, tagDatabase, i2c2Handler);
}

void OrvaneLink::startAddressPoll()
{
    interfaceList = std::make_unique<InterfaceList>();
    checkMyIpTimer = new QTimer();
    connect(checkMyIpTimer, &QTimer::timeout, this, &OrvaneLink::checkMyIp);
    checkMyIpTimer->start(CheckMyIpIntervalMs);
}

void OrvaneLink::registerQmlInterfaces()
{
    // Interface names only: QML gets these objects from the facade and the
    // stores, never creates them. The one form the whole 5.9 to 5.15 range
    // offers is deprecated in 5.15.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qmlRegisterInterface<Data>("Data");
    qmlRegisterInterface<App>("App");
    qmlRegisterInterface<User>("User");
    qmlRegisterInterface<Tag>("Tag");
    qmlRegisterInterface<TagDatabase>("Tags");
    qmlRegisterInterface<AppDatabase>("Applications");
    qmlRegisterInterface<UserDatabase>("Users");
    qmlRegisterInterface<NotificationStorage>("NotificationStorage");
    qmlRegisterInterface<BacklightHandler>("BacklightHandler");
    QT_WARNING_POP
}

OrvaneLink::~OrvaneLink()
{
    stopWebServices();
    // The G-link controller and its transports write tags of the store:
    // they end first.
    endGLinkController();
    serviceThread->quit();
    serviceThread->wait(ServiceThreadQuitWaitMs);
    // The WiFi and touch handlers write tags of the store, which goes with
    // the facade: their threads must have stopped first. Both run only
    // timers and queued calls, so they end after the call in progress.
    for (QObject* handler :
         { static_cast<QObject*>(wss), static_cast<QObject*>(m_touchController) }) {
        QThread* thread = handler ? handler->thread() : nullptr;
        if (thread && thread != QThread::currentThread()) {
            thread->quit();
            thread->wait();
        }
    }
}

void OrvaneLink::initWifi()
{
    auto* wifiThread = new QThread();
    wss = new WifiSetupAndStatus(tagDatabase, nullptr);
    wss->moveToThread(wifiThread);
    connect(wifiThread, &QThread::started, wss, &WifiSetupAndStatus::run);
    wifiThread->start(QThread::InheritPriority);

    QString networkName;
    QString passphrase;
    if (thisApp) {
        if (AppConfig* row = thisApp->getConfig(WifiNameKey))
            networkName = row->getValue();
        else
            qWarning() << "Could not find SID1 key in configfile app.csv... ( needed for wifi "
                          "setup )";
        if (AppConfig* row = thisApp->getConfig(WifiPassphraseKey))
            passphrase = row->getValue();
        else
            qWarning() << "Could not find WPA1 key in configfile app.csv... ( needed for wifi "
                          "setup )";
    }
    if (!networkName.isEmpty()) {
        QMetaObject::invokeMethod(wss, "connectToWifi", Qt::AutoConnection,
                                  Q_ARG(QString, networkName), Q_ARG(QString, passphrase));
    }
}

void OrvaneLink::initTouchController()
{
    m_touchController = new TouchController(tagDatabase, nullptr);
    qDebug() << "TouchMode" << m_touchController->touchMode();
    auto* touchThread = new QThread();
    m_touchController->moveToThread(touchThread);
    touchThread->start(QThread::InheritPriority);
}

bool OrvaneLink::isControlSystem() const
{
    return thisApp && thisApp->getType() == ControlSystemType;
}

void OrvaneLink::initializeBGPCom(QVariant value)
{
    Q_UNUSED(value)
    if (!thisApp)
        return;
    AppConfig* type = thisApp->getConfig(TypeKey);
    if (!type || type->getValue() != ControlSystemType)
        return;
    if (bgpCom) {
        qCritical() << "This shall not happen... a remote shall never be change id number.";
        return;
    }
    const quint16 remoteId = quint16(remoteIdTag->getValue().toUInt() & RemoteIdMask);
    bgpCom = new BGPCom(remoteId, gFallbackService, tagDatabase, thisApp, nullptr);
    connect(bgpCom, &BGPCom::readyReadCmd, this, &OrvaneLink::recvCmdSlot);
    connect(this, &OrvaneLink::sendCmdSignal, bgpCom, &BGPCom::sendCmd);
    if (eventService)
        connect(eventService, &SystemEventService::systemEmergencyStop, bgpCom,
                &BGPCom::sendMachineStop);
    if (cFallbackService) {
        connect(bgpCom, &BGPCom::sendServiceForwardToService, cFallbackService,
                &CFallbackServiceC::CFallbackRx);
        connect(cFallbackService, &CFallbackServiceC::cFallbackTx, bgpCom,
                &BGPCom::recvServiceForward);
    }
    connect(bgpCom, &BGPCom::readyReadPeriodic, periodicDataHandler,
            &PeriodicDataHandler::recvPeriodicData);
    connect(bgpCom, &BGPCom::comErrorNotification, this, &OrvaneLink::newLocalNotificationSlot);

    bgpComThread = new QThread;
    bgpComThread->setObjectName(QStringLiteral("GLinkController"));
    connect(bgpComThread, &QThread::started, bgpCom, &BGPCom::run);
    stopTimersWhenThreadEnds(bgpComThread, bgpCom); // deleted from here later
    bgpCom->moveToThread(bgpComThread);
    LinkPriority::raiseWhenStarted(bgpComThread);
    bgpComThread->start(QThread::InheritPriority);

    facadesWithGLink().append(this);
    qRemovePostRoutine(&OrvaneLink::endGLinkControllersAtExit); // registered once
    qAddPostRoutine(&OrvaneLink::endGLinkControllersAtExit);
}

void OrvaneLink::endGLinkController()
{
    facadesWithGLink().removeAll(this);
    if (!bgpComThread)
        return;
    bgpComThread->quit();
    bgpComThread->wait();
    delete bgpCom; // its destructor waits for the transports' threads
    bgpCom = nullptr;
    delete bgpComThread;
    bgpComThread = nullptr;
}

void OrvaneLink::endGLinkControllersAtExit()
{
    const QList<OrvaneLink*> facades = facadesWithGLink();
    for (OrvaneLink* facade : facades)
        facade->endGLinkController();
}

void OrvaneLink::checkMyIp()
{
    Tag* eth0 = addressTag(&eth0IpTag, Eth0IpTagName, "eth0Ip");
    Tag* wlan0 = addressTag(&wlan0IpTag, Wlan0IpTagName, "wlan0ip");
    Tag* cable = addressTag(&gLinkCableTag, GLinkCableTagName, "g_link_cable");

    // One listing serves both names (a lookup by name lists everything too),
    // and it is made only after the interfaces or their addresses changed.
    const QList<QNetworkInterface>& interfaces = interfaceList->current();
    // Before the tags: whoever sees an address there may use it on the web.
    if (originGuard)
        originGuard->setInterfaces(interfaces);
    const QString eth0Text = firstAddressText(interfaces, Eth0Name);
    if (eth0)
        eth0->setValue(QVariant(eth0Text));
    if (wlan0)
        wlan0->setValue(QVariant(firstAddressText(interfaces, Wlan0Name)));
    if (cable)
        cable->setValue(QVariant(eth0Text != NoIpAddress ? 1 : 0));
}

Tag* OrvaneLink::addressTag(Tag** cached, const QString& name, const char* logName)
{
    if (!*cached)
        *cached = tagDatabase->get(name);
    if (!*cached)
        qCritical() << "Tag " << QString::fromLatin1(logName) << " not found!";
    return *cached;
}

bool OrvaneLink::runInMainThread(const std::function<void()>& operation)
{
    if (QThread::currentThread() == thread()) {
        operation();
        return true;
    }
    // The call's state, shared with the queued functor, which may run after
    // a withdrawn caller has returned: it then finds Withdrawn and does
    // nothing, never touching the caller's `operation`.
    struct Call
    {
        enum State { Queued, Running, Done, Withdrawn };
        std::mutex mutex;
        std::condition_variable changed;
        State state = Queued;
    };
    auto call = std::make_shared<Call>();
    const std::function<void()>* waiting = &operation;
    mainThreadCalls->post([call, waiting] {
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            if (call->state == Call::Withdrawn)
                return;
            call->state = Call::Running;
        }
        (*waiting)();
        std::lock_guard<std::mutex> lock(call->mutex);
        call->state = Call::Done;
        call->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(call->mutex);
    while (call->state != Call::Done) {
        if (call->state == Call::Queued && QThread::currentThread()->isInterruptionRequested()) {
            call->state = Call::Withdrawn;
            return false;
        }
        call->changed.wait_for(lock, std::chrono::milliseconds(InterruptionCheckMs));
    }
    return true;
}

bool OrvaneLink::gLinkRefusesArming()
{
    // Without a controller (every program but a control-system application
    // after its first remote id) arming goes to the state machine.
    if (!bgpCom || bgpCom->isAppHashOk())
        return false;
    bgpCom->notifyAppHashError();
    return true;
}

void OrvaneLink::sendToLauncher(const QString& command, const QString& data)
{
    launcherClient->sendMessage(LauncherMessage(command, data).getMessage());
}

void OrvaneLink::arm()
{
    runInMainThread([this] {
        if (gLinkRefusesArming())
            return;
        if (eventService)
            eventService->arm();
    });
}

bool OrvaneLink::joysticksAtRest() const
{
    for (const char* name : JoystickTags) {
        const Tag* joystick = tagDatabase->get(QLatin1String(name));
        if (!joystick || !isRestingReading(joystick->getValue()))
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

void OrvaneLink::disarm()
{
    runInMainThread([this] {
        if (eventService)
            eventService->disarm();
    });
}

bool OrvaneLink::hasGLinkController()
{
    bool exists = false;
    runInMainThread([this, &exists] { exists = bgpCom != nullptr; });
    return exists;
}

void OrvaneLink::startApp(QString tag, QString password)
{
    runInMainThread([this, &tag, &password] {
        emit appStarting();
        launchingApp = qobject_cast<App*>(applications->get(tag));
        if (!launchingApp) {
            emit appStartFailed();
            qWarning() << "orvaneLink::startApp: The application" << tag << "don't exists.";
            return;
        }
        if (launchingApp->hasPassword() && password != launchingApp->getPassword()) {
            emit appStartFailed();
            qWarning() << "orvaneLink::startApp: The application requires a password to start. "
                          "Please pass the password as the second argument in startApp( tag, "
                          "password )";
            return;
        }
        const QString path
            = launchingApp->getDirectory() + QLatin1Char('/') + launchingApp->getExecutableName();
        qDebug() << "launcing" << path;
        // The microcontroller asks the new application's keys from now on.
        if (configurationService)
            configurationService->setConfigurationParameters(launchingApp);
        sendToLauncher(AppStartCommand, path);
    });
}

const int OrvaneLink::CloseAppUnselectWaitMs = 4 * TransportLayer::GiveUpMs;

void OrvaneLink::closeApp()
{
    runInMainThread([this] {
        if (unselectWait) {
            qDebug() << "OrvaneLink::closeApp: already waiting for the UNSELECT, ignored";
            return;
        }
        if (!isControlSystem() || !eventService) {
            sendAppClose();
            return;
        }
        // The launcher ends this program on "appClose": it goes once the
        // microcontroller has the UNSELECT, or the link has given it up.
        unselectWait = new QTimer(this);
        unselectWait->setSingleShot(true);
        connect(unselectWait, &QTimer::timeout, this, [this] {
            qWarning() << "OrvaneLink::closeApp: no word on the UNSELECT within"
                       << CloseAppUnselectWaitMs << "ms, closing all the same";
            endUnselectWait(nullptr);
        });
        unselectWait->start(CloseAppUnselectWaitMs);
        eventService->unselectSystem();
    });
}

void OrvaneLink::endUnselectWait(const char* outcome)
{
    if (!unselectWait)
        return;
    if (outcome)
        qDebug() << "OrvaneLink::closeApp: UNSELECT" << outcome;
    unselectWait->deleteLater();
    unselectWait = nullptr;
    sendAppClose();
}

void OrvaneLink::sendAppClose()
{
    sendToLauncher(AppCloseCommand);
    launcherClient->whenWritten(this, [this] { emit appCloseSent(); });
}

void OrvaneLink::userLogin(QString user)
{
    runInMainThread([this, &user] {
        User* known = users->getUser(user);
        if (!known) {
            qWarning() << "orvaneLink::loginUser: User" << user << "don't exists";
            return;
        }
        sendToLauncher(UserLoginCommand, user);
        users->setCurrentUser(known);
    });
}

void OrvaneLink::userLogOut()
{
    runInMainThread([this] {
        // With nobody logged in the bare command still tells the launcher to
        // forget any user it keeps.
        const User* current = users->getCurrentUser();
        sendToLauncher(UserLogOutCommand, current ? current->getTag() : QString());
    });
}

Tag* OrvaneLink::ledTag(int ledNo, const char* operation, QByteArray* bytes) const
{
    Tag* leds = tagDatabase->get(LedTagName);
    if (!leds) {
        qWarning() << operation << "no tag" << LedTagName;
        return nullptr;
    }
    // One LED per byte the tag holds: the bytes checked are the bytes used.
    *bytes = leds->getRawData();
    if (ledNo < 1 || ledNo > bytes->size()) {
        qWarning() << operation << "LED number" << ledNo << "outside 1 to" << bytes->size()
                   << "- refused";
        return nullptr;
    }
    return leds;
}

int OrvaneLink::getLedValue(int ledNo)
{
    QByteArray bytes;
    if (!ledTag(ledNo, "orvaneLink::getLedValue:", &bytes))
        return RefusedLedValue;
    return quint8(bytes.at(ledNo - 1));
}

void OrvaneLink::setLedValue(int ledNo, int value)
{
    runInMainThread([this, ledNo, value] {
        QByteArray bytes;
        Tag* leds = ledTag(ledNo, "orvaneLink::setLedValue:", &bytes);
        if (!leds)
            return;
        bytes[ledNo - 1] = char(value & LedValueMask);
        leds->setValue(bytes);
    });
}

TagDatabase* OrvaneLink::getTags()
{
    return tagDatabase;
}

AppDatabase* OrvaneLink::getApps()
{
    if (User* current = users->getCurrentUser())
        return current->getApps();
    return applications;
}

UserDatabase* OrvaneLink::getUsers()
{
    return users;
}

NotificationStorage* OrvaneLink::getNotificationStore()
{
    return notificationStore;
}

BacklightHandler* OrvaneLink::getBacklightHandler()
{
    return backlightHandler;
}

void OrvaneLink::setTouchMode(int mode)
{
    runInMainThread([this, mode] {
        if (m_touchController)
            m_touchController->setTouchMode(mode);
    });
}

void OrvaneLink::newSystemEventState(quint8 state)
{
    runInMainThread([this, state] {
        // The state reported again at start-up may already have been handled.
        if (int(state) == handledSystemState)
            return;
        handledSystemState = int(state);
        systemStateTag->setValue(QVariant(int(state)));
        if (state == SystemEventService::WAITING && isControlSystem() && eventService)
            eventService->selectSystem();
    });
}

void OrvaneLink::ackNotificationSlot(int reference)
{
    runInMainThread([this, reference] {
        notificationStore->markAsAcked(reference);
        emit ackNotification(reference);
    });
}

void OrvaneLink::newNotificationSlot(QString message, NOTIFICATION_ID_T id, int reference,
                                     OrvaneLinkDefines::NotificationSeverity severity)
{
    runInMainThread([&] {
        notificationStore->insert(message, id, false, reference, severity);
        emit newNotification(message, id, reference, quint8(severity));
    });
}

void OrvaneLink::newPopupNotificationSlot(QString message, NOTIFICATION_ID_T id, int reference,
                                          OrvaneLinkDefines::NotificationSeverity severity)
{
    runInMainThread([&] {
        notificationStore->insert(message, id, true, reference, severity);
        emit newPopupNotification(message, id, reference, quint8(severity));
    });
}

void OrvaneLink::vibrateSlot(int numOfVibrations, int whichMotor, bool longSignal)
{
    runInMainThread([&] { emit vibrate(numOfVibrations, whichMotor, longSignal); });
}

void OrvaneLink::buzzerSlot(int numOfBuzzes, bool longSignal)
{
    runInMainThread([&] { emit buzzer(numOfBuzzes, longSignal); });
}

void OrvaneLink::sendCmd(QByteArray data)
{
    runInMainThread([this, &data] {
        if (data.size() < MinCommandBytes || data.size() > MaxCommandBytes) {
            qCritical("ERROR: sendCommand invalid data size (%d)", data.size());
            return;
        }
        emit sendCmdSignal(data);
    });
}

void OrvaneLink::sendCmd(QString data)
{
    // The base unit gets the UTF-8 bytes, so they are what is counted: a
    // text of 16 characters outside ASCII is longer than a command may be.
    sendCmd(data.toUtf8());
}

void OrvaneLink::recvCmdSlot(QByteArray data)
{
    runInMainThread([this, &data] {
        const int end = data.indexOf('\0');
        emit recvCmd(QString::fromUtf8(end < 0 ? data : data.left(end)));
        emit recvBinaryCmd(data);
    });
}

void OrvaneLink::closeAppSlot()
{
    closeApp();
}

void OrvaneLink::newLocalNotificationSlot(QString message, bool popup,
                                          OrvaneLinkDefines::NotificationSeverity severity,
                                          int reference)
{
    Q_UNUSED(reference)
    if (popup)
        newPopupNotificationSlot(message, NTFY_ID_GENERIC, LocalNotificationReference, severity);
    else
        newNotificationSlot(message, NTFY_ID_GENERIC, LocalNotificationReference, severity);
}
