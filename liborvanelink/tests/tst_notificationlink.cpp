#include "mcunotificationservice.h"
#include "mcusimulator.h"
#include "metatypes.h"
#include "notificationservice.h"
#include "notificationstorage.h"
#include "servicelayerthread.h"
#include "simulatorthread.h"
#include "testenv.h"
#include "testmain.h"

#include <QThread>
#include <QtTest>

#include <memory>

namespace {

constexpr int WaitMs = 5000;

// One notification as it reached the main thread.
struct Received
{
    bool popup = false;
    QString message;
    int id = 0;
    int reference = 0;
    OrvaneLinkDefines::NotificationSeverity severity = OrvaneLinkDefines::INFO;
    bool inMainThread = false;
};

} // namespace

// Stands in for the facade in the main thread: wired to the notification
// service by signature strings with the automatic connection type, stores
// what arrives in the notification history and sends the operator's
// acknowledgements and audible requests.
class FacadeStandIn : public QObject
{
    Q_OBJECT
public:
    explicit FacadeStandIn(NotificationStorage* store)
        : store(store)
    {
    }

    QList<Received> received;

signals:
    void ackNotification(int reference);
    void buzzer(int numOfBuzzes, bool longSignal);
    void vibrate(int numOfVibrations, int whichMotor, bool longSignal);

public slots:
    void newNotificationSlot(QString message, NOTIFICATION_ID_T id, int reference,
                             OrvaneLinkDefines::NotificationSeverity severity)
    {
        record(false, message, id, reference, severity);
    }
    void newPopupNotificationSlot(QString message, NOTIFICATION_ID_T id, int reference,
                                  OrvaneLinkDefines::NotificationSeverity severity)
    {
        record(true, message, id, reference, severity);
    }

private:
    void record(bool popup, const QString& message, NOTIFICATION_ID_T id, int reference,
                OrvaneLinkDefines::NotificationSeverity severity)
    {
        received.append({ popup, message, int(id), reference, severity,
                          QThread::currentThread() == qApp->thread() });
        store->insert(message, id, popup, reference, severity);
    }

    NotificationStorage* store;
};

// Service 3 end to end: the simulated firmware on a pseudo-terminal in a
// thread of its own (it must acknowledge within the link's 50 ms however busy
// the test's thread is), the real serial port, transport layer and service
// layer in a service thread, and the notification history in the main thread.
class TestNotificationLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void popupReachesTheMainThreadAndItsAcknowledgementGoesBack();
    void plainNotificationsOfEverySeverity_data();
    void plainNotificationsOfEverySeverity();
    void textIsCutAtItsNulAndMayBeEmpty();
    void tooShortNotificationIsDropped();
    void withdrawalRemovesTheStoredEntry_data();
    void withdrawalRemovesTheStoredEntry();
    void buzzerAndVibrationReachTheFirmware();

private:
    QList<Received> received() const { return facade->received; }
    // Runs `f` in the simulator's thread and waits for it.
    template<typename F> void inSimulator(F f) { simulatorThread.run(f); }

    SimulatorThread simulatorThread { QStringLiteral("McuSimulator") };
    std::unique_ptr<McuSimulator> mcu;
    McuNotificationService* firmware = nullptr; // child of mcu
    QThread* serviceThread = nullptr;
    ServiceLayer* serviceLayer = nullptr; // deleted when its thread finishes
    NotificationService* service = nullptr;
    std::unique_ptr<NotificationStorage> store;
    std::unique_ptr<FacadeStandIn> facade;
};

