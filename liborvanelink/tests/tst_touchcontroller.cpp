/*
 * Drives a TouchController against a simulated device and compares the calls the library received,
 * the values left in the tags and the lines logged. init() resets the shared simulator and makes
 * an empty tag database; a test then adds the tags if it wants them, prepares the simulator and
 * constructs the controller, which opens and configures the device inside its constructor. Faults
 * meant for a later step are therefore set after construction. Polls are triggered by hand through
 * checkState(), except in the last test, where the controller lives in a thread of its own.
 */
#include "logcapture.h"
#include "simulatedtouchcontroller.h"
#include "tag.h"
#include "tagdatabase.h"
#include "testmain.h"
#include "touchcontroller.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using Op = SimulatedTouchController::Operation;

// The touch controller against the simulated controller behind the stand-in
// touch-controller library: what it sends, what it writes into `touch_mode`
// and `touch_state`, what it logs, and that no two threads are ever inside
// the library at once.
class TestTouchController : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startOpensRestartsAndSelectsFingerMode();
    void setTouchMode_data();
    void setTouchMode();
    void touchMode_data();
    void touchMode();
    void statusWord_data();
    void statusWord();
    void statusWordThatStaysZeroWritesNothing();
    void failedStatusQueryChangesNothing();
    void openFailures_data();
    void openFailures();
    void softRestartFailureIsOnlyNoted();
    void longNamesStayInsideTheBuffer();
    void missingTagsAreReportedAndSkipped();
    void modeChangesDuringPollingNeverOverlap();

private:
    // One simulator serves the whole process, so settings and the call log would carry over from
    // test to test without the reset in init().
    static SimulatedTouchController& sim() { return simulatedTouchController(); }
    void addTags();
    static QStringList calls();
    static void checkState(TouchController* controller);

    // The database is new for each test. The tag pointers stay null until addTags(), which has to
    // run before the controller is constructed, because that is when the controller looks its tags
    // up.
    QScopedPointer<TagDatabase> tags;
    Tag* modeTag = nullptr;
    Tag* stateTag = nullptr;
};

void TestTouchController::init()
{
    sim().reset();
    tags.reset(new TagDatabase);
    modeTag = stateTag = nullptr;
}

void TestTouchController::cleanup()
{
    // Controllers on a test's stack are gone by now. The one the last test leaves behind no longer
    // runs, since its thread has ended.
    tags.reset();
}

void TestTouchController::addTags()
{
    // The seeds 7 and 5 lie outside what the controller writes in these tests (modes -1 to 3,
    // states 0 to 3), so an untouched tag can be told from a written one.
    modeTag = new Tag(QStringLiteral("touch_mode"), tags.data());
    stateTag = new Tag(QStringLiteral("touch_state"), tags.data());
    // Values the installation's tables may leave there before the first change.
    modeTag->setValue(QVariant(7));
    stateTag->setValue(QVariant(5));
    tags->append(modeTag);
    tags->append(stateTag);
}

QStringList TestTouchController::calls()
{
    QStringList out;
    for (const std::string& c : sim().callLog())
        out << QString::fromStdString(c);
    return out;
}

// Runs one poll in the calling thread, so its effects can be checked on return. The method is
// found by name at run time: after a rename this still compiles, and invokeMethod() returns false.
// A failing QVERIFY leaves this helper but not the test that called it.
void TestTouchController::checkState(TouchController* controller)
{
    QVERIFY(QMetaObject::invokeMethod(controller, "checkDeviceState", Qt::DirectConnection));
}

