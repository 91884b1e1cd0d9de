// The dashboard's start-up class in a process of its own, against the
// simulators of the facade's peers, with the process in "kr_dashboard_gui/"
// of the fixture installation. The test program runs the start-up as the
// program does, then its test functions in place of the event loop; the
// start-up's failures run the same program as a child ("--start ROOT FONTS").
#include "../../liborvanelink/tests/facadefixture.h"
#include "appdatabase.h"
#include "dashboardstartup.h"
#include "testmain.h"
#include "versioncheck.h"
#include "zkcomponents.h"

#include <QFontDatabase>
#include <QProcess>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTimer>

#include <cstring>

namespace {

// Messages logged while the start-up ran, before QtTest took over.
QStringList startupMessages;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    startupMessages.append(text);
    fprintf(stderr, "%s\n", qPrintable(text));
}

// The child mode: start with the given root document and font directory, tell
// what came of it and end at once.
int startOnly(int argc, char** argv)
{
    const QUrl root(QString::fromLocal8Bit(argv[2]));
    const QString fonts = QString::fromLocal8Bit(argv[3]);
    DashboardStartup startup(argc, argv);
    if (!startup.start(root, fonts))
        return 1;
    printf("started: %d faces, default family %s\n", startup.fontsAdded(),
           qPrintable(QGuiApplication::font().family()));
    fflush(stdout);
    QTimer::singleShot(0, &startup.application(), &QCoreApplication::quit);
    return startup.run();
}

} // namespace

class TestDashboardStartup : public QObject
{
    Q_OBJECT
public:
    explicit TestDashboardStartup(DashboardStartup* startup)
        : startup(startup)
    {
    }

private slots:
    void processSettingsPrecedeTheApplicationObject()
    {
        QCOMPARE(qgetenv("QT_IM_MODULE"), QByteArray("qtvirtualkeyboard"));
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling));
        // Qt warns when the attribute comes after the application object.
        for (const QString& message : startupMessages)
            QVERIFY2(!message.contains(QLatin1String("must be set before")), qPrintable(message));
    }

    void registersTheTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("creatable");
        QTest::newRow("ZKViewHandler") << "ZKViewHandler" << true;
        QTest::newRow("ZKGaugeBase") << "ZKGaugeBase" << true;
        QTest::newRow("ZKStyleEnums") << "ZKStyleEnums" << false;
        QTest::newRow("OrvaneLink") << "OrvaneLink" << true;
        QTest::newRow("Tags") << "Tags" << true;
        QTest::newRow("Tag") << "Tag" << true;
        QTest::newRow("Defines") << "Defines" << false;
        QTest::newRow("SystemEvent") << "SystemEvent" << false;
    }
    void registersTheTypes()
    {
        QFETCH(QString, name);
        QFETCH(bool, creatable);
        // A creatable type can be named as a property type; an uncreatable one
        // refuses an instance with its reason.
        QQmlComponent component(startup->engine());
        const QByteArray qml = "import QtQml 2.15\nimport Zelkora.ZKComponents 1.0\n"
            + (creatable ? "QtObject { property " + name.toLatin1() + " item }\n"
                         : name.toLatin1() + " {}\n");
        component.setData(qml, QUrl(QStringLiteral("qrc:/registration.qml")));
        if (creatable) {
            std::unique_ptr<QObject> object(component.create());
            QVERIFY2(object, qPrintable(component.errorString()));
        } else {
            QVERIFY(component.isError());
            QVERIFY2(!component.errorString().contains(QLatin1String("is not a type")),
                     qPrintable(component.errorString()));
        }
    }

    void setsTheContextProperties()
    {
        QQmlContext* context = startup->engine()->rootContext();
        QCOMPARE(context->contextProperty(QStringLiteral("orvaneLink")).value<QObject*>(),
                 static_cast<QObject*>(startup->orvaneLink()));
        QCOMPARE(context->contextProperty(QStringLiteral("versionCheck")).value<QObject*>(),
                 static_cast<QObject*>(startup->versionCheck()));
        QCOMPARE(context->contextProperty(QStringLiteral("tags")).value<QObject*>(),
                 static_cast<QObject*>(startup->orvaneLink()->getTags()));
        QCOMPARE(context->contextProperty(QStringLiteral("apps")).value<QObject*>(),
                 static_cast<QObject*>(startup->orvaneLink()->getApps()));
        const QVariant dir = context->contextProperty(QStringLiteral("applicationDir"));
        QCOMPARE(dir.userType(), int(QMetaType::QString));
        QVERIFY(dir.toString().endsWith(QLatin1String("/Applications/kr_dashboard_gui")));
    }

    void addsTheElevenFacesAsTheDefaultFont()
    {
        QCOMPARE(startup->fontsAdded(), 11);
        QCOMPARE(QGuiApplication::font().family(), QStringLiteral("Titillium Web"));
        QFontDatabase database;
        const QStringList styles = database.styles(QStringLiteral("Titillium Web"));
        for (const char* style :
             { "Black", "Bold", "Bold Italic", "ExtraLight", "ExtraLight Italic", "Italic", "Light",
               "Light Italic", "Regular", "SemiBold", "SemiBold Italic" })
            QVERIFY2(styles.contains(QLatin1String(style)), qPrintable(styles.join(", ")));
        QVERIFY(QFile::exists(QStringLiteral(":/res/fonts/ttf/OFL.txt")));
    }

    void showsTheRootWindow()
    {
        QCOMPARE(startup->engine()->rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(startup->engine()->rootObjects().first());
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->title(), QStringLiteral("Zelkora"));
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        window->update();
        QVERIFY(swapped.wait(FacadeFixture::WaitMs));
        // What an operator sees first.
        QVERIFY(window->grabWindow().save(TestEnv::binaryDir()
                                          + "/kr_dashboard_gui/tests/dashboard-start.png"));
    }

    void startsWithoutFontFiles()
    {
        const QByteArray output = runChild(QStringLiteral("qrc:/main.qml"),
                                           QDir::temp().filePath(QStringLiteral("nofonts")), 0);
        QVERIFY2(output.contains("started: 0 faces"), output.constData());
    }

    void aBrokenRootDocumentEndsWithAnError_data()
    {
        QTest::addColumn<QString>("root");
        QTest::newRow("missing") << "qrc:/no-such-document.qml";
        QTest::newRow("syntax error") << QUrl::fromLocalFile(writeBroken()).toString();
    }
    void aBrokenRootDocumentEndsWithAnError()
    {
        QFETCH(QString, root);
        const QByteArray output = runChild(root, QLatin1String(DashboardStartup::FontDirectory), 1);
        QVERIFY2(output.contains("kr_dashboard_gui: the root document " + root.toUtf8()
                                 + " could not be loaded, ending"),
                 output.constData());
        QVERIFY(!output.contains("started:"));
    }