void TestNotificationLink::initTestCase()
{
    registerOrvaneMetaTypes();
    mcu = std::make_unique<McuSimulator>(TestEnv::deviceRoot());
    firmware = new McuNotificationService(mcu.get());
    McuFaults faults;
    faults.retransmitIntervalMs = 1000; // one notification stays one on a loaded machine
    mcu->setFaults(faults);
    simulatorThread.adopt(mcu.get());
    bool started = false;
    inSimulator([&] { started = mcu->start(); });
    QVERIFY2(started, qPrintable(mcu->errorString()));

    serviceThread = new QThread();
    serviceLayer = startServiceLayer(serviceThread);
    QVERIFY(serviceLayer);
    service = qobject_cast<NotificationService*>(
        serviceLayer->getServices().value(SERV_ID_NOTIFICATION));
    QVERIFY(service);
    QCOMPARE(service->thread(), serviceThread);

    store = std::make_unique<NotificationStorage>();
    facade = std::make_unique<FacadeStandIn>(store.get());
    QVERIFY(connect(service,
                    SIGNAL(notificationNew(QString, NOTIFICATION_ID_T, int,
                                           OrvaneLinkDefines::NotificationSeverity)),
                    facade.get(),
                    SLOT(newNotificationSlot(QString, NOTIFICATION_ID_T, int,
                                             OrvaneLinkDefines::NotificationSeverity))));
    QVERIFY(connect(service,
                    SIGNAL(popupNotificationNew(QString, NOTIFICATION_ID_T, int,
                                                OrvaneLinkDefines::NotificationSeverity)),
                    facade.get(),
                    SLOT(newPopupNotificationSlot(QString, NOTIFICATION_ID_T, int,
                                                  OrvaneLinkDefines::NotificationSeverity))));
    QVERIFY(connect(facade.get(), SIGNAL(ackNotification(int)), service, SLOT(acknowledge(int))));
    QVERIFY(connect(service, SIGNAL(resetNotification(int)), store.get(),
                    SLOT(notificationResetSlot(int))));
    QVERIFY(connect(facade.get(), SIGNAL(buzzer(int, bool)), service, SLOT(buzzer(int, bool))));
    QVERIFY(connect(facade.get(), SIGNAL(vibrate(int, int, bool)), service,
                    SLOT(vibrate(int, int, bool))));
}

void TestNotificationLink::init()
{
    facade->received.clear();
    inSimulator([this] { firmware->clearRecords(); });
}

void TestNotificationLink::cleanupTestCase()
{
    serviceThread->quit();
    QVERIFY(serviceThread->wait(WaitMs));
    delete serviceThread;
    facade.reset();
    store.reset();
    simulatorThread.stop([this] { mcu.reset(); });
}

void TestNotificationLink::popupReachesTheMainThreadAndItsAcknowledgementGoesBack()
{
    inSimulator([&] {
        firmware->sendNotification(7, NTFY_ID_EXT_STOP_TRIG_STOP_ACTIVATED, true,
                                   McuNotificationService::SeverityAlarm, QStringLiteral("Stop"));
    });
    QTRY_COMPARE_WITH_TIMEOUT(received().size(), 1, WaitMs);
    const Received popup = received().at(0);
    QVERIFY(popup.popup);
    QCOMPARE(popup.message, QStringLiteral("Stop"));
    QCOMPARE(popup.id, 13);
    QCOMPARE(popup.reference, 7);
    QCOMPARE(popup.severity, OrvaneLinkDefines::ALARM);
    QVERIFY(popup.inMainThread);
    QCOMPARE(store->getCount(), 1u);

    emit facade->ackNotification(popup.reference); // the operator pressed OK
    QTRY_COMPARE_WITH_TIMEOUT(firmware->acknowledgements(), QVector<quint16>({ 7 }), WaitMs);

    // A large reference goes back unchanged, an internal one (-1) as FF FF.
    emit facade->ackNotification(65535);
    emit facade->ackNotification(-1);
    QTRY_COMPARE_WITH_TIMEOUT(firmware->acknowledgements(), QVector<quint16>({ 7, 65535, 65535 }),
                              WaitMs);
    QVERIFY(firmware->malformed().isEmpty());
}

void TestNotificationLink::plainNotificationsOfEverySeverity_data()
{
    QTest::addColumn<int>("wireSeverity");
    QTest::addColumn<OrvaneLinkDefines::NotificationSeverity>("severity");
    QTest::newRow("info") << 0 << OrvaneLinkDefines::INFO;
    QTest::newRow("warning") << 1 << OrvaneLinkDefines::WARNING;
    QTest::newRow("alarm") << 2 << OrvaneLinkDefines::ALARM;
    QTest::newRow("unknown 9 reads info") << 9 << OrvaneLinkDefines::INFO;
}

void TestNotificationLink::plainNotificationsOfEverySeverity()
{
    QFETCH(int, wireSeverity);
    QFETCH(OrvaneLinkDefines::NotificationSeverity, severity);
    inSimulator([&] {
        firmware->sendNotification(1000 + wireSeverity, NTFY_ID_RU_DROP_DETECTED, false,
                                   quint8(wireSeverity), QStringLiteral("Drop detected"));
    });
    QTRY_COMPARE_WITH_TIMEOUT(received().size(), 1, WaitMs);
    QVERIFY(!received().at(0).popup);
    QCOMPARE(received().at(0).severity, severity);
    QCOMPARE(received().at(0).reference, 1000 + wireSeverity);
    QCOMPARE(received().at(0).id, int(NTFY_ID_RU_DROP_DETECTED));
    QVERIFY(received().at(0).inMainThread);
}