void TestTouchController::startOpensRestartsAndSelectsFingerMode()
{
    addTags();
    // Touch off and finger/glove byte 2 are both different from finger mode, so the start has to
    // change the two of them to pass.
    sim().setTouchOnOff(0);
    sim().setFingerGlove(2);
    LogCapture log;
    TouchController controller(tags.data());
    // The names are read before anything is configured. The on/off state is then read as 0,
    // written as 1 and read again to confirm it, and the finger/glove byte is written last.
    QCOMPARE(calls(),
             QStringList({ "OpenDevice()", "EX5960SoftRestart(0)", "GetDevModelName()",
                           "GetDevTypeName()", "GetDevVersionName()", "PCAPGetTouchState(2)",
                           "PCAPSetTouchState(2, 1)", "PCAPGetTouchState(2)",
                           "FingerGloveMode(1, 0)" }));
    // The line gives type, model and version in that order, although the model is the first one
    // asked for.
    QVERIFY(log.messages(QtInfoMsg).contains(
        QStringLiteral("TouchController detected: \"PCAP\" \"PCAP7200-SIM\" \"1.00.042\"")));
    QCOMPARE(modeTag->getValue(), QVariant(1));
    // touchMode() reads the device and not the tag, so this checks the mode independently of the
    // line above.
    QCOMPARE(controller.touchMode(), int(TouchController::FingerMode));
    QVERIFY(sim().isOpen());
    QVERIFY(log.messages(QtCriticalMsg).isEmpty());
}

// Modes 1, 2 and 3 stand for finger/glove bytes 0, 1 and 2, one less than the mode, and need touch
// switched on. Mode 0 switches touch off and leaves that byte alone. Rows in which the byte is not
// written expect the 2 the test put there, and a refused or failed change expects -1 in the tag.
void TestTouchController::setTouchMode_data()
{
    QTest::addColumn<int>("touchOn"); // the controller's on/off byte before
    QTest::addColumn<bool>("ignoreTouchWrites"); // firmware acknowledges but does not switch
    QTest::addColumn<bool>("gloveWriteFails");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::addColumn<int>("expectedTag");
    QTest::addColumn<int>("expectedGlove"); // the controller's finger/glove byte after
    QTest::addColumn<QString>("expectedLog");

    // An accepted mode begins with this read. The on/off write, and the second read that confirms
    // it, follow only if the state differs from the wanted one.
    const QString get = QStringLiteral("PCAPGetTouchState(2)");
    QTest::newRow("glove while on: no on/off write")
        << 1 << false << false << 2 << QStringList { get, "FingerGloveMode(1, 1)" } << 2 << 1 << "";
    QTest::newRow("finger from off: switch on, read back")
        << 0 << false << false << 1
        << QStringList { get, "PCAPSetTouchState(2, 1)", get, "FingerGloveMode(1, 0)" } << 1 << 0
        << "";
    QTest::newRow("water rejection off")
        << 1 << false << false << 3 << QStringList { get, "FingerGloveMode(1, 2)" } << 3 << 2 << "";
    QTest::newRow("touch off: no finger/glove write")
        << 1 << false << false << 0 << QStringList { get, "PCAPSetTouchState(2, 0)", get } << 0 << 2
        << "";
    QTest::newRow("touch off when off already")
        << 0 << false << false << 0 << QStringList { get } << 0 << 2 << "";
    // The range check comes before the first library call, hence the empty call lists in the
    // refused rows. The tag still changes, to -1.
    QTest::newRow("negative mode: nothing sent")
        << 1 << false << false << -5 << QStringList() << -1 << 2 << "refusing mode -5";
    QTest::newRow("error mode: nothing sent")
        << 1 << false << false << -1 << QStringList() << -1 << 2 << "refusing mode -1";
    QTest::newRow("mode above range: nothing sent")
        << 1 << false << false << 4 << QStringList() << -1 << 2 << "refusing mode 4";
    // The low byte of 256 is 0, so a mode cut down to a byte before the check would pass for mode
    // 0 and switch touch off.
    QTest::newRow("mode 256: nothing sent")
        << 1 << false << false << 256 << QStringList() << -1 << 2 << "refusing mode 256";
    // The write reports success here. The second read, which still gives 1, is what tells the
    // controller that the change did not take.
    QTest::newRow("read-back mismatch")
        << 1 << true << false << 0 << QStringList { get, "PCAPSetTouchState(2, 0)", get } << -1 << 2
        << "TouchController - PCAPSetTouchState( 0 ) failed!";
    // Touch is on already, so the finger/glove write is the single step that can fail. The byte
    // keeps its 2.
    QTest::newRow("failed glove write")
        << 1 << false << true << 2 << QStringList { get, "FingerGloveMode(1, 1)" } << -1 << 2
        << "TouchController - SET FingerGloveMode( 1 ) failed!";
}