private:
    static QString writeBroken()
    {
        const QString path = QDir::temp().filePath(QStringLiteral("broken.qml"));
        TestEnv::writeFile(path, "import QtQuick 2.15\nItem { width: \n");
        return path;
    }

    // Runs this program in its child mode; the exit code must be `expected`.
    QByteArray runChild(const QString& root, const QString& fonts, int expected)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    { QStringLiteral("--start"), root, fonts });
        if (!child.waitForStarted(FacadeFixture::WaitMs * 6)
            || !child.waitForFinished(FacadeFixture::WaitMs * 6))
            return "the child did not finish";
        const QByteArray output = child.readAll();
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != expected)
            return "exit code " + QByteArray::number(child.exitCode()) + ": " + output;
        return output;
    }

    DashboardStartup* startup;
};

int main(int argc, char* argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--start") == 0) {
        // The parent has installed the fixture; the child only ends early.
        HostSeam::setProgramDirectory(TestEnv::deviceRoot()
                                      + QStringLiteral("/home/root/Applications/kr_dashboard_gui"));
        return startOnly(argc, argv);
    }
    static FacadeFixture fixture; // its peers live as long as the facade
    const bool installed
        = fixture.install(QStringLiteral("kr_dashboard_gui"), [](const QString& dir) {
              return QDir().mkpath(dir + QStringLiteral("/kr_dashboard_gui"));
          });
    fixture.stopLogCapture();
    qInstallMessageHandler(recordMessage);
    DashboardStartup startup(argc, argv);
    // The simulators need the application object the start-up makes, and
    // must listen before the facade opens its peers.
    if (!installed || !fixture.startPeers()) {
        fprintf(stderr, "the fixture installation or the simulators could not be set up\n");
        return 1;
    }
    const bool started = startup.start();
    qInstallMessageHandler(nullptr);
    if (!started)
        return 1;
    TestDashboardStartup test(&startup);
    const int status = TestMain::exec(&test, 1, argv);
    // The simulator ends in its own thread while the application still
    // delivers the call that ends it.
    fixture.stopSimulator();
    return status;
}

#include "tst_dashboardstartup.moc"
