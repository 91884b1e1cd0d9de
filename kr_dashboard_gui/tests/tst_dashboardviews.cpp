// The dashboard's views on the real facade, one installation variant per run
// (the first argument): the process in "kr_dashboard_gui/" of the fixture
// installation, the microcontroller simulator for the encoder tags and a
// local "KRLauncher" server recording what the facade sends. Each run checks
// its variant's first view (its row of firstView's table) and then the
// checks the table of variants names for it.
//   fixture   the fixture's users (Ann, Bob and Sam with passwords, Carl without)
//   single    one user without a password
//   nousers   no users at all
//   shared    Bob with three applications: a copy of controlapp sharing its
//             executable name, and "liftapp" with a password of its own
//   password  one user with a password
//   threeapps Dan, without a password, with three applications: one without
//             a manifest, one whose manifest gives an empty "iconPath"
#include "../../liborvanelink/tests/facadefixture.h"
#include "appdatabase.h"
#include "dashboardstartup.h"
#include "launcherclient.h"
#include "testmain.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// Set once at the start of main, before the installation is built, because adjustInstallation gets
// only a directory and reads the variant from here. It also selects firstView's row and goes into
// the screenshot names.
QString variant;

// One installation variant: its first view, and the test functions that run
// on it after that view, in order.
struct Variant
{
    // Compared with the program's first argument and used as the data row name, so "shared" runs
    // as "firstView:shared".
    const char* name;
    const char* title; // of the first view
    // Zero means a list that exists and is empty: cardCount gives -1 when the view has no list of
    // cards, so a broken view does not pass as an empty one.
    int cards; // on the first view
    const char* screenshot; // of the first view
    // These run in one process on one window, so each starts from the view the one before it left.
    // A check that powers the unit down has to stay last.
    QStringList checks;
};

const Variant Variants[] = {
    { "fixture",
      "Select User",
      4,
      "users",
      { "passwordWrongThenRight", "backAndANewLoginLeaveOnlyTheLiveView" } },
    { "single",
      "Select Application",
      1,
      "apps",
      { "aNotificationShowsAboveTheViewAndKeepsItsPresses", "aClickStartsTheApplication" } },
    { "nousers", "Select Application", 0, "apps", { "encoderAndSwitchOnAnEmptyViewDoNothing" } },
    { "shared", "Select User", 1, "users", { "perApplicationPasswordsAndTheShadowedCard" } },
    { "password",
      "Select User",
      1,
      "users",
      { "aPasswordLoginOpensTheApplicationsAtTheFirstCard",
        "poweringDownFadesTheUsersViewAndTakesEveryPress" } },
    { "threeapps",
      "Select Application",
      3,
      "three-cards",
      { "withoutAnIconTheDefaultIsShown", "encoderMovesTheHighlightAndTheSwitchStarts",
        "backThenALoginOpensTheApplicationsAtTheFirstCard",
        "poweringDownFadesTheApplicationsViewAndTakesEveryPress" } },
};

// Sent through the facade's own launcher client after what a check did: a
// command word that nobody acts on.
const QByteArray LauncherMarker = "notify";
constexpr int ImageReady = 1; // Image.Ready

// Every users table starts with these two rows, the keys and then the captions. The rows appended
// to them follow the same column order, so an empty fourth field, as in
// "op1;Ann;Operator;;#3fa34d", is a user without a password.
const QByteArray UsersHeader = "key;firstName;lastName;password;color\n"
                               "Key;First name;Last name;Password;Colour\n";

// An application's name is the one its "config/app.csv" gives.
bool renameApplication(const QString& dir, const QByteArray& from, const QByteArray& to)
{
    // Replaces every occurrence in the table. When the old name does not occur, the file is
    // written back unchanged and the result is still true, so a mismatch shows only in the checks
    // that look for the card's name.
    const QString table = dir + "/config/app.csv";
    return TestEnv::writeFile(table, TestEnv::readFile(table).replace(from, to));
}

