#include "logcapture.h"
#include "metatypes.h"
#include "popuphandler.h"
#include "testmain.h"

#include <QThread>
#include <QtTest>

#include <memory>

namespace {

constexpr int WaitMs = 5000;
// How long a popup that must wait is watched for not coming out.
constexpr int QuietMs = 300;

NOTIFICATION_MSG_T popup(int reference)
{
    NOTIFICATION_MSG_T msg;
    msg.reference = reference;
    msg.target = 2;
    msg.message = QStringLiteral("popup %1").arg(reference);
    return msg;
}

} // namespace

// The popup queue in its own thread: one popup out at a time, the next only
// after the acknowledgement of the one out.
class TestPopupHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void secondPopupWaitsForTheFirstsAcknowledgement();
    void wrongReferenceIsLoggedAndIgnored();
    void doubleAcknowledgementLetsOneMoreThrough();
    void messagesAddedBeforeTheLoopStartsComeOutInOrder();
    void referenceIsCutTo16Bits();
    void stopEndsTheLoopWhereverItWaits_data();
    void stopEndsTheLoopWhereverItWaits();

private:
    void startLoop();
    QList<int> handedOut() const { return references; }

    PopupHandler* handler = nullptr; // deleted by the thread's finished
    std::unique_ptr<QThread> thread;
    QList<int> references; // what emitNotificationNew handed out, in order
    std::unique_ptr<LogCapture> log;
};

void TestPopupHandler::initTestCase()
{
    registerOrvaneMetaTypes();
}

void TestPopupHandler::init()
{
    log = std::make_unique<LogCapture>();
    references.clear();
    thread = std::make_unique<QThread>();
    handler = new PopupHandler(nullptr);
    handler->moveToThread(thread.get());
    connect(thread.get(), &QThread::finished, handler, &QObject::deleteLater);
    // Queued into this (the test's) thread: the list is only touched here.
    connect(handler, &PopupHandler::emitNotificationNew, this,
            [this](NOTIFICATION_MSG_T msg) { references.append(msg.reference); });
    thread->start();
}

void TestPopupHandler::startLoop()
{
    QMetaObject::invokeMethod(handler, "handler", Qt::QueuedConnection);
}

void TestPopupHandler::cleanup()
{
    handler->stop();
    thread->quit();
    QVERIFY(thread->wait(WaitMs));
    thread.reset();
    log.reset();
}

void TestPopupHandler::secondPopupWaitsForTheFirstsAcknowledgement()
{
    startLoop();
    handler->addMsg(popup(5));
    handler->addMsg(popup(6));
    QTRY_COMPARE_WITH_TIMEOUT(handedOut(), QList<int>({ 5 }), WaitMs);
    QTest::qWait(QuietMs);
    QCOMPARE(handedOut(), QList<int>({ 5 }));

    handler->popupIsAcked(5);
    QTRY_COMPARE_WITH_TIMEOUT(handedOut(), QList<int>({ 5, 6 }), WaitMs);
    QVERIFY(log->contains(QStringLiteral("Add to queue, reference:  5")));
    QTRY_VERIFY_WITH_TIMEOUT(log->contains(QStringLiteral("User have acked msg")), WaitMs);
}

void TestPopupHandler::wrongReferenceIsLoggedAndIgnored()
{
    startLoop();
    handler->addMsg(popup(5));
    handler->addMsg(popup(6));
    QTRY_COMPARE_WITH_TIMEOUT(handedOut(), QList<int>({ 5 }), WaitMs);

    handler->popupIsAcked(6);
    QVERIFY(log->contains(QStringLiteral(" FATAL ERROR --Wrong reference--  ")));
    QTest::qWait(QuietMs);
    QCOMPARE(handedOut(), QList<int>({ 5 }));

    handler->popupIsAcked(5);
    QTRY_COMPARE_WITH_TIMEOUT(handedOut(), QList<int>({ 5, 6 }), WaitMs);
}

void TestPopupHandler::doubleAcknowledgementLetsOneMoreThrough()
{
    startLoop();
    handler->addMsg(popup(5));
    QTRY_COMPARE_WITH_TIMEOUT(handedOut(), QList<int>({ 5 }), WaitMs);
    handler->popupIsAcked(5);
    handler->popupIsAcked(5); // a spare permit stays behind

    handler->addMsg(popup(6));
    handler->addMsg(popup(7));
    QTRY_COMPARE_WITH_TIMEOUT(handedOut(), QList<int>({ 5, 6, 7 }), WaitMs);

    handler->addMsg(popup(8)); // no spare left: waits for 7's acknowledgement
    QTest::qWait(QuietMs);
    QCOMPARE(handedOut(), QList<int>({ 5, 6, 7 }));
    handler->popupIsAcked(7);
    QTRY_COMPARE_WITH_TIMEOUT(handedOut(), QList<int>({ 5, 6, 7, 8 }), WaitMs);
}

void TestPopupHandler::messagesAddedBeforeTheLoopStartsComeOutInOrder()
{
    handler->addMsg(popup(1));
    handler->addMsg(popup(2));
    QTest::qWait(QuietMs);
    QVERIFY(handedOut().isEmpty());

    startLoop();
    QTRY_COMPARE_WITH_TIMEOUT(handedOut(), QList<int>({ 1 }), WaitMs);
    handler->popupIsAcked(1);
    QTRY_COMPARE_WITH_TIMEOUT(handedOut(), QList<int>({ 1, 2 }), WaitMs);
}

void TestPopupHandler::referenceIsCutTo16Bits()
{
    startLoop();
    handler->addMsg(popup(0x10005));
    handler->addMsg(popup(9));
    QTRY_COMPARE_WITH_TIMEOUT(handedOut(), QList<int>({ 0x10005 }), WaitMs);
    handler->popupIsAcked(5);
    QTRY_COMPARE_WITH_TIMEOUT(handedOut(), QList<int>({ 0x10005, 9 }), WaitMs);
}

void TestPopupHandler::stopEndsTheLoopWhereverItWaits_data()
{
    QTest::addColumn<bool>("popupOut");
    QTest::newRow("waiting for a message") << false;
    QTest::newRow("waiting for an acknowledgement") << true;
}

void TestPopupHandler::stopEndsTheLoopWhereverItWaits()
{
    QFETCH(bool, popupOut);
    startLoop();
    if (popupOut) {
        handler->addMsg(popup(3));
        QTRY_COMPARE_WITH_TIMEOUT(handedOut(), QList<int>({ 3 }), WaitMs);
    }
    QPointer<PopupHandler> watched(handler);
    handler->stop();
    thread->quit();
    QVERIFY(thread->wait(WaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), WaitMs); // deleted on finished
    // cleanup() stops again: the thread is already done, so give it a fresh one.
    handler = new PopupHandler(nullptr);
    handler->moveToThread(thread.get());
    connect(thread.get(), &QThread::finished, handler, &QObject::deleteLater);
    thread->start();
}

ORVANE_TEST_MAIN(TestPopupHandler)
#include "tst_popuphandler.moc"
