#pragma once

#include "notificationtypes.h"
#include "orvanelinkdefines.h"
#include "periodicdatatable.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class App;
class AppDatabase;
class BacklightHandler;
class BGPCom;
class CFallbackServiceC;
class ConfigurationService;
class GfallbackServiceC;
class LauncherClient;
class MachineStop;
class NotificationService;
class NotificationStorage;
class PeriodicDataHandler;
class QueuedCalls;
class HttpListener;
class InterfaceList;
class OriginGuard;
class QSettings;
class QThread;
class QTimer;
class ServiceBase;
class ServiceLayer;
class SystemEventService;
class Tag;
class TagDatabase;
class TouchController;
class UserDatabase;
class WifiSetupAndStatus;
class battery;
class i2cHandler;

// The link library's facade: every program of the unit constructs exactly one,
// on its main thread, before it loads its QML. The constructor builds the
// whole library for the process (stores, notification history, the service
// thread with the internal-link stack, the device handlers in their threads)
// and wires it; QML, the web services and the programs reach the library
// through it. Lives in the main thread and is never deleted by the programs.
class OrvaneLink : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TagDatabase* tags READ getTags NOTIFY tagsChanged)
    Q_PROPERTY(AppDatabase* apps READ getApps NOTIFY appsChanged)
public:
    // Period of the address poll into `wlan0ip`, `eth0ip` and `g_link_cable`.
    static constexpr int CheckMyIpIntervalMs = 1000;
    // How long the destructor waits for the service thread to end.
    static constexpr unsigned long ServiceThreadQuitWaitMs = 200;
    // Bound on closeApp's wait for the UNSELECT: four times the time the
    // link keeps a message in flight before giving it up (150 ms), as the
    // UNSELECT may wait behind one message, and as much again for a busy
    // service thread.
    static const int CloseAppUnselectWaitMs;

    explicit OrvaneLink(QObject* parent = nullptr);
    ~OrvaneLink() override;

    // The operations below may be called from any thread (the REST API's
    // handler threads); those that act run in the facade's thread, so the
    // launcher socket, the notification history and the tags' change signals
    // are touched there only.

    // Arms the remote at the microcontroller (SELECTED, then ARMING), unless
    // the G-link controller has seen the application's checksum refused.
    Q_INVOKABLE void arm();
    // The one arming rule of every caller (the arm toggle, REST, JSON):
    // arms, as arm() does, only while every one of `joystick_01` to
    // `joystick_04` exists and reads a number equal to 0 that has arrived
    // from the link. Returns false, having sent nothing, otherwise.
    Q_INVOKABLE bool armWhenJoysticksAtRest();
    // The rule's test alone: see armWhenJoysticksAtRest().
    Q_INVOKABLE bool joysticksAtRest() const;
    Q_INVOKABLE void disarm();
    // Asks the launcher to end this program and start the application whose
    // record key is `tag` (its executable's name), after handing that
    // application's configuration to the microcontroller's configuration
    // service. Refused (appStartFailed) for an unknown application or a wrong
    // password.
    Q_INVOKABLE void startApp(QString tag, QString password = QString());
    // Asks the launcher to close this program ("appClose"). A control-system
    // application unselects the system first and sends "appClose" only once
    // the microcontroller has acknowledged the UNSELECT or the link has given
    // it up (at most CloseAppUnselectWaitMs later), the event loop running
    // meanwhile; a call while it waits is ignored. appCloseSent() follows.
    Q_INVOKABLE void closeApp();
    // Tells the launcher who logged in and makes that user current.
    Q_INVOKABLE void userLogin(QString user);
    // Tells the launcher the current user logged out; the user store keeps
    // its current user (QML clears it).
    Q_INVOKABLE void userLogOut();
    // LED `ledNo` (1 = first byte of `led_control_1_to_8`) as 0..255; -1 for
    // a number outside the tag's bytes or without the tag.
    Q_INVOKABLE int getLedValue(int ledNo);
    // Sets LED `ledNo` to the low 8 bits of `value`; the outgoing process data
    // carries it to the microcontroller. Numbers outside the tag's bytes are
    // refused.
    Q_INVOKABLE void setLedValue(int ledNo, int value);
    Q_INVOKABLE TagDatabase* getTags();
    // The current user's applications, or all applications when nobody is
    // logged in.
    Q_INVOKABLE AppDatabase* getApps();
    Q_INVOKABLE UserDatabase* getUsers();
    Q_INVOKABLE NotificationStorage* getNotificationStore();
    Q_INVOKABLE BacklightHandler* getBacklightHandler();
    Q_INVOKABLE void setTouchMode(int mode);
    // Whether a command for the base unit can go out: the G-link controller
    // exists (a control-system application after its first remote id).
    bool hasGLinkController();

