#pragma once

#include <QtTest>

// The main function of every test program: QTEST_GUILESS_MAIN, except that
// log messages from threads other than the main thread reach QtTest's logger
// through the main thread.
//
// QtTest's logger names each message after the running test function and data
// row, and reads that name without a lock while the main thread frees it at
// the end of a row; a worker thread logging at that moment reads freed memory.
// Such messages are queued to the main thread instead and logged there, in the
// order each thread sent them, when the main thread next runs its event loop
// (QTRY_*, qWait, QSignalSpy::wait). A message may therefore show under the
// row after the one in which it was sent. Fatal messages are logged at once.
namespace TestMain {

int exec(QObject* testObject, int argc, char** argv);

} // namespace TestMain

#define ORVANE_TEST_MAIN(TestObject)                                                               \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                         \
        QCoreApplication app(argc, argv);                                                          \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return TestMain::exec(&tc, argc, argv);                                                    \
    }

// The same for tests of Qt Gui or Qt Quick objects: a QGuiApplication.
#define ORVANE_TEST_GUI_MAIN(TestObject)                                                           \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                         \
        QGuiApplication app(argc, argv);                                                           \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return TestMain::exec(&tc, argc, argv);                                                    \
    }
