/*
 * Checks how user records and their per-application passwords are built from the installed
 * applications' tables. Before each test function and data row, init() installs a new fixture and
 * fills an application store; cleanup() deletes that store. A test that needs different tables
 * edits the files first and then constructs a UserDatabase, because the constructor does the
 * reading. Two tests skip the database and drive a bare User to pin down how its application list
 * and password list stay in step. LogCapture objects record the warnings that loading and refused
 * changes produce.
 */
#include "app.h"
#include "appdatabase.h"
#include "logcapture.h"
#include "system/hostseam.h"
#include "testenv.h"
#include "testmain.h"
#include "user.h"
#include "userdatabase.h"

#include <QDir>
#include <QMetaMethod>
#include <QtTest>

// Users are collected from every application's "users.csv", each with one
// password per application; passwords never leave the store.
class TestUserDatabase : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void usersAreMergedAcrossApplications();
    void passwordChecks_data();
    void passwordChecks();
    void passwordsAreNeverLoggedNorGivenToQml();
    void applicationWithoutUsersTable();
    void usersByName();
    void currentUser();
    void appendingAnApplicationTwice();
    void passwordsStayOnePerApplication();

private:
    QString apps;
    AppDatabase* appStore = nullptr;
    // Borrowed from appStore: set by init() and dangling once cleanup() has deleted the store.
    App* control = nullptr;
    App* plain = nullptr;
};

void TestUserDatabase::init()
{
    // Some tests delete or overwrite tables, so the old tree goes and the fixture is installed
    // again before each run.
    QDir(TestEnv::deviceRoot() + QStringLiteral("/home")).removeRecursively();
    apps = TestEnv::installFixture();
    QVERIFY(!apps.isEmpty());
    HostSeam::setProgramDirectory(apps + QStringLiteral("/controlapp"));
    appStore = new AppDatabase(this);
    appStore->prePopulate();
    // qobject_cast yields null when it is handed null or a record that is not an App; the check
    // below catches both. A failure in init() makes Qt Test skip the test function, so the tests
    // use both pointers unchecked.
    control = qobject_cast<App*>(appStore->get(QStringLiteral("controlapp")));
    plain = qobject_cast<App*>(appStore->get(QStringLiteral("plainapp")));
    QVERIFY(control && plain);
}

void TestUserDatabase::cleanup()
{
    // Deleted here although it has a parent, since the test object outlives the single test and
    // stores would otherwise pile up. The App records are children of the store and go with it.
    delete appStore;
    appStore = nullptr;
    HostSeam::setProgramDirectory(QString());
}

// op1 is listed by both applications (control first in store order): one
// user with the names of the first, and one entry per application.
void TestUserDatabase::usersAreMergedAcrossApplications()
{
    // Capturing starts before the database is constructed, because loading happens in the
    // constructor.
    LogCapture log;
    UserDatabase users(appStore);
    QVERIFY2(log.messages(QtWarningMsg).isEmpty(),
             qPrintable(log.messages(QtWarningMsg).join(QLatin1Char('\n'))));
    QStringList keys;
    for (Data* record : users.getAll())
        keys << record->getTag();
    // Users stand in order of first appearance: op3 is listed by plainapp alone, which is read
    // second, so it comes last.
    QCOMPARE(keys,
             (QStringList { QStringLiteral("op1"), QStringLiteral("op2"), QStringLiteral("service"),
                            QStringLiteral("op3") }));

    User* op1 = users.getUser(QStringLiteral("op1"));
    QCOMPARE(op1->getFirstName(), QStringLiteral("Ann"));
    QCOMPARE(op1->getLastName(), QStringLiteral("Operator"));
    QCOMPARE(op1->getColor(), QStringLiteral("#3fa34d"));
    QCOMPARE(op1->getApps()->getAll(), (QVector<Data*> { control, plain }));
    // An application without a password still takes a slot: two entries here, though only the one
    // for plainapp holds text.
    QCOMPARE(op1->getPasswords().size(), 2);
    QVERIFY(!op1->hasPassword(control));
    QVERIFY(op1->hasPassword(plain));
    QVERIFY(op1->hasAnyPassword());

    User* op3 = users.getUser(QStringLiteral("op3"));
    QCOMPARE(op3->getApps()->getAll(), QVector<Data*> { plain });
    QVERIFY(!op3->hasAccessToApplication(control));
    QVERIFY(!op3->hasAnyPassword());

    // The records belong to the application store; the user's list only refers to them.
    QCOMPARE(control->parent(), appStore);
    // Keys are compared with their letter case, and an unknown key gives null, not a new user.
    QVERIFY(!users.getUser(QStringLiteral("OP1")));
    QVERIFY(!users.getUser(QStringLiteral("nobody")));
}

