#include "launcherlog.h"
#include "testmain.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

// The launcher's message handler called directly, with its output read back
// from a temporary file.
class TestLauncherLog : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void levels_data();
    void levels();
    void lineForms_data();
    void lineForms();
    void levelIsReadOnce();

private:
    QByteArray written(LauncherLog& log, QtMsgType type, const QMessageLogContext& context,
                       const QString& message);
};

namespace {
const QMessageLogContext NoSource;
const QMessageLogContext WithSource("launcherserver.cpp", 42, "void LauncherServer::start(QString)",
                                    "default");

QByteArray programName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit();
}

void setZkDebug(bool set, const QByteArray& value)
{
    if (set)
        qputenv("ZKDEBUG", value);
    else
        qunsetenv("ZKDEBUG");
}
} // namespace

void TestLauncherLog::cleanup()
{
    qunsetenv("ZKDEBUG");
}

QByteArray TestLauncherLog::written(LauncherLog& log, QtMsgType type,
                                    const QMessageLogContext& context, const QString& message)
{
    const QByteArray line = log.format(type, context, message);
    return line.isNull() ? QByteArray() : line + '\n';
}

void TestLauncherLog::levels_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("shown"); // D, I, W, C: which types are written

    QTest::newRow("unset") << false << QByteArray() << 2 << "IWC";
    QTest::newRow("empty") << true << QByteArray("") << 3 << "DIWC";
    QTest::newRow("the program's own name") << true << programName() << 3 << "DIWC";
    QTest::newRow("3") << true << QByteArray("3") << 3 << "DIWC";
    QTest::newRow("2") << true << QByteArray("2") << 2 << "IWC";
    QTest::newRow("1") << true << QByteArray("1") << 1 << "WC";
    QTest::newRow("0") << true << QByteArray("0") << 0 << "C";
    QTest::newRow("-1 is a level, not 'not read'") << true << QByteArray("-1") << -1 << "C";
    QTest::newRow("200 does not wrap") << true << QByteArray("200") << 200 << "DIWC";
    QTest::newRow("not a number") << true << QByteArray("verbose") << 2 << "IWC";
    QTest::newRow("another program's name") << true << QByteArray("kr_dashboard_gui") << 2 << "IWC";
}

void TestLauncherLog::levels()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    QFETCH(int, level);
    QFETCH(QString, shown);
    setZkDebug(set, value);

    LauncherLog log;
    QVERIFY(!log.levelRead());
    QString written;
    const std::pair<QtMsgType, QChar> types[] = { { QtDebugMsg, QLatin1Char('D') },
                                                  { QtInfoMsg, QLatin1Char('I') },
                                                  { QtWarningMsg, QLatin1Char('W') },
                                                  { QtCriticalMsg, QLatin1Char('C') } };
    for (const auto& type : types) {
        if (!log.format(type.first, NoSource, QStringLiteral("text")).isNull())
            written.append(type.second);
    }
    QVERIFY(log.levelRead());
    QCOMPARE(log.level(), level);
    QCOMPARE(written, shown);
}

void TestLauncherLog::lineForms_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("source");
    QTest::addColumn<QString>("pattern"); // the whole line, a regular expression

    const QString program = QRegularExpression::escape(QString::fromLocal8Bit(programName()));
    const QString time = QStringLiteral("\\d\\d-\\d\\d-\\d\\d/\\d\\d:\\d\\d:\\d\\d");
    QTest::newRow("debug without source")
        << int(QtDebugMsg) << false << program + QStringLiteral(":\"a \"b\"\"\n");
    QTest::newRow("debug with source")
        << int(QtDebugMsg) << true
        << QStringLiteral("void LauncherServer::start\\(QString\\):42:\"a \"b\"\"\n");
    QTest::newRow("info without source")
        << int(QtInfoMsg) << false << time + QStringLiteral(" \"a \"b\"\"\n");
    QTest::newRow("info with source")
        << int(QtInfoMsg) << true << time + QStringLiteral(" \"a \"b\"\"\n");
    QTest::newRow("warning without source")
        << int(QtWarningMsg) << false << time + QStringLiteral(" \"a \"b\"\"\n");
    QTest::newRow("warning with source")
        << int(QtWarningMsg) << true << time + QStringLiteral(" \"a \"b\"\"\n");
    QTest::newRow("critical without source")
        << int(QtCriticalMsg) << false << program + QStringLiteral(" Critical: \"a \"b\"\"\n");
    QTest::newRow("critical with source") << int(QtCriticalMsg) << true
                                          << program
            + QStringLiteral(" Critical \\(launcherserver.cpp:42, void "
                             "LauncherServer::start\\(QString\\)\\): \"a \"b\"\"\n");
    QTest::newRow("fatal without source")
        << int(QtFatalMsg) << false << program + QStringLiteral(" Fatal: \"a \"b\"\"\n");
    QTest::newRow("fatal with source") << int(QtFatalMsg) << true
                                       << program
            + QStringLiteral(" Fatal \\(launcherserver.cpp:42, void "
                             "LauncherServer::start\\(QString\\)\\): \"a \"b\"\"\n");
}

void TestLauncherLog::lineForms()
{
    QFETCH(int, type);
    QFETCH(bool, source);
    QFETCH(QString, pattern);
    setZkDebug(true, "3");
    LauncherLog log;
    const QByteArray line
        = written(log, QtMsgType(type), source ? WithSource : NoSource, QStringLiteral("a \"b\""));
    const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern));
    QVERIFY2(whole.match(QString::fromLocal8Bit(line)).hasMatch(), line.constData());
}

void TestLauncherLog::levelIsReadOnce()
{
    setZkDebug(true, "-1");
    std::FILE* file = std::tmpfile();
    QVERIFY(file);
    LauncherLog log(file);
    log.write(QtWarningMsg, NoSource, QStringLiteral("hidden"));
    setZkDebug(true, "3");
    log.write(QtDebugMsg, NoSource, QStringLiteral("still hidden"));
    log.write(QtCriticalMsg, NoSource, QStringLiteral("shown"));
    QCOMPARE(log.level(), -1);

    std::rewind(file);
    char buffer[512] = {};
    const size_t size = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    QCOMPARE(QByteArray(buffer, int(size)), programName() + " Critical: \"shown\"\n");
}

ORVANE_TEST_MAIN(TestLauncherLog)
#include "tst_launcherlog.moc"