signals:
    void tagsChanged();
    void appsChanged();
    void appStarting();
    void appStartFailed();
    void appStartSuccessful();
    void initService();
    // Acknowledges a notification at the microcontroller; also emitted by
    // QML popups themselves.
    void ackNotification(int reference);
    void newNotification(QString message, NOTIFICATION_ID_T id, int reference, quint8 severity);
    void newPopupNotification(QString message, NOTIFICATION_ID_T id, int reference,
                              quint8 severity);
    // The microcontroller withdrew the notification with that reference.
    void removePopupNotification(int reference);
    void vibrate(int numOfVibrations, int whichMotor, bool longSignal);
    void buzzer(int numOfBuzzes, bool longSignal);
    // A command for the base unit; reaches the G-link controller once it exists.
    void sendCmdSignal(const QByteArray& data);
    void recvCmd(QString data);
    void recvBinaryCmd(QByteArray data);
    // "appClose" has left through the launcher socket (or the socket can
    // write no more).
    void appCloseSent();

public slots:
    // Mirrors the state machine's state into tag `systemEventServiceState`;
    // a control-system application answers WAITING by selecting the system.
    void newSystemEventState(quint8 state);
    // Marks the stored entry acknowledged and acknowledges it at the
    // microcontroller.
    void ackNotificationSlot(int reference);
    // Stores a notification in the history and re-emits it to QML and the
    // JSON interface.
    void newNotificationSlot(QString message, NOTIFICATION_ID_T id, int reference,
                             OrvaneLinkDefines::NotificationSeverity severity);
    void newPopupNotificationSlot(QString message, NOTIFICATION_ID_T id, int reference,
                                  OrvaneLinkDefines::NotificationSeverity severity);
    void vibrateSlot(int numOfVibrations, int whichMotor, bool longSignal);
    void buzzerSlot(int numOfBuzzes, bool longSignal);
    // A command for the base unit: 1 to 16 bytes, else refused with a
    // critical message. The text form is sent as its UTF-8 bytes, which are
    // what is counted.
    void sendCmd(QByteArray data);
    void sendCmd(QString data);
    // A command body from the base unit: `recvCmd` with the text before the
    // first zero byte, then `recvBinaryCmd` with every byte.
    void recvCmdSlot(QByteArray data);
    void closeAppSlot();
    // A notice raised inside the unit: stored and shown as kind
    // NTFY_ID_GENERIC with reference -1, so it is never acknowledged at the
    // microcontroller; `reference` is not used.
    void newLocalNotificationSlot(QString message, bool popup,
                                  OrvaneLinkDefines::NotificationSeverity severity, int reference);

private slots:
    // Connected to `ru_identity` in applications with a `type` row; builds
    // the G-link controller once in a control-system application. The
    // argument is not used: the tag is read again.
    void initializeBGPCom(QVariant value);
    // The address poll: first addresses of eth0 and wlan0 into `eth0ip` and
    // `wlan0ip`, and `g_link_cable` 1 while eth0 has one; the web services'
    // origin guard learns the addresses first.
    void checkMyIp();

