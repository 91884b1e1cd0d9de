/*
 * Builds small application trees on disk, points the program directory at one of them and checks
 * what AppDatabase records, which App it takes for the running program and what it logs. Most
 * trees are made by makeApp() below scanRoot, which init() empties before each test; the others
 * come from the installed fixture or are written by the test itself. The order of calls matters:
 * the files and HostSeam::setProgramDirectory() come before prePopulate(), and a LogCapture must
 * exist before the call whose messages are checked.
 */
#include "app.h"
#include "appconfig.h"
#include "appdatabase.h"
#include "configfile.h"
#include "logcapture.h"
#include "system/hostseam.h"
#include "testenv.h"
#include "testmain.h"
#include "user.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

// The application store scans the "Applications" directory above the
// program, reads each application's manifest and configuration tables and
// finds the program's own record.
class TestAppDatabase : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fixtureInstallation();
    void scanOrderSkipsHiddenEntriesSymlinksAndFiles();
    void manifestLessDirectoryIsListedUnderItsName();
    void directoriesWithoutProgramOrAppTableAreSkipped();
    void executableMustBeAPlainFileName_data();
    void executableMustBeAPlainFileName();
    void emptyExecutableIsRefusedButCanBeThisApp();
    void sameExecutableInTwoDirectories();
    void programOutsideApplicationsFallsBackToItself_data();
    void programOutsideApplicationsFallsBackToItself();
    void missingProgramDirectory();
    void keysTableFollowsAppTable();
    void missingConfigRow();
    void repeatedScanIsIgnored();
    void usersListsCannotBeRescanned();
    void toListNamesEveryRecord();

private:
    // An application directory under the scan tree: its program, and a
    // "config/app.csv" unless told otherwise.
    QString makeApp(const QString& directory, const QString& executable, bool withAppTable = true,
                    const QStringList& manifestRows = {});
    QString scanRoot; // ".../Applications" of a hand-made tree
};

namespace {
// The first line holds the keys by which getField() finds a column, the second the headings for
// them. Rows of data follow from the third line on.
const QByteArray TableHeader = "key;label;value\nKey;Label;Value\n";
const QByteArray ManifestHeader = "key;value\nKey;Value\n";
} // namespace

// Qt Test calls this before each test function and again before each data row, so an application
// made for one row cannot turn up in the scan of the next. If a check fails here, the test
// function itself is not run.
void TestAppDatabase::init()
{
    const QString root = TestEnv::deviceRoot();
    QDir(root + QStringLiteral("/home")).removeRecursively();
    QDir(root + QStringLiteral("/scan")).removeRecursively();
    scanRoot = root + QStringLiteral("/scan/Applications");
    QVERIFY(QDir().mkpath(scanRoot));
}

void TestAppDatabase::cleanup()
{
    HostSeam::setProgramDirectory(QString());
}

// Returns the directory's full path, ready for setProgramDirectory(). An empty `executable` leaves
// the program out, and empty `manifestRows` leave the manifest out, which is not the same as a
// manifest lacking a row. The name row in "app.csv" takes the directory's name as its value, so
// "a_app" gives "name;Name;a_app".
QString TestAppDatabase::makeApp(const QString& directory, const QString& executable,
                                 bool withAppTable, const QStringList& manifestRows)
{
    const QString path = scanRoot + QLatin1Char('/') + directory;
    QDir().mkpath(path);
    if (!executable.isEmpty())
        TestEnv::writeFile(path + QLatin1Char('/') + executable, "#!/bin/sh\n");
    if (withAppTable)
        TestEnv::writeFile(path + QStringLiteral("/config/app.csv"),
                           TableHeader + "name;Name;" + directory.toUtf8() + "\n");
    if (!manifestRows.isEmpty())
        TestEnv::writeFile(path + QStringLiteral("/manifest.csv"),
                           ManifestHeader + manifestRows.join(QLatin1Char('\n')).toUtf8() + "\n");
    return path;
}