void TestNotificationLink::textIsCutAtItsNulAndMayBeEmpty()
{
    McuNotificationService::Notification utf8;
    utf8.reference = 21;
    utf8.target = McuNotificationService::PopupTarget;
    utf8.text = QByteArray("N\xC3\xB8"
                           "dstopp\0tail",
                           14);
    inSimulator([&] { firmware->sendNotification(utf8); });
    McuNotificationService::Notification bare; // exactly 8 bytes
    bare.reference = 22;
    inSimulator([&] { firmware->sendNotification(bare); });

    QTRY_COMPARE_WITH_TIMEOUT(received().size(), 2, WaitMs);
    QCOMPARE(received().at(0).message,
             QString::fromUtf8("N\xC3\xB8"
                               "dstopp"));
    QCOMPARE(received().at(1).message, QString());
    QCOMPARE(received().at(1).reference, 22);
}

void TestNotificationLink::tooShortNotificationIsDropped()
{
    const QByteArray full = McuNotificationService::notificationPayload({ 30, 1, 2, 2, 0, "x" });
    inSimulator([&] { firmware->sendRaw(full.left(5)); });
    inSimulator([&] { firmware->sendRaw(full.left(1)); });
    inSimulator([&] {
        firmware->sendNotification(31, NTFY_ID_STOP_ACTIVE, false, 0, QStringLiteral("after"));
    });
    // The link keeps order: the cut-off ones came first and were dropped.
    QTRY_COMPARE_WITH_TIMEOUT(received().size(), 1, WaitMs);
    QCOMPARE(received().at(0).reference, 31);
}

void TestNotificationLink::withdrawalRemovesTheStoredEntry_data()
{
    QTest::addColumn<int>("reference");
    QTest::addColumn<bool>("twoBytes");
    QTest::newRow("3-byte withdrawal") << 4660 << false;
    QTest::newRow("2-byte withdrawal") << 52 << true;
}

void TestNotificationLink::withdrawalRemovesTheStoredEntry()
{
    QFETCH(int, reference);
    QFETCH(bool, twoBytes);
    const quint32 before = store->getCount();
    inSimulator([&] {
        firmware->sendNotification(quint16(reference), NTFY_ID_ARM_FAIL_DROP, true, 1,
                                   QStringLiteral("withdraw me"));
    });
    QTRY_COMPARE_WITH_TIMEOUT(store->getCount(), before + 1, WaitMs);
    auto* entry = qobject_cast<NotificationStorageElement*>(store->getNotificationsQML().at(0));
    QCOMPARE(entry->getReference(), reference);
    QVERIFY(entry->getDbRowId() > 0);

    if (twoBytes)
        inSimulator([&] { firmware->sendShortWithdrawal(quint8(reference)); });
    else
        inSimulator([&] { firmware->sendWithdrawal(quint16(reference)); });
    QTRY_COMPARE_WITH_TIMEOUT(store->getCount(), before, WaitMs);
    for (QObject* object : store->getNotificationsQML())
        QVERIFY(qobject_cast<NotificationStorageElement*>(object)->getReference() != reference);
}

void TestNotificationLink::buzzerAndVibrationReachTheFirmware()
{
    using Audible = McuNotificationService::Audible;
    emit facade->buzzer(3, true);
    emit facade->vibrate(1, 5, false); // no such motor: nothing goes out
    emit facade->vibrate(2, OrvaneLinkDefines::VIBRATE_RIGHT, false);
    emit facade->vibrate(1, OrvaneLinkDefines::VIBRATE_BOTH, true);
    QTRY_COMPARE_WITH_TIMEOUT(firmware->audibles().size(), 3, WaitMs);
    QVERIFY(firmware->audibles().at(0) == (Audible { 0, 0, 0x67 }));
    QVERIFY(firmware->audibles().at(1) == (Audible { 0, 2, 0 }));
    QVERIFY(firmware->audibles().at(2) == (Audible { 0x65, 0x65, 0 }));
    QVERIFY(firmware->malformed().isEmpty());
}

ORVANE_TEST_MAIN(TestNotificationLink)
#include "tst_notificationlink.moc"
