#include "testmain.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstdio>

namespace {

QtMessageHandler qtTestHandler = nullptr;

void logThroughMainThread(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (type == QtFatalMsg || !app || QThread::currentThread() == app->thread()) {
        qtTestHandler(type, context, text);
        return;
    }
    // The context's strings belong to the caller; the queued call keeps copies.
    const QByteArray file(context.file);
    const QByteArray function(context.function);
    const QByteArray category(context.category);
    const int line = context.line;
    const QtMessageHandler handler = qtTestHandler;
    QMetaObject::invokeMethod(
        app,
        [=] {
            const QMessageLogContext copy(file.isNull() ? nullptr : file.constData(), line,
                                          function.isNull() ? nullptr : function.constData(),
                                          category.isNull() ? nullptr : category.constData());
            handler(type, copy, text);
        },
        Qt::QueuedConnection);
}

// After the last test function: QtTest frees its loggers in qCleanup while
// the program's own threads (the link's, which run until the process ends)
// may still log. Their messages go straight to stderr from then on.
void logAfterTheRun(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

int TestMain::exec(QObject* testObject, int argc, char** argv)
{
    QTest::qInit(testObject, argc, argv); // installs QtTest's own handler
    qtTestHandler = qInstallMessageHandler(&logThroughMainThread);
    const int failures = QTest::qRun();
    qInstallMessageHandler(&logAfterTheRun);
    QTest::qCleanup();
    return failures;
}