void TestTouchController::setTouchMode()
{
    QFETCH(int, touchOn);
    QFETCH(bool, ignoreTouchWrites);
    QFETCH(bool, gloveWriteFails);
    QFETCH(int, mode);
    QFETCH(QStringList, expectedCalls);
    QFETCH(int, expectedTag);
    QFETCH(int, expectedGlove);
    QFETCH(QString, expectedLog);

    addTags();
    sim().setFingerGlove(2);
    TouchController controller(tags.data());
    // Constructing the controller selected finger mode and so set the byte to 0. It goes back to 2
    // here, or rows that must not write it could not be told from a write of 0.
    sim().setFingerGlove(2);
    sim().setTouchOnOff((unsigned char)touchOn);
    // Faults, log and spy come after construction, so that the start succeeds and leaves nothing
    // in what is compared below.
    sim().setIgnoreTouchStateWrites(ignoreTouchWrites);
    sim().setFailing(Op::SetFingerGlove, gloveWriteFails);
    sim().clearCallLog();
    LogCapture log;
    QSignalSpy changed(modeTag, &Tag::valueUpdated);

    controller.setTouchMode(mode);

    QCOMPARE(calls(), expectedCalls);
    QCOMPARE(modeTag->getValue(), QVariant(expectedTag));
    QCOMPARE(int(sim().fingerGlove()), expectedGlove);
    // Setting a tag to the value it already holds emits nothing. Rows ending in finger mode
    // therefore expect no signal, while a refused mode expects one, for the change from 1 to -1.
    QCOMPARE(changed.count(), expectedTag == 1 ? 0 : 1); // the start left 1 there
    if (expectedLog.isEmpty())
        QCOMPARE(log.messages(), QStringList());
    else
        QCOMPARE(log.count(expectedLog), 1);
}

void TestTouchController::touchMode_data()
{
    QTest::addColumn<int>("touchOn");
    QTest::addColumn<int>("glove");
    QTest::addColumn<bool>("touchReadFails");
    QTest::addColumn<bool>("gloveReadFails");
    QTest::addColumn<int>("expected");
    QTest::newRow("on, finger") << 1 << 0 << false << false << 1;
    QTest::newRow("on, glove") << 1 << 1 << false << false << 2;
    QTest::newRow("on, water rejection off") << 1 << 2 << false << false << 3;
    QTest::newRow("off whatever the glove value") << 0 << 2 << false << false << 0;
    QTest::newRow("on/off read fails") << 1 << 0 << true << false << -1;
    QTest::newRow("glove read fails while on") << 1 << 1 << false << true << -1;
    // The finger/glove byte is read even when touch is off. Its failure gives -1 here, although a
    // successful read would not have influenced the result.
    QTest::newRow("glove read fails while off") << 0 << 1 << false << true << -1;
}

void TestTouchController::touchMode()
{
    QFETCH(int, touchOn);
    QFETCH(int, glove);
    QFETCH(bool, touchReadFails);
    QFETCH(bool, gloveReadFails);
    QFETCH(int, expected);
    // Reading the mode needs no tags, so none are added.
    TouchController controller(tags.data());
    sim().setTouchOnOff((unsigned char)touchOn);
    sim().setFingerGlove((unsigned char)glove);
    sim().setFailing(Op::GetTouchState, touchReadFails);
    sim().setFailing(Op::GetFingerGlove, gloveReadFails);
    LogCapture log;
    QCOMPARE(controller.touchMode(), expected);
    QCOMPARE(log.contains(QStringLiteral("TouchController - PCAPGetTouchState failed!")),
             touchReadFails);
    QCOMPARE(log.contains(QStringLiteral("TouchController - GET FingerGloveMode failed!")),
             gloveReadFails);
}