private:
    // Ends the G-link controller and its transports, their threads first.
    void endGLinkController();
    // Runs as the application object is destroyed: programs never delete the
    // facade, and a G-link thread still reconnecting while the process tears
    // down the network library would crash it.
    static void endGLinkControllersAtExit();
    // The constructor's steps, in the order it calls them.
    void registerTypes();
    // The notification history, the applications (and `thisApp`), the
    // operators and the tag store.
    void buildStores();
    // The WiFi handler in a thread of its own, joining the network that
    // app.csv names.
    void initWifi();
    // The touch controller in a thread of its own.
    void initTouchController();
    // The facade's own tags `tagDataValid` and `systemEventServiceState`.
    void addFacadeTags();
    // Builds the G-link controller once `ru_identity` gets its value, in an
    // application with a `type` row.
    void hookGLinkController();
    // The internal-link service layer in the service thread; returns once
    // its six services exist.
    void startServiceThread();
    void takeServices();
    void connectServices();
    // The I2C bus, battery and backlight handlers.
    void buildDeviceHandlers();
    void initWebServices();
    // The JSON transports of the groups `websockets` and `udpserver`.
    void startWebSockets(const QString& settingsPath);
    void startUdpServer(const QString& settingsPath);
    void startAddressPoll();
    void registerQmlInterfaces();
    // Stops the HTTP listener and its handler threads.
    void stopWebServices();
    bool isControlSystem() const;
    // Runs `operation` in the facade's thread: at once when called there,
    // otherwise queued there while the caller waits for it to end. A caller
    // whose thread is asked to stop (QThread::requestInterruption) while the
    // operation has not started yet withdraws it and returns false, so a
    // thread that waits here can always be ended from the main thread.
    bool runInMainThread(const std::function<void()>& operation);
    // True when arming must stop because the G-link controller has seen the
    // base unit refuse the application's checksum (it then raises its
    // notice). Without a controller nothing is refused.
    bool gLinkRefusesArming();
    void sendToLauncher(const QString& command, const QString& data = QString());
    // The end of closeApp's wait, logged with `outcome` when given:
    // "appClose" goes out.
    void endUnselectWait(const char* outcome);
    void sendAppClose();
    // Tag `led_control_1_to_8`, its bytes copied into `bytes`, when `ledNo`
    // names one of them; null, logged with `operation` in front, otherwise.
    Tag* ledTag(int ledNo, const char* operation, QByteArray* bytes) const;
    // The tag, looked up on first need and then kept; null with a critical
    // message (`logName` spelled as the message spells it) while missing.
    Tag* addressTag(Tag** cached, const QString& name, const char* logName);

    TagDatabase* tagDatabase = nullptr;
    AppDatabase* applications = nullptr;
    Tag* systemStateTag = nullptr;
    // The event service's state last handled here (-1: none yet).
    int handledSystemState = -1;
    App* thisApp = nullptr;
    App* launchingApp = nullptr;
    UserDatabase* users = nullptr;
    LauncherClient* launcherClient = nullptr;
    BGPCom* bgpCom = nullptr;
    ServiceLayer* serviceLayer = nullptr;
    QThread* serviceThread = nullptr;
    // Carries runInMainThread's calls from the handler threads.
    QueuedCalls* mainThreadCalls = nullptr;
    SystemEventService* eventService = nullptr;
    ConfigurationService* configurationService = nullptr;
    NotificationService* notificationService = nullptr;
    CFallbackServiceC* cFallbackService = nullptr;
    GfallbackServiceC* gFallbackService = nullptr;
    PeriodicDataHandler* periodicDataHandler = nullptr;
    i2cHandler* i2c2Handler = nullptr;
    battery* batteryHandler = nullptr;
    BacklightHandler* backlightHandler = nullptr;
    TouchController* m_touchController = nullptr;
    QMap<quint8, ServiceBase*> services;
    NotificationStorage* notificationStore = nullptr;
    Tag* remoteIdTag = nullptr;
    MachineStop* machineStop = nullptr;
    QThread* bgpComThread = nullptr;
    QTimer* checkMyIpTimer = nullptr;
    // Runs while closeApp waits for the UNSELECT.
    QTimer* unselectWait = nullptr;
    WifiSetupAndStatus* wss = nullptr;

    // Web services: "webservices.cfg", the REST API's listener, the gate of
    // requests that act on the unit, and the rows of "periodicdata.csv" for
    // the JSON transports.
    QSettings* webServicesSettings = nullptr;
    QPointer<HttpListener> restListener;
    OriginGuard* originGuard = nullptr;
    QList<PeriodicDataRow> webPeriodicRows;

    // The address poll's tags, remembered once found, and the interfaces it
    // reads, listed anew only after a change.
    std::unique_ptr<InterfaceList> interfaceList;
    Tag* wlan0IpTag = nullptr;
    Tag* eth0IpTag = nullptr;
    Tag* gLinkCableTag = nullptr;
};
