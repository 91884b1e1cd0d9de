#include "system/myassert.h"

#include <QProcess>
#include <QtTest>

// myAssertFunc ends the process, so each case runs this program again as a
// child that asserts, and looks at what the child left behind.
class TestMyAssert : public QObject
{
    Q_OBJECT
private slots:
    void writesTheDebugLineThenEndsFatally();
};

void TestMyAssert::writesTheDebugLineThenEndsFatally()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TST_MYASSERT_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}: %{message}"));
    // The fatal end aborts; keep the sanitizer's abort quiet and short.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:handle_abort=0"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const QStringList lines = QString::fromUtf8(child.readAllStandardError())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int debugLine
        = lines.indexOf(QStringLiteral("debug: Fatal error in  \"/src/some/where.cpp\" : 4242 ."));
    QVERIFY2(debugLine >= 0, qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(debugLine + 1 < lines.size());
    QCOMPARE(lines.at(debugLine + 1), QStringLiteral("fatal: Fatal"));
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("TST_MYASSERT_CHILD")) {
        QCoreApplication app(argc, argv);
        myAssertFunc("/src/some/where.cpp", 4242);
    }
    QCoreApplication app(argc, argv);
    TestMyAssert test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_myassert.moc"