void TestTouchController::statusWord_data()
{
    // The three disable bits decide the state, in falling priority: software (0x1000) gives 1,
    // water (0x800) gives 2, external (0x400) gives 3, and with none of them set the state is 0.
    // Logging is separate from that: the set bits are reported from the lowest upwards, whether or
    // not they affect the state.
    QTest::addColumn<int>("word");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("state");
    const auto line = [](const char* name) {
        return QStringLiteral("TouchController: ") + QLatin1String(name);
    };
    QTest::newRow("water and software disable")
        << 0x1800 << QStringList { line("INFO_WATER_DISABLE_TOUCH"), line("INFO_SW_DISABLE_TOUCH") }
        << 1;
    QTest::newRow("water disable")
        << 0x800 << QStringList { line("INFO_WATER_DISABLE_TOUCH") } << 2;
    QTest::newRow("external disable")
        << 0x400 << QStringList { line("INFO_EXT_DISABLE_TOUCH") } << 3;
    // 0xC00 is 0x400 plus 0x800: both bits are logged, external first, but the state is 2 and not
    // 3.
    QTest::newRow("external and water: water wins")
        << 0xC00 << QStringList { line("INFO_EXT_DISABLE_TOUCH"), line("INFO_WATER_DISABLE_TOUCH") }
        << 2;
    QTest::newRow("stray only: normal")
        << 0x8200 << QStringList { line("INFO_STRAY_CONFIDENCE"), line("INFO_STRAY_INVALID") } << 0;
    QTest::newRow("noise and water condition: normal")
        << (3 << 21) << QStringList { line("INFO_NOISE_CONDITION"), line("INFO_WATER_CONDITION") }
        << 0;
    // 0x9E00 is 0x8000 + 0x1000 + 0x800 + 0x400 + 0x200, and 3 << 21 adds bits 21 and 22, which
    // makes seven lines. The software bit outranks the others, so the state is 1.
    QTest::newRow("every bit, in table order")
        << (0x9E00 | (3 << 21))
        << QStringList { line("INFO_STRAY_CONFIDENCE"),    line("INFO_EXT_DISABLE_TOUCH"),
                         line("INFO_WATER_DISABLE_TOUCH"), line("INFO_SW_DISABLE_TOUCH"),
                         line("INFO_STRAY_INVALID"),       line("INFO_NOISE_CONDITION"),
                         line("INFO_WATER_CONDITION") }
        << 1;
}

void TestTouchController::statusWord()
{
    QFETCH(int, word);
    QFETCH(QStringList, lines);
    QFETCH(int, state);
    addTags();
    TouchController controller(tags.data());
    LogCapture log;
    sim().setStatusWord(word);
    checkState(&controller);
    QCOMPARE(log.messages(QtDebugMsg), lines);
    QCOMPARE(stateTag->getValue(), QVariant(state));

    // The same word again writes nothing; back to 0 is the normal state.
    log.clear();
    checkState(&controller);
    QCOMPARE(log.messages(), QStringList());
    sim().setStatusWord(0);
    checkState(&controller);
    QCOMPARE(log.messages(QtDebugMsg),
             QStringList { QStringLiteral("TouchController: INFO_NORMAL_STATE") });
    QCOMPARE(stateTag->getValue(), QVariant(0));
}

// A new controller takes 0 as the last word seen, so even its first poll finds no change and the
// tag keeps the seeded 5. A state is written only once the word has differed from the previous
// one.
void TestTouchController::statusWordThatStaysZeroWritesNothing()
{
    addTags();
    TouchController controller(tags.data());
    LogCapture log;
    QSignalSpy changed(stateTag, &Tag::valueUpdated);
    checkState(&controller);
    checkState(&controller);
    QCOMPARE(log.messages(), QStringList());
    QCOMPARE(stateTag->getValue(), QVariant(5));
    QCOMPARE(changed.count(), 0);
}