void TestAppDatabase::fixtureInstallation()
{
    const QString apps = TestEnv::installFixture();
    QVERIFY(!apps.isEmpty());
    HostSeam::setProgramDirectory(apps + QStringLiteral("/controlapp"));
    LogCapture log;
    AppDatabase store;
    QSignalSpy updated(&store, &Database::databaseUpdated);
    store.prePopulate();
    QVERIFY2(log.messages(QtWarningMsg).isEmpty(),
             qPrintable(log.messages(QtWarningMsg).join(QLatin1Char('\n'))));
    // The spy was connected before the scan, so the signal of the clear is counted too.
    QCOMPARE(updated.count(), 3); // the initial clear and two appends
    QCOMPARE(store.getApplicationsDirectory().absolutePath(), apps);
    QCOMPARE(store.size(), 2);

    auto* control = qobject_cast<App*>(store.at(0));
    auto* plain = qobject_cast<App*>(store.at(1));
    // Both casts are checked before use, since qobject_cast gives null for a record that is not an
    // App.
    QVERIFY(control && plain);
    QCOMPARE(store.getThisApp(), control);
    QCOMPARE(control->getTag(), QStringLiteral("controlapp"));
    QCOMPARE(control->getExecutableName(), QStringLiteral("controlapp"));
    QCOMPARE(control->getDirectory(), apps + QStringLiteral("/controlapp"));
    QCOMPARE(control->getName(), QStringLiteral("Control App"));
    QCOMPARE(control->getType(), QStringLiteral("controlSystem"));
    QCOMPARE(control->getVersion(), QStringLiteral("1.2.0"));
    QVERIFY(QFileInfo(apps + QStringLiteral("/controlapp/controlapp")).isExecutable());
    QCOMPARE(control->getIconPath(), apps + QStringLiteral("/controlapp/icon.png"));
    QVERIFY(QFileInfo(control->getIconPath()).isFile());
    QCOMPARE(control->getConfig(QStringLiteral("BUID"))->getValue(), QStringLiteral("12"));
    QCOMPARE(control->getConfig(QStringLiteral("GFBM"))->getValue(), QStringLiteral("2"));
    QCOMPARE(control->getConfig(QStringLiteral("SID1"))->getLabel(),
             QStringLiteral("WiFi network"));
    QVERIFY(control->getConfigFile() && control->getKeyFile());
    QVERIFY(control->getKeyFile()->keyExists(QStringLiteral("BUID")));
    QVERIFY(!control->hasPassword());
    // The store is the QObject parent of its records, so they are deleted with it and no pointer
    // from at() or getThisApp() may outlive it.
    QCOMPARE(control->parent(), &store);

    QCOMPARE(plain->getType(), QStringLiteral("standard"));
    // A manifest without the row iconPath gives the directory and "/".
    QCOMPARE(plain->getIconPath(), apps + QStringLiteral("/plainapp/"));
    QCOMPARE(store.get(QStringLiteral("plainapp")), plain);

    // The same installation seen from the other application.
    HostSeam::setProgramDirectory(apps + QStringLiteral("/plainapp"));
    // A second store is needed because one that has scanned ignores a further prePopulate(). The
    // tree is unchanged; the program directory alone decides which record becomes getThisApp().
    AppDatabase fromPlain;
    fromPlain.prePopulate();
    QCOMPARE(fromPlain.getThisApp()->getTag(), QStringLiteral("plainapp"));
}

void TestAppDatabase::scanOrderSkipsHiddenEntriesSymlinksAndFiles()
{
    // The directories are made out of name order, so the order checked below cannot be merely that
    // of their creation.
    makeApp(QStringLiteral("b_app"), QStringLiteral("b_app"));
    makeApp(QStringLiteral("a_app"), QStringLiteral("a_app"));
    makeApp(QStringLiteral("B_upper"), QStringLiteral("B_upper"));
    // This directory has a program and an "app.csv" like the others, so the leading dot is the one
    // thing that can keep it out. The link below likewise leads to a valid application, which
    // would be listed twice if links were followed.
    makeApp(QStringLiteral(".config"), QStringLiteral(".config"));
    QVERIFY(QFile::link(scanRoot + QStringLiteral("/a_app"), scanRoot + QStringLiteral("/c_link")));
    TestEnv::writeFile(scanRoot + QStringLiteral("/d_file"), "not a directory");
    HostSeam::setProgramDirectory(scanRoot + QStringLiteral("/b_app"));

    LogCapture log;
    AppDatabase store;
    store.prePopulate();
    QStringList order;
    for (Data* record : store.getAll())
        order << record->getTag();
    // Case-sensitive name order: upper case sorts first.
    QCOMPARE(order,
             (QStringList { QStringLiteral("B_upper"), QStringLiteral("a_app"),
                            QStringLiteral("b_app") }));
    QCOMPARE(store.getThisApp(), store.get(QStringLiteral("b_app")));
    // Passing over these entries is normal and must leave no message naming them, unlike a visible
    // directory that lacks its program or table.
    QVERIFY(!log.contains(QStringLiteral(".config")));
    QVERIFY(!log.contains(QStringLiteral("c_link")));
}