void TestUserDatabase::passwordChecks_data()
{
    // QFETCH in passwordChecks() looks columns up by these names and types, so both sides must
    // change together.
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("correct");
    QTest::newRow("exact password") << "op1"
                                    << "plainapp"
                                    << "Plain-1" << true;
    QTest::newRow("other letter case") << "op1"
                                       << "plainapp"
                                       << "plain-1" << false;
    QTest::newRow("trailing blank") << "op1"
                                    << "plainapp"
                                    << "Plain-1 " << false;
    QTest::newRow("empty text for a password") << "op1"
                                               << "plainapp"
                                               << "" << false;
    // An empty stored password is matched by empty text only: this row is accepted, while the next
    // one, with a single letter, is refused.
    QTest::newRow("empty text, no password") << "op1"
                                             << "controlapp"
                                             << "" << true;
    QTest::newRow("any text, no password") << "op1"
                                           << "controlapp"
                                           << "x" << false;
    // The text is the one the first row accepts for op1 in plainapp; it must not carry over to
    // another user and application.
    QTest::newRow("another application's password") << "op2"
                                                    << "controlapp"
                                                    << "Plain-1" << false;
    // Having no entry differs from having an empty password: op3 does not list controlapp, so even
    // empty text is refused.
    QTest::newRow("application not listed, empty text") << "op3"
                                                        << "controlapp"
                                                        << "" << false;
    QTest::newRow("application not listed, any text") << "op2"
                                                      << "plainapp"
                                                      << "Crane-42" << false;
}

void TestUserDatabase::passwordChecks()
{
    QFETCH(QString, user);
    QFETCH(QString, application);
    QFETCH(QString, text);
    QFETCH(bool, correct);
    UserDatabase users(appStore);
    auto* app = qobject_cast<App*>(appStore->get(application));
    QCOMPARE(users.getUser(user)->isPasswordCorrect(app, text), correct);
    // A null application is refused for every row's text, including the empty one, so it is never
    // taken for an application without a password.
    QVERIFY(!users.getUser(user)->isPasswordCorrect(nullptr, text));
    QVERIFY(!users.getUser(user)->hasPassword(nullptr));
}

void TestUserDatabase::passwordsAreNeverLoggedNorGivenToQml()
{
    LogCapture log;
    UserDatabase users(appStore);
    User* op2 = users.getUser(QStringLiteral("op2"));
    op2->isPasswordCorrect(control, QStringLiteral("wrong"));
    op2->appendApplication(control, QStringLiteral("Crane-42")); // refused, logged
    for (const QString& secret :
         { QStringLiteral("Crane-42"), QStringLiteral("Svc-2024"), QStringLiteral("Plain-1") })
        QVERIFY2(!log.contains(secret), qPrintable(secret));

    // No method QML can call hands out a password text.
    for (const QMetaObject* meta :
         { &User::staticMetaObject, &UserDatabase::staticMetaObject, &App::staticMetaObject }) {
        // Starting at methodOffset() leaves out what is inherited from base classes. A method with
        // "password" in its name passes only if it returns bool; a void setter exposed to QML
        // would fail too.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            QVERIFY2(!method.name().toLower().contains("password")
                         || method.returnType() == QMetaType::Bool,
                     method.methodSignature().constData());
        }
    }
}