void TestTouchController::failedStatusQueryChangesNothing()
{
    addTags();
    TouchController controller(tags.data());
    sim().setStatusWord(0x1000);
    sim().setFailing(Op::StateInfo, true);
    LogCapture log;
    checkState(&controller);
    QCOMPARE(stateTag->getValue(), QVariant(5));
    QCOMPARE(log.messages(), QStringList());
    // The failed poll must not count 0x1000 as seen. If it did, the next poll would find no change
    // and the tag would stay at 5.
    sim().setFailing(Op::StateInfo, false);
    checkState(&controller);
    QCOMPARE(stateTag->getValue(), QVariant(1));
}

void TestTouchController::openFailures_data()
{
    QTest::addColumn<int>("failing"); // -1: no controller at all
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("expectedCalls");
    // The calls end at the name that could not be read, followed by CloseDevice(), so a
    // half-started device is not left open. Without a controller nothing was opened and there is
    // nothing to close.
    const QStringList names { "OpenDevice()", "EX5960SoftRestart(0)", "GetDevModelName()" };
    QTest::newRow("no controller")
        << -1 << "TouchController::OpenDevice failed" << QStringList { "OpenDevice()" };
    QTest::newRow("model name") << int(Op::ModelName) << "TouchController - GetDevModelName failed!"
                                << names + QStringList { "CloseDevice()" };
    QTest::newRow("type name") << int(Op::TypeName) << "TouchController - GetDevTypeName failed!"
                               << names + QStringList { "GetDevTypeName()", "CloseDevice()" };
    QTest::newRow("version name") << int(Op::VersionName)
                                  << "TouchController - GetDevVersionName failed!"
                                  << names
            + QStringList { "GetDevTypeName()", "GetDevVersionName()", "CloseDevice()" };
}

void TestTouchController::openFailures()
{
    QFETCH(int, failing);
    QFETCH(QString, message);
    QFETCH(QStringList, expectedCalls);
    addTags();
    if (failing < 0)
        sim().setPresent(false);
    else
        sim().setFailing(Op(failing), true);
    LogCapture log;
    TouchController controller(tags.data());
    QCOMPARE(calls(), expectedCalls);
    QCOMPARE(log.messages(QtCriticalMsg), QStringList { message });
    QVERIFY(!sim().isOpen());
    QCOMPARE(modeTag->getValue(), QVariant(7)); // untouched until the first mode change

    log.clear();
    sim().clearCallLog();
    QCOMPARE(controller.touchMode(), int(TouchController::TouchError));
    // Glove mode needs touch switched on first, so the message names the on/off step with the
    // value 1, and the finger/glove step is not reached.
    controller.setTouchMode(TouchController::GloveMode);
    QCOMPARE(modeTag->getValue(), QVariant(-1));
    QVERIFY(log.contains(QStringLiteral("TouchController - PCAPSetTouchState( 1 ) failed!")));
    QCOMPARE(calls(), QStringList()); // a closed device is never asked

    // The poll still asks the library while the device is closed.
    checkState(&controller);
    QCOMPARE(calls(), QStringList { "GetDevStateInfo()" });
}

void TestTouchController::softRestartFailureIsOnlyNoted()
{
    addTags();
    // The restart is the one start-up call tested here whose failure does not end the start:
    // finger mode is still selected and the device stays open.
    sim().setFailing(Op::SoftRestart, true);
    LogCapture log;
    TouchController controller(tags.data());
    QVERIFY(log.messages(QtDebugMsg).contains(QStringLiteral("EX5960SoftRestart failed - false")));
    QVERIFY(log.messages(QtCriticalMsg).isEmpty());
    QCOMPARE(modeTag->getValue(), QVariant(1));
    QVERIFY(sim().isOpen());
}

void TestTouchController::longNamesStayInsideTheBuffer()
{
    // The 200 characters come back as 63, which is what a 64-byte buffer holds beside its
    // terminator. The bytes c3 a9 must arrive as one letter, so the names have to be decoded as
    // UTF-8.
    sim().setNames(std::string(200, 'M'), "T\xc3\xa9", "v2");
    LogCapture log;
    TouchController controller(tags.data());
    const QString expected = QStringLiteral("TouchController detected: \"T\u00e9\" \"%1\" \"v2\"")
                                 .arg(QString(63, QLatin1Char('M')));
    QVERIFY(log.messages(QtInfoMsg).contains(expected));
}