void TestAppDatabase::manifestLessDirectoryIsListedUnderItsName()
{
    // The manifest's row executable gives the program name "prog" here, where the directory is
    // "a_icon". Without a manifest, as in "b_bare", the directory's name serves as the program's
    // name.
    makeApp(QStringLiteral("a_icon"), QStringLiteral("prog"), true,
            { QStringLiteral("executable;prog"), QStringLiteral("iconPath;icon.png") });
    const QString bare = makeApp(QStringLiteral("b_bare"), QStringLiteral("b_bare"));
    HostSeam::setProgramDirectory(bare);
    LogCapture log;
    AppDatabase store;
    store.prePopulate();
    QCOMPARE(store.size(), 2);
    auto* iconApp = qobject_cast<App*>(store.at(0));
    auto* bareApp = qobject_cast<App*>(store.at(1));
    QCOMPARE(iconApp->getExecutableName(), QStringLiteral("prog"));
    QCOMPARE(iconApp->getIconPath(), scanRoot + QStringLiteral("/a_icon/icon.png"));
    QCOMPARE(bareApp->getExecutableName(), QStringLiteral("b_bare"));
    // With no manifest at all the icon path is empty, while a manifest that just lacks the row
    // iconPath yields the directory and "/".
    QVERIFY(bareApp->getIconPath().isEmpty());
    QCOMPARE(store.getThisApp(), bareApp);
    QCOMPARE(log.count(QStringLiteral("No manifest.csv found in  \"%1\"").arg(bare)), 1);
}

// Each of the first three directories fails in one way: no program, no "app.csv", or a manifest
// naming a program that is not there. The valid one sorts last, so finding it shows that the scan
// goes on after each refusal.
void TestAppDatabase::directoriesWithoutProgramOrAppTableAreSkipped()
{
    const QString noProgram = makeApp(QStringLiteral("a_noprog"), QString());
    const QString noTable
        = makeApp(QStringLiteral("b_notable"), QStringLiteral("b_notable"), false);
    // The file "other" exists, but the manifest asks for "missing". The scan neither looks for
    // some other program nor falls back to the directory's name.
    const QString named = makeApp(QStringLiteral("c_named"), QStringLiteral("other"), true,
                                  { QStringLiteral("executable;missing") });
    makeApp(QStringLiteral("d_good"), QStringLiteral("d_good"));
    HostSeam::setProgramDirectory(noTable);
    LogCapture log;
    AppDatabase store;
    store.prePopulate();
    QCOMPARE(store.size(), 1);
    QCOMPARE(store.at(0)->getTag(), QStringLiteral("d_good"));
    QVERIFY(!store.getThisApp()); // the program's own directory was left out
    const QStringList warnings = log.messages(QtWarningMsg);
    QVERIFY(warnings.contains(QStringLiteral("No executable in \"%1\"").arg(noProgram)));
    QVERIFY(warnings.contains(QStringLiteral("No app.csv in \"%1\" /config/").arg(noTable)));
    QVERIFY(warnings.contains(QStringLiteral("No executable in \"%1\"").arg(named)));
}