void TestUserDatabase::applicationWithoutUsersTable()
{
    const QString missing = apps + QStringLiteral("/controlapp/config/users.csv");
    // Both tables must be gone before the database is constructed. Each missing one costs a single
    // warning, in store order, so controlapp's path is in the first.
    QVERIFY(QFile::remove(missing));
    QVERIFY(QFile::remove(apps + QStringLiteral("/plainapp/config/users.csv")));
    LogCapture log;
    UserDatabase users(appStore);
    QCOMPARE(users.size(), 0);
    QCOMPARE(log.messages(QtWarningMsg).size(), 2);
    QCOMPARE(log.messages(QtWarningMsg).first(),
             QStringLiteral("UserDatabase initiate: couldn't find the file \"%1\"").arg(missing));

    // A null store is accepted and gives an empty database.
    UserDatabase none(nullptr);
    QCOMPARE(none.size(), 0);
}

void TestUserDatabase::usersByName()
{
    // Replaces plainapp's table, so op1 now comes from controlapp alone. Of the new rows, twin
    // shares both names with op1, while solo shares only the first name and must not be found.
    TestEnv::writeFile(apps + QStringLiteral("/plainapp/config/users.csv"),
                       "key;firstName;lastName;password;color\nKey;First;Last;Password;Colour\n"
                       "twin;Ann;Operator;;#000000\nsolo;Ann;Other;;#000000\n;No;Key;;\n");
    LogCapture log;
    UserDatabase users(appStore);
    const QVector<User*> found
        = users.getUserByName(QStringLiteral("Ann"), QStringLiteral("Operator"));
    QCOMPARE(found,
             (QVector<User*> { users.getUser(QStringLiteral("op1")),
                               users.getUser(QStringLiteral("twin")) }));
    QVERIFY(users.getUserByName(QStringLiteral("ann"), QStringLiteral("Operator")).isEmpty());
    // A row with an empty key is not a valid table line: it never becomes a user.
    QVERIFY(!users.getUser(QString()));
}

void TestUserDatabase::currentUser()
{
    UserDatabase users(appStore);
    QVERIFY(!users.getCurrentUser());
    User* op2 = users.getUser(QStringLiteral("op2"));
    users.setCurrentUser(op2);
    QCOMPARE(users.getCurrentUser(), op2);
    // Null is a valid argument and clears the selection, returning to the state after
    // construction.
    users.setCurrentUser(nullptr);
    QVERIFY(!users.getCurrentUser());
}

void TestUserDatabase::appendingAnApplicationTwice()
{
    User user(QStringLiteral("u"), QStringLiteral("F"), QStringLiteral("L"), QStringLiteral("red"));
    LogCapture log;
    user.appendApplication(control, QStringLiteral("first"));
    // The second call changes nothing: the list keeps one entry, the first password still holds,
    // and one warning is logged.
    user.appendApplication(control, QStringLiteral("second"));
    QCOMPARE(user.getApps()->size(), 1);
    QVERIFY(user.isPasswordCorrect(control, QStringLiteral("first")));
    QCOMPARE(log.messages(QtWarningMsg),
             QStringList { QStringLiteral("User already has access to this application.") });
    user.setColor(QStringLiteral("blue"));
    QCOMPARE(user.getColor(), QStringLiteral("blue"));
}

void TestUserDatabase::passwordsStayOnePerApplication()
{
    User user(QStringLiteral("u"), QStringLiteral("F"), QStringLiteral("L"), QStringLiteral("red"));
    user.appendApplication(control, QString());
    user.appendApplication(plain, QString());
    LogCapture log;
    // One text for two applications is refused as a whole: both slots keep their empty values, and
    // nothing is filled in part.
    user.setPasswords({ QStringLiteral("only one") });
    QCOMPARE(user.getPasswords(), (QVector<QString> { QString(), QString() }));
    QCOMPARE(log.count(QStringLiteral("User::setPasswords")), 1);
    // Texts pair with applications by position, in the order they were appended: index 0 is
    // control, index 1 is plain. An empty text counts as no password.
    user.setPasswords({ QString(), QStringLiteral("p") });
    QVERIFY(user.hasPassword(plain));
    QVERIFY(!user.hasPassword(control));
}

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included after the
// class definition.
ORVANE_TEST_MAIN(TestUserDatabase)
#include "tst_userdatabase.moc"
