// The dashboard's views on the real facade, one installation variant per run
// (the first argument): the process in "kr_dashboard_gui/" of the fixture
// installation, the microcontroller simulator for the encoder tags and a
// local "KRLauncher" server recording what the facade sends.
//   fixture   the fixture's users (Ann, Bob and Sam with passwords, Carl without)
//   single    one user without a password
//   nousers   no users at all
//   shared    Bob with three applications: a copy of controlapp sharing its
//             executable name, and "liftapp" with a password of its own
#include "../../liborvanelink/tests/facadefixture.h"
#include "appdatabase.h"
#include "dashboardstartup.h"
#include "testmain.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <cstring>

namespace {

QString variant;

bool adjustInstallation(const QString& applications)
{
    if (!QDir().mkpath(applications + QStringLiteral("/kr_dashboard_gui")))
        return false;
    const QString control = applications + QStringLiteral("/controlapp/config/users.csv");
    const QString plain = applications + QStringLiteral("/plainapp/config/users.csv");
    if (variant == QLatin1String("single")) {
        return QFile::remove(plain)
            && TestEnv::writeFile(control,
                                  "key;firstName;lastName;password;color\n"
                                  "Key;First name;Last name;Password;Colour\n"
                                  "op1;Ann;Operator;;#3fa34d\n");
    }
    if (variant == QLatin1String("shared")) {
        const QString copy = applications + QStringLiteral("/controlcopy");
        const QString lift = applications + QStringLiteral("/liftapp");
        const QByteArray bob = "key;firstName;lastName;password;color\n"
                               "Key;First name;Last name;Password;Colour\n"
                               "op2;Bob;Builder;";
        auto manifest = [](const QByteArray& name, const QByteArray& executable) {
            return "key;value\nKey;Value\nname;" + name
                + "\ntype;user\ntarget;ru\nversion;1.0.0\n"
                  "executable;"
                + executable + "\niconPath;icon.png\n";
        };
        // An application's name is the one its "config/app.csv" gives.
        auto rename = [](const QString& dir, const QByteArray& name) {
            const QString table = dir + "/config/app.csv";
            return TestEnv::writeFile(table, TestEnv::readFile(table).replace("Control App", name));
        };
        return QFile::remove(plain) && TestEnv::copyTree(applications + "/controlapp", copy)
            && TestEnv::copyTree(applications + "/controlapp", lift)
            && QFile::rename(lift + "/controlapp", lift + "/liftapp")
            && TestEnv::writeFile(copy + "/manifest.csv", manifest("Control Copy", "controlapp"))
            && TestEnv::writeFile(lift + "/manifest.csv", manifest("Lift App", "liftapp"))
            && rename(copy, "Control Copy") && rename(lift, "Lift App")
            && TestEnv::writeFile(control, bob + "Crane-42;#1e88e5\n")
            && TestEnv::writeFile(copy + "/config/users.csv", bob + "Copy-7;#1e88e5\n")
            && TestEnv::writeFile(lift + "/config/users.csv", bob + "Lift-9;#1e88e5\n");
    }
    if (variant == QLatin1String("nousers"))
        return QFile::remove(plain) && QFile::remove(control);
    return true;
}

} // namespace