// Several of these names lead to something that exists: from "a_evil", "../z_other/z_other"
// reaches the neighbour's program, and "." and ".." are directories. A check for existence would
// let them through, so the form of the name has to decide.
void TestAppDatabase::executableMustBeAPlainFileName_data()
{
    QTest::addColumn<QString>("executable");
    QTest::newRow("climbs out") << "../z_other/z_other";
    QTest::newRow("absolute path") << "/bin/sh";
    QTest::newRow("sub directory") << "bin/prog";
    QTest::newRow("dot") << ".";
    QTest::newRow("dot dot") << "..";
}

void TestAppDatabase::executableMustBeAPlainFileName()
{
    QFETCH(QString, executable);
    // A program named after the directory is there as well, so the application is refused for its
    // manifest row and not because it has no program.
    const QString path = makeApp(QStringLiteral("a_evil"), QStringLiteral("a_evil"), true,
                                 { QStringLiteral("executable;") + executable });
    // Puts a real "prog" where the row "bin/prog" points. The directory "bin" lies one level below
    // those scanned, so it is not a candidate of its own.
    makeApp(QStringLiteral("a_evil/bin"), QStringLiteral("prog"), false);
    makeApp(QStringLiteral("z_other"), QStringLiteral("z_other"));
    HostSeam::setProgramDirectory(path);
    LogCapture log;
    AppDatabase store;
    store.prePopulate();
    QCOMPARE(store.size(), 1);
    QCOMPARE(store.at(0)->getTag(), QStringLiteral("z_other"));
    // The program directory is the refused one, and the store does not choose the remaining
    // application in its place.
    QVERIFY(!store.getThisApp());
    QCOMPARE(log.count(QStringLiteral("is not a plain file name, application skipped")), 1);
}

// A manifest without the row executable: the name is empty, the directory
// itself passes the program check, and the store refuses the empty key.
void TestAppDatabase::emptyExecutableIsRefusedButCanBeThisApp()
{
    const QString path = makeApp(QStringLiteral("a_empty"), QString(), true,
                                 { QStringLiteral("name;No program row") });
    HostSeam::setProgramDirectory(path);
    LogCapture log;
    AppDatabase store;
    store.prePopulate();
    QCOMPARE(store.size(), 0);
    QVERIFY(log.contains(QStringLiteral("Database append error, empty tag")));
    // The record is kept as the running application although the append failed, so it can be
    // reached through getThisApp() but not through the list, whose size is 0.
    QVERIFY(store.getThisApp());
    QVERIFY(store.getThisApp()->getTag().isEmpty());
    // The name comes from the row makeApp() wrote to "app.csv", which wins over "No program row"
    // from the manifest.
    QCOMPARE(store.getThisApp()->getName(), QStringLiteral("a_empty"));
}

// Two records may share a tag here: both stay in the list, and get() returns the first in scan
// order, that of "a_first". The running application is told apart by its directory, so it can be a
// record that get() does not return.
void TestAppDatabase::sameExecutableInTwoDirectories()
{
    makeApp(QStringLiteral("b_second"), QStringLiteral("same"), true,
            { QStringLiteral("executable;same") });
    makeApp(QStringLiteral("a_first"), QStringLiteral("same"), true,
            { QStringLiteral("executable;same") });
    HostSeam::setProgramDirectory(scanRoot + QStringLiteral("/b_second"));
    AppDatabase store;
    store.prePopulate();
    QCOMPARE(store.size(), 2);
    auto* found = qobject_cast<App*>(store.get(QStringLiteral("same")));
    QCOMPARE(found->getDirectory(), scanRoot + QStringLiteral("/a_first"));
    QCOMPARE(store.getThisApp()->getDirectory(), scanRoot + QStringLiteral("/b_second"));
}

// In both rows the directory above the program is not named exactly "Applications": it is "build"
// in the first and "applications" in the second, which shows that the comparison heeds case.
void TestAppDatabase::programOutsideApplicationsFallsBackToItself_data()
{
    QTest::addColumn<QString>("programDirectory");
    QTest::newRow("development directory") << "/dev-tree/build/bin";
    QTest::newRow("parent named in lower case") << "/other/applications/prog";
}