void TestTouchController::missingTagsAreReportedAndSkipped()
{
    LogCapture log;
    TouchController controller(tags.data());
    // The warnings appear during construction, once for each tag, and not again at every later
    // write.
    QCOMPARE(log.messages(QtWarningMsg),
             QStringList({ "Missing tag \"touch_mode\"", "Missing tag \"touch_state\"" }));
    // Without tags only the tag writes are lost: the device is still switched and can still be
    // read back.
    controller.setTouchMode(TouchController::GloveMode);
    sim().setStatusWord(0x800);
    checkState(&controller);
    QCOMPARE(int(sim().fingerGlove()), 1);
    QCOMPARE(controller.touchMode(), int(TouchController::GloveMode));
}

void TestTouchController::modeChangesDuringPollingNeverOverlap()
{
    // Every call spends a while inside the library, so any two callers that
    // were not serialised would be caught by the detector.
    constexpr int CallDelayUs = 300;
    constexpr int Setters = 3;
    constexpr int RunMs = 2500; // at least two status polls
    addTags();
    auto* controller = new TouchController(tags.data());
    sim().setCallDelayMicroseconds(CallDelayUs);

    // As the facade does it: the controller's own timer drives it in its thread.
    QThread touchThread;
    // From here on the timer's polls run in touchThread, while setTouchMode() and touchMode() run
    // in whichever thread calls them. The locking under test therefore has to come from the
    // controller and cannot rest on its event loop.
    controller->moveToThread(&touchThread);
    touchThread.start();

    // Plain threads for the REST handlers, so that a thread sanitizer sees
    // their joins.
    std::atomic<bool> stop { false };
    std::vector<std::thread> setters;
    for (int i = 0; i < Setters; ++i) {
        setters.emplace_back([controller, &stop, i] {
            // The threads start at modes 0, 1 and 2 and step through 0 to 3, so they keep asking
            // for different modes at the same time.
            int mode = i;
            while (!stop) {
                controller->setTouchMode(mode % 4);
                mode += 1;
            }
        });
    }
    QElapsedTimer elapsed;
    elapsed.start();
    int word = 0;
    while (elapsed.elapsed() < RunMs) {
        // The word alternates between 0x800 and 0x1000, that is states 2 and 1, so a poll can find
        // a change and write its tag while modes are being set.
        sim().setStatusWord(word++ % 2 ? 0x1000 : 0x800);
        QTest::qWait(100);
        // The setters race, so any of the four modes is right at this moment. A failed read would
        // give -1.
        QVERIFY(controller->touchMode() >= TouchController::TouchDisabled);
    }
    // The setters have to end before the test does: they write to the mode tag, and cleanup()
    // deletes the database.
    stop = true;
    for (std::thread& t : setters)
        t.join();
    // The thread must have finished before touchThread goes out of scope, because destroying a
    // running QThread aborts the program.
    touchThread.quit();
    QVERIFY(touchThread.wait(10000));
    // Like the facade's, the controller is never deleted: it outlives its thread.

    QCOMPARE(sim().overlapCount(), 0);
    QVERIFY(calls().count(QStringLiteral("GetDevStateInfo()")) >= 2);
    QVERIFY(calls().count(QStringLiteral("FingerGloveMode(1, 2)")) >= 1);
    // Which setter came last is chance, so only the range is checked. A -1 would mean that the
    // last change had failed.
    const int last = modeTag->getValue().toInt();
    QVERIFY(last >= TouchController::TouchDisabled
            && last <= TouchController::WaterRejectionDisabled);
    QVERIFY(stateTag->getValue().toInt() == 1 || stateTag->getValue().toInt() == 2);
}

// The Q_OBJECT class is defined in a source file and not in a header, so the moc file has to be
// included here, after the class.
ORVANE_TEST_MAIN(TestTouchController)
#include "tst_touchcontroller.moc"
