#include "facadefixture.h"
#include "launcherclient.h"
#include "notificationstorage.h"
#include "notificationstorageelement.h"
#include "systemeventservice.h"
#include "testmain.h"

#include <QThread>
#include <QtTest>

namespace {
// Warnings Qt writes when an object is used from a thread it does not live in.
const QStringList CrossThreadWarnings {
    QStringLiteral("thread"),
    QStringLiteral("QSocketNotifier"),
    QStringLiteral("QObject"),
    QStringLiteral("Cannot"),
};
} // namespace

// The facade of a plain application called from a worker thread, as the REST
// API's handler threads call it: the operations run in the main thread, where
// the launcher socket and the notification history live.
class TestOrvaneLinkThreads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void operationsFromAWorkerThreadRunInTheMainThread();

private:
    NotificationStorageElement* storedEntry(int reference) const;

    FacadeFixture fixture;
};

void TestOrvaneLinkThreads::initTestCase()
{
    QVERIFY(fixture.install(QStringLiteral("plainapp")));
    QVERIFY(fixture.startPeers());
    fixture.construct();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.launcherSocket, FacadeFixture::WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(
        fixture.tag(QStringLiteral("systemEventServiceState"))->getValue().toInt(),
        int(SystemEventService::WAITING), FacadeFixture::WaitMs);
}

NotificationStorageElement* TestOrvaneLinkThreads::storedEntry(int reference) const
{
    for (QObject* object : fixture.link->getNotificationStore()->getNotificationsQML()) {
        auto* entry = qobject_cast<NotificationStorageElement*>(object);
        if (entry && entry->getReference() == reference)
            return entry;
    }
    return nullptr;
}

void TestOrvaneLinkThreads::operationsFromAWorkerThreadRunInTheMainThread()
{
    QSignalSpy popups(fixture.link, &OrvaneLink::newPopupNotification);
    fixture.inSimulator([&] {
        fixture.notifications->sendNotification(41, NTFY_ID_ARM_FAIL_DROP, true,
                                                McuNotificationService::SeverityWarning,
                                                QStringLiteral("Arming refused"));
    });
    QTRY_COMPARE_WITH_TIMEOUT(popups.size(), 1, FacadeFixture::WaitMs);
    QVERIFY(storedEntry(41));

    // The threads in which the facade's signals go out.
    QThread* const mainThread = QThread::currentThread();
    QList<QThread*> emittingThreads;
    QObject context;
    const auto record = [&] { emittingThreads << QThread::currentThread(); };
    connect(fixture.link, &OrvaneLink::ackNotification, &context, record, Qt::DirectConnection);
    connect(fixture.link, &OrvaneLink::sendCmdSignal, &context, record, Qt::DirectConnection);

    fixture.log->clear();
    fixture.launcherBytes.clear();
    const int unselects = fixture.eventCount(McuSystemEventService::Unselect);
    QScopedPointer<QThread> worker(QThread::create([this] {
        fixture.link->ackNotificationSlot(41);
        fixture.link->sendCmd(QStringLiteral("go"));
        fixture.link->closeApp();
    }));
    worker->start();
    // The worker waits for each call while this thread runs it.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), FacadeFixture::WaitMs);

    QCOMPARE(emittingThreads, (QList<QThread*> { mainThread, mainThread }));
    QVERIFY(storedEntry(41)->getAcked());
    QTRY_VERIFY_WITH_TIMEOUT(fixture.acknowledgements().contains(41), FacadeFixture::WaitMs);
    // A plain application only asks the launcher to close it.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.launcherBytes, QByteArray("appClose"), FacadeFixture::WaitMs);
    QCOMPARE(fixture.eventCount(McuSystemEventService::Unselect), unselects);

    for (const LogCapture::Entry& entry : fixture.log->entries()) {
        if (entry.type == QtDebugMsg || entry.type == QtInfoMsg)
            continue;
        for (const QString& part : CrossThreadWarnings)
            QVERIFY2(!entry.text.contains(part), qPrintable(entry.text));
    }
}

void TestOrvaneLinkThreads::cleanupTestCase()
{
    fixture.stopLogCapture();
}

ORVANE_TEST_MAIN(TestOrvaneLinkThreads)
#include "tst_orvanelink_threads.moc"