void TestAppDatabase::programOutsideApplicationsFallsBackToItself()
{
    QFETCH(QString, programDirectory);
    const QString directory = TestEnv::deviceRoot() + programDirectory;
    QVERIFY(QDir().mkpath(directory));
    // A neighbour that would be a valid application is not scanned.
    TestEnv::writeFile(QFileInfo(directory).absolutePath() + QStringLiteral("/n/config/app.csv"),
                       TableHeader);
    TestEnv::writeFile(directory + QStringLiteral("/config/app.csv"),
                       TableHeader + "type;Type;controlSystem\n");
    HostSeam::setProgramDirectory(directory);
    LogCapture log;
    AppDatabase store;
    store.prePopulate();
    QCOMPARE(store.size(), 1);
    App* self = store.getThisApp();
    QCOMPARE(store.at(0), self);
    // In this fallback the tag is the name of the running Qt application, not the last part of the
    // directory, which would be "bin" or "prog".
    QCOMPARE(self->getTag(), QCoreApplication::applicationName());
    QCOMPARE(self->getDirectory(), directory);
    QCOMPARE(self->getType(), QStringLiteral("controlSystem"));
    QVERIFY(!self->getKeyFile());
    // The whole list is compared, so a further warning or another order fails the test. The second
    // message is there because this test writes no "keys.csv", which is also why getKeyFile() is
    // null.
    QCOMPARE(
        log.messages(QtWarningMsg),
        (QStringList { QStringLiteral("No parent directory  \"Applications\" , assuming this is "
                                      "running application on Desktop."),
                       QStringLiteral("App: could not load config file: \"%1/config/keys.csv\"")
                           .arg(directory) }));
    // The parent is still reported as the applications directory, although it was not scanned.
    QCOMPARE(store.getApplicationsDirectory().absolutePath(), QFileInfo(directory).absolutePath());
}

// The directory "gone" is not created, so there is nothing to fall back to: the scan ends with a
// single warning and without a record, not even one for the program itself.
void TestAppDatabase::missingProgramDirectory()
{
    HostSeam::setProgramDirectory(TestEnv::deviceRoot() + QStringLiteral("/gone"));
    LogCapture log;
    AppDatabase store;
    store.prePopulate();
    QCOMPARE(store.size(), 0);
    QVERIFY(!store.getThisApp());
    QCOMPARE(log.messages(QtWarningMsg),
             QStringList { QStringLiteral("Unable to find the current application directory.") });
}

// Both tables fill the rows; "app.csv" is read first, so its row is the one
// found, while name, type and version take the value read last.
void TestAppDatabase::keysTableFollowsAppTable()
{
    const QString path = makeApp(QStringLiteral("a_app"), QStringLiteral("a_app"));
    // Replaces the table makeApp() wrote by one with a fourth column, to show that getField()
    // finds columns by the keys in the first line: "BUID;Base;7;id" gives "id" for "unit".
    TestEnv::writeFile(path + QStringLiteral("/config/app.csv"),
                       "key;label;value;unit\nKey;Label;Value;Unit\n"
                       "name;App name;From app;\nBUID;Base;7;id\n");
    TestEnv::writeFile(path + QStringLiteral("/config/keys.csv"),
                       TableHeader + "name;Key name;From keys\nRUKY;Key;99\n");
    HostSeam::setProgramDirectory(path);
    LogCapture log;
    AppDatabase store;
    store.prePopulate();
    App* app = store.getThisApp();
    // The two checks differ on purpose. getName() returns the value read last, from "keys.csv",
    // while getConfig() finds the row from "app.csv", because the second row with the tag "name"
    // was refused.
    QCOMPARE(app->getName(), QStringLiteral("From keys"));
    QCOMPARE(app->getConfig(QStringLiteral("name"))->getValue(), QStringLiteral("From app"));
    QCOMPARE(app->getConfig(QStringLiteral("RUKY"))->getValue(), QStringLiteral("99"));
    AppConfig* buid = app->getConfig(QStringLiteral("BUID"));
    QCOMPARE(buid->getLabel(), QStringLiteral("Base"));
    QCOMPARE(buid->getField(QStringLiteral("unit")), QStringLiteral("id"));
    QCOMPARE(buid->getField(QStringLiteral("key")), QStringLiteral("BUID"));
    QCOMPARE(buid->parent(), app);
    // The first count covers a refusal of whatever tag, the second that of "name" alone. Both
    // being 1 means that no other row collided.
    QCOMPARE(log.count(QStringLiteral("exists, not appended")), 1);
    QCOMPARE(log.count(QStringLiteral("Database tag \"name\" exists, not appended")), 1);
}