// Handed to the fixture's install and run on the applications directory. Each variant is one chain
// of && that stops at the first failing step, and a false result makes main give up before any
// view is started.
bool adjustInstallation(const QString& applications)
{
    if (!QDir().mkpath(applications + QStringLiteral("/kr_dashboard_gui")))
        return false;
    const QString control = applications + QStringLiteral("/controlapp/config/users.csv");
    const QString plain = applications + QStringLiteral("/plainapp/config/users.csv");
    if (variant == QLatin1String("single")) {
        // QFile::remove also fails when there is no such file, so this relies on the fixture
        // giving plainapp a users table. With it gone, Ann is the only user, and without a
        // password the first view is already the applications.
        return QFile::remove(plain)
            && TestEnv::writeFile(control, UsersHeader + "op1;Ann;Operator;;#3fa34d\n");
    }
    if (variant == QLatin1String("shared")) {
        const QString copy = applications + QStringLiteral("/controlcopy");
        const QString lift = applications + QStringLiteral("/liftapp");
        // The row stops just before the password, and each application's table appends its own
        // ending. The key "op2" is the same in all three, so the users view shows one card for Bob
        // while his password differs from application to application.
        const QByteArray bob = UsersHeader + "op2;Bob;Builder;";
        auto manifest = [](const QByteArray& name, const QByteArray& executable) {
            return "key;value\nKey;Value\nname;" + name
                + "\ntype;user\ntarget;ru\nversion;1.0.0\n"
                  "executable;"
                + executable + "\niconPath;icon.png\n";
        };
        // The order matters: both copies are taken from controlapp before its users table is
        // rewritten, and a file is renamed or overwritten only once its tree is there. Only
        // liftapp's executable is renamed; controlcopy keeps "controlapp", which is what makes the
        // two applications collide.
        return QFile::remove(plain) && TestEnv::copyTree(applications + "/controlapp", copy)
            && TestEnv::copyTree(applications + "/controlapp", lift)
            && QFile::rename(lift + "/controlapp", lift + "/liftapp")
            && TestEnv::writeFile(copy + "/manifest.csv", manifest("Control Copy", "controlapp"))
            && TestEnv::writeFile(lift + "/manifest.csv", manifest("Lift App", "liftapp"))
            && renameApplication(copy, "Control App", "Control Copy")
            && renameApplication(lift, "Control App", "Lift App")
            && TestEnv::writeFile(control, bob + "Crane-42;#1e88e5\n")
            && TestEnv::writeFile(copy + "/config/users.csv", bob + "Copy-7;#1e88e5\n")
            && TestEnv::writeFile(lift + "/config/users.csv", bob + "Lift-9;#1e88e5\n");
    }
    if (variant == QLatin1String("password")) {
        return QFile::remove(plain)
            && TestEnv::writeFile(control, UsersHeader + "op1;Ann;Operator;Ann-7;#3fa34d\n");
    }
    if (variant == QLatin1String("threeapps")) {
        const QString bare = applications + QStringLiteral("/bareapp");
        const QString plainDir = applications + QStringLiteral("/plainapp");
        // The same row goes into all three tables, so they add up to one user without a password
        // and the run opens on the applications with three cards.
        const QByteArray dan = UsersHeader + "op4;Dan;Driver;;#fb8c00\n";
        // The copy has to come before plainapp's manifest is replaced and its users table
        // rewritten. The copied executable is renamed after its new directory, and the bare
        // application then loses its manifest.
        return TestEnv::copyTree(plainDir, bare)
            && QFile::rename(bare + "/plainapp", bare + "/bareapp")
            && QFile::remove(bare + "/manifest.csv")
            && renameApplication(bare, "Plain App", "Bare App")
            && TestEnv::writeFile(plainDir + "/manifest.csv",
                                  "key;value\nKey;Value\nname;Plain App\ntype;user\n"
                                  "target;ru\nversion;0.9.1\nexecutable;plainapp\niconPath;\n")
            && TestEnv::writeFile(control, dan) && TestEnv::writeFile(plain, dan)
            && TestEnv::writeFile(bare + "/config/users.csv", dan);
    }
    if (variant == QLatin1String("nousers"))
        return QFile::remove(plain) && QFile::remove(control);
    // The "fixture" variant gets here and uses the installation as the fixture made it.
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
        // Root objects exist only once the startup has loaded its interface, so this must not be
        // called before main's startup.start() has succeeded.
        return qobject_cast<QQuickWindow*>(startup->engine()->rootObjects().first());
    }
    QQuickItem* view() const
    {
        // Looked up afresh on every call, because going back or logging in changes the shown view.
        // Items taken from a view should not be kept across such a change.
        return window()->property("currentGeneratedView").value<QQuickItem*>();
    }
    QQuickItem* child(const char* name) const
    {
        // Gives null both when there is no view and when the view has no such property, so a check
        // can use it to ask whether a part exists, as the power down check does for "backButton"
        // and "passwordPopup".
        return view() ? view()->property(name).value<QQuickItem*>() : nullptr;
    }
    // The notification popup shown over the view, if any.
    QQuickItem* notificationPopup() const { return findPopup(window()->contentItem()); }
    // Walks the visual tree depth first and recognises the popup by its having a
    // "notificationText" property at all, even with an empty text. The first match wins, and null
    // means that no popup is in the window.
    static QQuickItem* findPopup(QQuickItem* item)
    {
        if (item->property("notificationText").isValid())
            return item;
        const QList<QQuickItem*> children = item->childItems();
        for (QQuickItem* child : children)
            if (QQuickItem* found = findPopup(child))
                return found;
        return nullptr;
    }
    QString title() const { return view() ? view()->property("title").toString() : QString(); }
    QQuickItem* card(int index) const
    {
        QVariant result;
        // A function declared in QML without types takes and returns QVariant, so the index and
        // the result are both passed as one. If the call fails, the result stays invalid and the
        // card comes out as null.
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
        // The press goes to the window at the item's centre, not to the item itself, so whatever
        // lies on top there receives it. The checks of the popup and of the power down overlay
        // depend on this.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    void save(const QString& name)
    {
        // Lets pending events run first, so that the picture shows the state just checked. A file
        // is named like "views-shared-three-cards-1920.png" on a screen 1920 wide.
        QTest::qWait(0);
        window()->grabWindow().save(TestEnv::binaryDir() + "/kr_dashboard_gui/tests/views-"
                                    + variant + "-" + name + "-"
                                    + QString::number(window()->screen()->size().width()) + ".png");
    }
    void typeText(const char* text)
    {
        // The keys go to the window and reach whichever item has the focus. No check clicks the
        // password field first, so typing works only if the popup has given it the focus on
        // opening.
        for (const char* c = text; *c; ++c)
            QTest::keyClick(window(), *c);
    }
    void turnEncoder(int value)
    {
        // Sets the encoder's absolute value, not a step. A view takes the first value it sees as
        // its starting point and moves on later differences, which is why the checks send two
        // values to cause one move.
        fixture->tag(QStringLiteral("encoder_value"))->setValue(QVariant(value));
    }
    void pressSwitch()
    {
        // The event loop runs for 50 ms between the two values, so the press can be noticed before
        // the release overwrites it.
        fixture->tag(QStringLiteral("encoder_switch"))->setValue(QVariant(1));
        QTest::qWait(50);
        fixture->tag(QStringLiteral("encoder_switch"))->setValue(QVariant(0));
    }
    // Everything the facade has sent to the launcher so far, known to be
    // whole: a marker sent after it through the facade's own launcher client
    // has arrived (the socket keeps the order). The marker is taken off again.
    QByteArray sentToLauncherSoFar()
    {
        LauncherClient* client = fixture->link->findChild<LauncherClient*>();
        // The bracketed texts stand in for the bytes, so that a comparison with an empty array
        // fails and prints the reason.
        if (!client)
            return QByteArray("<no launcher client>");
        client->sendMessage(QString::fromLatin1(LauncherMarker));
        if (!QTest::qWaitFor([this] { return fixture->launcherBytes.endsWith(LauncherMarker); },
                             FacadeFixture::WaitMs))
            return QByteArray("<marker not received>");
        // Without this the next call would find the old marker still at the end and return at
        // once, before its own marker had arrived. With nothing else sent, "notify" is cut back to
        // an empty array.
        fixture->launcherBytes.chop(LauncherMarker.size());
        return fixture->launcherBytes;
    }
    // Both logins end on the applications, the first card highlighted.
    void expectApplicationsAtTheFirstCard()
    {
        // A failing check returns only from this helper, not from the test function that called
        // it, so callers keep the call as their last statement.
        QTRY_COMPARE(title(), QStringLiteral("Select Application"));
        QCOMPARE(view()->property("currentPos").toInt(), 0);
        save("apps");
    }
    // The microcontroller powers the unit down: the shown view fades and
    // takes presses without acting on them. Last check of its run: the unit
    // stays powering down.
    void expectPoweringDownFadesTheView()
    {
        // The overlay belongs to the window while the content belongs to the view, so the fade is
        // checked on both.
        QQuickItem* overlay = window()->property("shutdownOverlay").value<QQuickItem*>();
        QQuickItem* content = child("content");
        QVERIFY(!overlay->isVisible());
        QCOMPARE(content->opacity(), 1.0);
        const QString shown = title();
        fixture->inSimulator([this] { fixture->firmware->events()->sendShutdown(); });
        QTRY_VERIFY_WITH_TIMEOUT(overlay->isVisible(), FacadeFixture::WaitMs);
        QTRY_COMPARE(content->opacity(), 0.2);
        if (child("backButton"))
            QCOMPARE(child("backButton")->opacity(), 0.2);
        save("overlay");
        // Earlier checks of the run may have started an application, so the bytes are compared
        // with what was there before the press and not with an empty array.
        const QByteArray sent = sentToLauncherSoFar();
        // Without the overlay this press would start an application, open a password popup or log
        // a user in, depending on the view. The comparisons that follow cover these three
        // outcomes.
        click(card(0));
        QCOMPARE(sentToLauncherSoFar(), sent);
        QCOMPARE(title(), shown);
        if (child("passwordPopup"))
            QVERIFY(!child("passwordPopup")->isVisible());
    }
    DashboardStartup* startup;
    FacadeFixture* fixture;

private slots:
    void initTestCase()
    {
        // QtTest runs this before the functions named in the arguments. Both waits are needed: the
        // helpers read from the view, and the launcher marker can arrive only over a connected
        // socket.
        QTRY_VERIFY_WITH_TIMEOUT(view() != nullptr, FacadeFixture::WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(fixture->launcherSocket != nullptr, FacadeFixture::WaitMs);
    }

    // One row per variant; a run selects its own (main names it).
    void firstView_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("cards");
        QTest::addColumn<QString>("screenshot");
        for (const Variant& each : Variants)
            QTest::newRow(each.name) << QString::fromLatin1(each.title) << each.cards
                                     << QString::fromLatin1(each.screenshot);
    }

    void firstView()
    {
        QFETCH(QString, title);
        QFETCH(int, cards);
        QFETCH(QString, screenshot);
        // The fetched column hides the member function of the same name, hence the explicit this.
        QCOMPARE(this->title(), title);
        QCOMPARE(cardCount(), cards);
        // An application card's icon loads in the background.
        for (int i = 0; i < cards; ++i) {
            // User cards have no "icon" property, give null here and are skipped. Waiting for the
            // others also gets their icons into the screenshot.
            if (QQuickItem* icon = card(i)->property("icon").value<QQuickItem*>())
                QTRY_COMPARE(icon->property("status").toInt(), ImageReady);
        }
        save(screenshot);
    }

    void encoderAndSwitchOnAnEmptyViewDoNothing()
    {
        QVERIFY(child("backButton"));
        turnEncoder(3);
        // The first value only sets the starting point; this second one is what would move the
        // highlight if there were a card.
        turnEncoder(4);
        pressSwitch();
        QCOMPARE(sentToLauncherSoFar(), QByteArray());
        QCOMPARE(title(), QStringLiteral("Select Application"));
    }

    void aNotificationShowsAboveTheViewAndKeepsItsPresses()
    {
        fixture->inSimulator([this] {
            return fixture->notifications->sendNotification(
                12, 1, true, 2, QStringLiteral("Hydraulic pressure low"));
        });
        QQuickItem* popup = nullptr;
        // The assignment is part of the retried condition, so the tree is searched again on every
        // attempt and popup holds the item found by the last one.
        QTRY_VERIFY_WITH_TIMEOUT((popup = notificationPopup()) != nullptr, FacadeFixture::WaitMs);
        QCOMPARE(popup->property("notificationText").toString(),
                 QStringLiteral("Hydraulic pressure low"));
        QCOMPARE(popup->property("ref").toInt(), 12);
        // A press where the popup lies over the card stays on the popup.
        const QRectF over = popup->mapRectToScene(popup->boundingRect())
                                .intersected(card(0)->mapRectToScene(card(0)->boundingRect()));
        // If the popup did not overlap the card, the press below would miss the card anyway and
        // prove nothing about who receives it.
        QVERIFY(!over.isEmpty());
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, over.center().toPoint());
        QCOMPARE(sentToLauncherSoFar(), QByteArray());
        save("notification");
        // Closing the popup has to send its reference, 12, back to the microcontroller. It also
        // uncovers the card for the check that runs next.
        click(popup->property("okButton").value<QQuickItem*>());
        QTRY_VERIFY(notificationPopup() == nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(fixture->acknowledgements().contains(12), FacadeFixture::WaitMs);
    }

    void aClickStartsTheApplication()
    {
        click(card(0));
        QTRY_VERIFY_WITH_TIMEOUT(fixture->launcherBytes.contains("appStart "
                                                                 + fixture->applicationsDir.toUtf8()
                                                                 + "/controlapp/controlapp"),
                                 FacadeFixture::WaitMs);
    }

    void passwordWrongThenRight()
    {
        click(card(1)); // Bob
        QQuickItem* popup = child("passwordPopup");
        QQuickItem* field = child("passwordField");
        QQuickItem* wrong = child("wrongPassword");
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
        // With no delay the last typed character is masked at once, which the comparison of the
        // displayed text further down relies on.
        QCOMPARE(field->property("passwordMaskDelay").toInt(), 0);
        const int hints = field->property("inputMethodHints").toInt();
        QVERIFY(hints & Qt::ImhSensitiveData);
        QVERIFY(hints & Qt::ImhNoPredictiveText);

        // The encoder neither moves nor selects under the popup.
        const int before = view()->property("currentPos").toInt();
        turnEncoder(10);
        turnEncoder(11);
        pressSwitch();
        // Waiting for the marker also gives the encoder and switch changes time to take effect, so
        // the unchanged position is read after they could have acted.
        QCOMPARE(sentToLauncherSoFar(), QByteArray());
        QCOMPARE(view()->property("currentPos").toInt(), before);
        QVERIFY(popup->isVisible());

        typeText("nope");
        // The displayed text is the mask, one U+25CF for each of the four typed characters, while
        // "text" holds the real input.
        QCOMPARE(field->property("displayText").toString(),
                 QStringLiteral("****").replace('*', QChar(0x25cf)));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY(wrong->isVisible());
        // A refused password is cleared while the popup stays open, so the next attempt can be
        // typed straight away without deleting anything.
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
        // Logging in alone must start nothing. This has to stand before the switch is pressed,
        // which does send a start command.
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
            // The index is kept for the first such card and turns into 99 on a second one: cards 0
            // and 1 both marked would give -1, 0, 99. The range check after the loop therefore
            // passes only for exactly one marked card.
            if (card(i)->property("state").toString() == QLatin1String("NO-COM"))
                shadowed = shadowed < 0 ? i : 99;
            if (card(i)->property("appName").toString() == QLatin1String("Lift App"))
                lift = i;
        }
        QVERIFY(shadowed >= 0 && shadowed < 3);
        QQuickItem* stateText = card(shadowed)->property("stateText").value<QQuickItem*>();
        QVERIFY(stateText->isVisible());
        QCOMPARE(stateText->property("text").toString(), QStringLiteral("NO-COM"));
        QVERIFY(lift >= 0);
        click(card(shadowed));
        QCOMPARE(sentToLauncherSoFar(), QByteArray());

        // The login opened Control App only: Lift App asks for its own.
        click(card(lift));
        QQuickItem* popup = child("passwordPopup");
        QTRY_VERIFY(popup->isVisible());
        typeText("Crane-42");
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY(child("wrongPassword")->isVisible());
        QVERIFY(fixture->launcherBytes.isEmpty());
        save("application-refused");
        // Typed into the field that the refusal has just emptied; the popup is still the one
        // opened for Lift App.
        typeText("Lift-9");
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(fixture->launcherBytes.contains("appStart "
                                                                 + fixture->applicationsDir.toUtf8()
                                                                 + "/liftapp/liftapp"),
                                 FacadeFixture::WaitMs);
    }

    void withoutAnIconTheDefaultIsShown()
    {
        const QString iconUrl = "file:///" + fixture->applicationsDir + "/controlapp/icon.png";
        // Both lists follow the order of the cards: Bare App has no manifest and Plain App an
        // empty "iconPath", so both fall back to the built-in icon, and only Control App shows its
        // own.
        const QStringList expected = { QStringLiteral("qrc:/res/img/icons/icon.png"), iconUrl,
                                       QStringLiteral("qrc:/res/img/icons/icon.png") };
        const QStringList names = { QStringLiteral("Bare App"), QStringLiteral("Control App"),
                                    QStringLiteral("Plain App") };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(card(i)->property("appName").toString(), names.at(i));
            QQuickItem* icon = card(i)->property("icon").value<QQuickItem*>();
            QCOMPARE(icon->property("source").toUrl().toString(), expected.at(i));
        }
        // No manifest, no version.
        QCOMPARE(card(0)->property("appversion").toString(), QStringLiteral("Version "));
    }

    void encoderMovesTheHighlightAndTheSwitchStarts()
    {
        // Compares gradients instead of naming the highlighted one. This needs three cards: if the
        // given card were not the highlighted one, it would share its gradient with another plain
        // card and the result would be false.
        auto highlighted = [this](int index) {
            const QVariant gradient = card(index)->property("gradient");
            for (int i = 0; i < 3; ++i)
                if (i != index && card(i)->property("gradient") == gradient)
                    return false;
            return true;
        };
        QCOMPARE(view()->property("currentPos").toInt(), 0);
        QVERIFY(highlighted(0));
        // Value 5 is only the starting point and leaves the position at 0; 6 and 7 move it to 1
        // and 2, and 8 stays at 2 because that is the last card.
        const int expected[] = { 0, 1, 2, 2 };
        for (int step = 0; step < 4; ++step) {
            turnEncoder(5 + step);
            // Waits for the value and not for the position, since the position does not change on
            // the first and last step and a wait for it would succeed before the value had
            // arrived.
            QTRY_COMPARE(view()->property("currentValue").toInt(), 5 + step);
            QCOMPARE(view()->property("currentPos").toInt(), expected[step]);
            QVERIFY(highlighted(expected[step]));
        }
        // One less than the last value, 8, so the highlight goes back from 2 to 1.
        turnEncoder(7);
        QTRY_COMPARE(view()->property("currentPos").toInt(), 1);
        turnEncoder(9);
        QTRY_COMPARE(view()->property("currentPos").toInt(), 2);
        // The highlight is on the third card, Plain App, so its executable is the one that must be
        // started.
        pressSwitch();
        QTRY_VERIFY_WITH_TIMEOUT(fixture->launcherBytes.contains("appStart "
                                                                 + fixture->applicationsDir.toUtf8()
                                                                 + "/plainapp/plainapp"),
                                 FacadeFixture::WaitMs);
    }

    void aPasswordLoginOpensTheApplicationsAtTheFirstCard()
    {
        click(card(0));
        QQuickItem* popup = child("passwordPopup");
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(child("passwordField")->property("text").toString(), QString());
        typeText("Ann-8");
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY(child("wrongPassword")->isVisible());
        save("refused");
        // Must be set before the login that prints it, with exactly this text. QtTest fails the
        // function if the message never comes, so this also checks that the new view reports
        // position 0.
        QTest::ignoreMessage(QtDebugMsg, "possion: 0");
        typeText("Ann-7");
        QTest::keyClick(window(), Qt::Key_Return);
        expectApplicationsAtTheFirstCard();
    }

    void backThenALoginOpensTheApplicationsAtTheFirstCard()
    {
        click(child("backButton"));
        QTRY_COMPARE(title(), QStringLiteral("Select User"));
        // Dan is listed by three applications and still has one card.
        QCOMPARE(cardCount(), 1);
        QTest::ignoreMessage(QtDebugMsg, "possion: 0");
        click(card(0));
        expectApplicationsAtTheFirstCard();
    }

    void poweringDownFadesTheUsersViewAndTakesEveryPress()
    {
        // Relies on the login check before it having left the applications view open; this is how
        // the run gets back to the users.
        click(child("backButton"));
        QTRY_COMPARE(title(), QStringLiteral("Select User"));
        expectPoweringDownFadesTheView();
    }

    void poweringDownFadesTheApplicationsViewAndTakesEveryPress()
    {
        QCOMPARE(title(), QStringLiteral("Select Application"));
        expectPoweringDownFadesTheView();
    }

    void backAndANewLoginLeaveOnlyTheLiveView()
    {
        click(child("backButton"));
        QTRY_COMPARE(title(), QStringLiteral("Select User"));
        click(card(3)); // Carl, no password
        QTRY_COMPARE(title(), QStringLiteral("Select Application"));
        const int n = cardCount();
        turnEncoder(20);
        turnEncoder(21);
        // The new view starts from 20, so 21 moves it one card on, or leaves it at 0 when there is
        // only one card.
        QTRY_COMPARE(view()->property("currentPos").toInt(), n > 1 ? 1 : 0);
    }
};