class TestDashboardViews : public QObject
{
    Q_OBJECT
public:
    TestDashboardViews(DashboardStartup* startup, FacadeFixture* fixture)
        : startup(startup)
        , fixture(fixture)
    {
    }

private:
    QQuickWindow* window() const
    {
        return qobject_cast<QQuickWindow*>(startup->engine()->rootObjects().first());
    }
    QQuickItem* view() const
    {
        return window()->property("currentGeneratedView").value<QQuickItem*>();
    }
    QQuickItem* child(const char* name) const
    {
        return view() ? view()->property(name).value<QQuickItem*>() : nullptr;
    }
    QString title() const { return view() ? view()->property("title").toString() : QString(); }
    QQuickItem* card(int index) const
    {
        QVariant result;
        QMetaObject::invokeMethod(view(), "card", Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, index));
        return result.value<QQuickItem*>();
    }
    int cardCount() const
    {
        QObject* cards = view()->property("cards").value<QObject*>();
        return cards ? cards->property("count").toInt() : -1;
    }
    void click(QQuickItem* item)
    {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    void save(const QString& name)
    {
        QTest::qWait(0);
        window()->grabWindow().save(TestEnv::binaryDir() + "/kr_dashboard_gui/tests/views-"
                                    + variant + "-" + name + "-"
                                    + QString::number(window()->screen()->size().width()) + ".png");
    }
    void typeText(const char* text)
    {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(window(), *c);
    }
    void turnEncoder(int value)
    {
        fixture->tag(QStringLiteral("encoder_value"))->setValue(QVariant(value));
    }
    void pressSwitch()
    {
        fixture->tag(QStringLiteral("encoder_switch"))->setValue(QVariant(1));
        QTest::qWait(50);
        fixture->tag(QStringLiteral("encoder_switch"))->setValue(QVariant(0));
    }
    DashboardStartup* startup;
    FacadeFixture* fixture;

private slots:
    void initTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(view() != nullptr, FacadeFixture::WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(fixture->launcherSocket != nullptr, FacadeFixture::WaitMs);
    }

    void firstView()
    {
        if (variant == QLatin1String("shared")) {
            QCOMPARE(title(), QStringLiteral("Select User"));
            QCOMPARE(cardCount(), 1);
        } else if (variant == QLatin1String("fixture")) {
            QCOMPARE(title(), QStringLiteral("Select User"));
            QCOMPARE(cardCount(), 4);
            save("users");
        } else {
            QCOMPARE(title(), QStringLiteral("Select Application"));
            QCOMPARE(cardCount(), variant == QLatin1String("single") ? 1 : 0);
            save("apps");
        }
    }

    void encoderAndSwitchOnAnEmptyViewDoNothing()
    {
        if (variant != QLatin1String("nousers"))
            QSKIP("only without users");
        QVERIFY(child("backButton"));
        turnEncoder(3);
        turnEncoder(4);
        pressSwitch();
        QTest::qWait(200);
        QVERIFY(fixture->launcherBytes.isEmpty());
        QCOMPARE(title(), QStringLiteral("Select Application"));
    }

    void aClickStartsTheApplication()
    {
        if (variant != QLatin1String("single"))
            QSKIP("only with one user without a password");
        click(card(0));
        QTRY_VERIFY_WITH_TIMEOUT(fixture->launcherBytes.contains("appStart "
                                                                 + fixture->applicationsDir.toUtf8()
                                                                 + "/controlapp/controlapp"),
                                 FacadeFixture::WaitMs);
    }

    void passwordWrongThenRight()
    {
        if (variant != QLatin1String("fixture"))
            QSKIP("only with the fixture's users");
        click(card(1)); // Bob
        QQuickItem* popup = child("passwordPopup");
        QQuickItem* field = child("passwordField");
        QQuickItem* wrong = child("wrongPassword");
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
        QCOMPARE(field->property("passwordMaskDelay").toInt(), 0);
        const int hints = field->property("inputMethodHints").toInt();
        QVERIFY(hints & Qt::ImhSensitiveData);
        QVERIFY(hints & Qt::ImhNoPredictiveText);

        // The encoder neither moves nor selects under the popup.
        const int before = view()->property("currentPos").toInt();
        turnEncoder(10);
        turnEncoder(11);
        pressSwitch();
        QTest::qWait(200);
        QCOMPARE(view()->property("currentPos").toInt(), before);
        QVERIFY(popup->isVisible());

        typeText("nope");
        QCOMPARE(field->property("displayText").toString(),
                 QStringLiteral("****").replace('*', QChar(0x25cf)));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY(wrong->isVisible());
        QCOMPARE(field->property("text").toString(), QString());
        save("refused");

        // "Close" clears the field.
        typeText("half");
        click(popup->property("closeButton").value<QQuickItem*>());
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(!wrong->isVisible());

        click(card(1));
        QTRY_VERIFY(popup->isVisible());
        typeText("Crane-42");
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(title(), QStringLiteral("Select Application"));
        save("apps");
        QVERIFY(cardCount() >= 1);
        QVERIFY(fixture->launcherBytes.isEmpty());

        // The switch starts the highlighted card.
        pressSwitch();
        QTRY_VERIFY_WITH_TIMEOUT(fixture->launcherBytes.contains("appStart "
                                                                 + fixture->applicationsDir.toUtf8()
                                                                 + "/controlapp/controlapp"),
                                 FacadeFixture::WaitMs);
    }

    void perApplicationPasswordsAndTheShadowedCard()
    {
        if (variant != QLatin1String("shared"))
            QSKIP("only with applications sharing an executable name");
        QCOMPARE(title(), QStringLiteral("Select User"));
        click(card(0));
        QTRY_VERIFY(child("passwordPopup")->isVisible());
        typeText("Crane-42");
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(title(), QStringLiteral("Select Application"));
        QCOMPARE(cardCount(), 3);
        save("three-cards");
        int shadowed = -1;
        int lift = -1;
        for (int i = 0; i < 3; ++i) {
            if (card(i)->property("state").toString() == QLatin1String("NO-COM"))
                shadowed = shadowed < 0 ? i : 99;
            if (card(i)->property("appName").toString() == QLatin1String("Lift App"))
                lift = i;
        }
        QVERIFY(shadowed >= 0 && shadowed < 3);
        QVERIFY(lift >= 0);
        click(card(shadowed));
        QTest::qWait(200);
        QVERIFY(fixture->launcherBytes.isEmpty());

        // The login opened Control App only: Lift App asks for its own.
        click(card(lift));
        QQuickItem* popup = child("passwordPopup");
        QTRY_VERIFY(popup->isVisible());
        typeText("Crane-42");
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY(child("wrongPassword")->isVisible());
        QVERIFY(fixture->launcherBytes.isEmpty());
        typeText("Lift-9");
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(fixture->launcherBytes.contains("appStart "
                                                                 + fixture->applicationsDir.toUtf8()
                                                                 + "/liftapp/liftapp"),
                                 FacadeFixture::WaitMs);
    }

    void backAndANewLoginLeaveOnlyTheLiveView()
    {
        if (variant != QLatin1String("fixture"))
            QSKIP("only with the fixture's users");
        click(child("backButton"));
        QTRY_COMPARE(title(), QStringLiteral("Select User"));
        click(card(3)); // Carl, no password
        QTRY_COMPARE(title(), QStringLiteral("Select Application"));
        const int n = cardCount();
        turnEncoder(20);
        turnEncoder(21);
        QTRY_COMPARE(view()->property("currentPos").toInt(), n > 1 ? 1 : 0);
    }
};

int main(int argc, char* argv[])
{
    variant = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("fixture");
    static FacadeFixture fixture;
    const bool installed = fixture.install(QStringLiteral("kr_dashboard_gui"), adjustInstallation);
    fixture.stopLogCapture();
    DashboardStartup startup(argc, argv);
    if (!installed || !fixture.startPeers()) {
        fprintf(stderr, "the installation or the simulators could not be set up\n");
        return 1;
    }
    if (!startup.start())
        return 1;
    fixture.link = startup.orvaneLink();
    TestDashboardViews test(&startup, &fixture);
    return TestMain::exec(&test, 1, argv);
}

#include "tst_dashboardviews.moc"