void TestAppDatabase::missingConfigRow()
{
    const QString path = makeApp(QStringLiteral("a_app"), QStringLiteral("a_app"));
    LogCapture log;
    // An App can be built without a store. Its constructor reads the tables and warns about the
    // absent "keys.csv", so the log is cleared before the lookup whose one warning is compared.
    App app(QStringLiteral("a_app"), path);
    QVERIFY(app.getConfigFile());
    QVERIFY(!app.getKeyFile());
    log.clear();
    QVERIFY(!app.getConfig(QStringLiteral("GFBM")));
    QCOMPARE(log.messages(QtWarningMsg),
             QStringList { QStringLiteral("App error - no config for: \"GFBM\"") });
}

// The facade, the users and the services keep pointers to the records: a
// second scan must not delete them.
void TestAppDatabase::repeatedScanIsIgnored()
{
    const QString path = makeApp(QStringLiteral("a_app"), QStringLiteral("a_app"));
    HostSeam::setProgramDirectory(path);
    AppDatabase store;
    store.prePopulate();
    // A QPointer turns null when its object is deleted, so a lost record shows up as a failed
    // check instead of a dangling pointer.
    QPointer<App> self = store.getThisApp();
    QVERIFY(self);
    // Gives a second scan something to find: if it ran, the size would become 2.
    makeApp(QStringLiteral("b_new"), QStringLiteral("b_new"));

    LogCapture log;
    QSignalSpy updated(&store, &Database::databaseUpdated);
    // Calling by name works only while prePopulate() is a slot or invokable; otherwise
    // invokeMethod() returns false and the check fails.
    QVERIFY(QMetaObject::invokeMethod(&store, "prePopulate")); // as QML would
    // Carries out pending deleteLater() calls now. Without this a record marked for deletion would
    // still be alive at the next check, and the test would pass wrongly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(self);
    QCOMPARE(store.getThisApp(), self.data());
    QCOMPARE(store.size(), 1);
    QCOMPARE(updated.count(), 0);
    QCOMPARE(log.count(QStringLiteral("a repeated scan is ignored")), 1);
}

void TestAppDatabase::usersListsCannotBeRescanned()
{
    const QString path = makeApp(QStringLiteral("a_app"), QStringLiteral("a_app"));
    HostSeam::setProgramDirectory(path);
    AppDatabase store;
    store.prePopulate();
    QPointer<App> app = store.getThisApp();
    // Declared after the store, so it is destroyed first, while the record in its list still
    // exists.
    User user(QStringLiteral("op"), QStringLiteral("A"), QStringLiteral("B"),
              QStringLiteral("red"));
    user.appendApplication(app, QString());
    LogCapture log;
    // This is the test's only prePopulate() call on the user's list, and it is ignored all the
    // same. The list has to keep its one entry, and the record made by the store must survive.
    user.getApps()->prePopulate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(app);
    QCOMPARE(user.getApps()->size(), 1);
    QCOMPARE(log.count(QStringLiteral("a repeated scan is ignored")), 1);
}

void TestAppDatabase::toListNamesEveryRecord()
{
    const QString apps = TestEnv::installFixture();
    HostSeam::setProgramDirectory(apps + QStringLiteral("/plainapp"));
    AppDatabase store;
    store.prePopulate();
    // Starts after the scan, so the debug messages compared below are those of toList(), one for
    // each record in list order.
    LogCapture log;
    const QList<QObject*> list = store.toList();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0), store.at(0));
    QCOMPARE(log.messages(QtDebugMsg),
             (QStringList { QStringLiteral("Name:  \"Control App\""),
                            QStringLiteral("Name:  \"Plain App\"") }));
}

// The test class is declared in a .cpp file, so the moc output has to be included after it; the
// test functions are found through that meta-object.
ORVANE_TEST_MAIN(TestAppDatabase)
#include "tst_appdatabase.moc"