int main(int argc, char* argv[])
{
    variant = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("fixture");
    // Looked up before anything is installed, so a mistyped name ends the run at once. The entry
    // found also supplies the list of checks below.
    const auto known = std::find_if(std::begin(Variants), std::end(Variants),
                                    [](const Variant& each) { return variant == each.name; });
    if (known == std::end(Variants)) {
        fprintf(stderr, "unknown installation variant \"%s\"\n", qPrintable(variant));
        return 1;
    }
    // Static, so it is destroyed only after main has returned and the local startup and test
    // objects, which work with it, are gone.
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
    // The facade is available only after a successful start. sentToLauncherSoFar searches it for
    // the launcher client, so this must be set before the tests run.
    fixture.link = startup.orvaneLink();
    TestDashboardViews test(&startup, &fixture);

    // QtTest runs the functions named on its command line, in that order:
    // the variant's row of the first view, then the variant's checks.
    QByteArrayList testArguments { argv[0], "firstView:" + variant.toLatin1() };
    for (const QString& check : known->checks)
        testArguments.append(check.toLatin1());
    // The pointers refer to the bytes owned by testArguments, so that list must stay alive and
    // unchanged until the tests have run. Of the real command line only the program name is passed
    // on.
    QVector<char*> testArgv;
    for (QByteArray& argument : testArguments)
        testArgv.append(argument.data());
    const int status = TestMain::exec(&test, testArgv.size(), testArgv.data());
    // The simulator ends in its own thread while the application still
    // delivers the call that ends it.
    fixture.stopSimulator();
    return status;
}

#include "tst_dashboardviews.moc"
