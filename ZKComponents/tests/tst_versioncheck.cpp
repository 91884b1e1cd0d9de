#include "system/hostseam.h"
#include "testenv.h"
#include "testmain.h"
#include "versioncheck.h"
#include "versionmodel.h"

#include <QDirIterator>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

// The version checker reads every "manifest.csv" one directory below the
// "Applications" directory that holds the program's own directory.
class TestVersionCheck : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void manifestRows_data();
    void manifestRows();
    void anEntryPerCompleteManifestInDirectoryOrder();
    void sameNameGivesTheFirstFoundInDirectoryOrder();
    void unknownNameGivesEmptyText();
    void fifoAndDirectoryNamedManifestAreSkipped();
    void modelsOfEarlierScansAreDeletedWhenQmlNeverSawThem();
    void modelsQmlStillHoldsOutliveLaterScans();

private:
    QString applicationDir(const QString& name) const { return applications + '/' + name; }
    void writeManifest(const QString& application, const QByteArray& content);

    QString applications;
};

void TestVersionCheck::init()
{
    applications = TestEnv::deviceRoot() + QStringLiteral("/home/root/Applications");
    QDir(applications).removeRecursively();
    QVERIFY(QDir().mkpath(applicationDir(QStringLiteral("kr_dashboard_gui"))));
    HostSeam::setProgramDirectory(applicationDir(QStringLiteral("kr_dashboard_gui")));
}

void TestVersionCheck::cleanup()
{
    HostSeam::setProgramDirectory(QString());
}

void TestVersionCheck::writeManifest(const QString& application, const QByteArray& content)
{
    QVERIFY(
        TestEnv::writeFile(applicationDir(application) + QStringLiteral("/manifest.csv"), content));
}

void TestVersionCheck::manifestRows_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<bool>("entry");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("target");

    const QByteArray header("key;value\n;Value\n");
    const QByteArray rest("name;Crane\ntype;controlSystem\ntarget;remote\n");
    QTest::newRow("version with blanks, a further field and CR LF")
        << QByteArray(header + rest + "version;  1.2.0 ;more\r\n") << true << "Crane"
        << "1.2.0"
        << "controlSystem"
        << "remote";
    QTest::newRow("key with a capital letter sets nothing")
        << QByteArray(rest + "Version;1.2.0\n") << false << ""
        << ""
        << ""
        << "";
    QTest::newRow("blank before the separator sets nothing")
        << QByteArray(rest + "version ;1.2.0\n") << false << ""
        << ""
        << ""
        << "";
    QTest::newRow("blank before the key sets nothing")
        << QByteArray(rest + " version;1.2.0\n") << false << ""
        << ""
        << ""
        << "";
    QTest::newRow("manifest without target")
        << QByteArray("name;Crane\ntype;controlSystem\nversion;1.0\n") << false << ""
        << ""
        << ""
        << "";
    QTest::newRow("header lines only") << header << false << ""
                                       << ""
                                       << ""
                                       << "";
    QTest::newRow("key without field 1 keeps the earlier value")
        << QByteArray(rest + "version;2.0\nversion\n") << true << "Crane"
        << "2.0"
        << "controlSystem"
        << "remote";
    QTest::newRow("key without field 1 at the end of the file")
        << QByteArray(rest + "version") << false << ""
        << ""
        << ""
        << "";
    QTest::newRow("later line replaces an earlier one")
        << QByteArray(rest + "version;1.0\nversion;1.1\n") << true << "Crane"
        << "1.1"
        << "controlSystem"
        << "remote";
    QTest::newRow("empty value after trimming")
        << QByteArray(rest + "version; \t\r\n") << false << ""
        << ""
        << ""
        << "";
    QTest::newRow("later empty value removes the entry")
        << QByteArray(rest + "version;1.0\nversion;\n") << false << ""
        << ""
        << ""
        << "";
    QTest::newRow("tabs trimmed, inner blanks kept, UTF-8 read")
        << QByteArray("name;\tKran Gr\xc3\xb6\xc3\x9f"
                      "e 2\t\ntype;a\ntarget;b\nversion;3\n")
        << true
        << QString::fromUtf8("Kran Gr\xc3\xb6\xc3\x9f"
                             "e 2")
        << "3"
        << "a"
        << "b";
    QTest::newRow("form feed is not trimmed")
        << QByteArray(rest + "version;\f1.0\n") << true << "Crane"
        << "\f1.0"
        << "controlSystem"
        << "remote";
    QTest::newRow("empty file") << QByteArray() << false << ""
                                << ""
                                << ""
                                << "";
}

void TestVersionCheck::manifestRows()
{
    QFETCH(QByteArray, manifest);
    QFETCH(bool, entry);
    writeManifest(QStringLiteral("crane"), manifest);

    VersionCheck check;
    const QList<QObject*> list = check.getVersion();
    QCOMPARE(list.size(), entry ? 1 : 0);
    if (!entry)
        return;
    auto* model = qobject_cast<VersionModel*>(list.first());
    QVERIFY(model);
    QTEST(model->getName(), "name");
    QTEST(model->getVersion(), "version");
    QTEST(model->getType(), "type");
    QTEST(model->getTarget(), "target");
    QTEST(model->property("version").toString(), "version");
}

void TestVersionCheck::anEntryPerCompleteManifestInDirectoryOrder()
{
    writeManifest(QStringLiteral("a"), "name;A\ntype;t\ntarget;u\nversion;1\n");
    writeManifest(QStringLiteral("b"), "name;B\ntype;t\ntarget;u\nversion;2\n");
    writeManifest(QStringLiteral("c"), "name;C\ntype;t\nversion;3\n"); // no target
    QVERIFY(QDir().mkpath(applicationDir(QStringLiteral("no-manifest"))));
    QVERIFY(TestEnv::writeFile(applications + QStringLiteral("/manifest.csv"),
                               "name;Top\ntype;t\ntarget;u\nversion;9\n"));

    // The scan follows the file system's order of the directory.
    QStringList expected;
    QDirIterator entries(applications, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString name = QFileInfo(entries.next()).fileName();
        if (name == QLatin1String("a") || name == QLatin1String("b"))
            expected.append(name.toUpper());
    }

    VersionCheck check;
    QStringList names;
    for (QObject* object : check.getVersion())
        names.append(qobject_cast<VersionModel*>(object)->getName());
    QCOMPARE(names, expected);
    QCOMPARE(check.getVersionByName(QStringLiteral("B")), QStringLiteral("2"));
    QCOMPARE(check.getVersionByName(QStringLiteral("C")), QString());
    QCOMPARE(check.getVersionByName(QStringLiteral("Top")), QString());
}

void TestVersionCheck::sameNameGivesTheFirstFoundInDirectoryOrder()
{
    writeManifest(QStringLiteral("first"), "name;Same\ntype;t\ntarget;u\nversion;1.0\n");
    writeManifest(QStringLiteral("second"), "name;Same\ntype;t\ntarget;u\nversion;2.0\n");
    QDirIterator entries(applications, QDir::Dirs | QDir::NoDotAndDotDot);
    QString firstFound;
    while (entries.hasNext() && firstFound.isEmpty()) {
        const QString name = QFileInfo(entries.next()).fileName();
        if (name == QLatin1String("first") || name == QLatin1String("second"))
            firstFound = name;
    }

    VersionCheck check;
    QCOMPARE(check.getVersionByName(QStringLiteral("Same")),
             firstFound == QLatin1String("first") ? QStringLiteral("1.0") : QStringLiteral("2.0"));
    QCOMPARE(check.getVersionByName(QStringLiteral("same")), QString());
}

void TestVersionCheck::unknownNameGivesEmptyText()
{
    writeManifest(QStringLiteral("crane"), "name;Crane\ntype;t\ntarget;u\nversion;1\n");
    VersionCheck check;
    QCOMPARE(check.getVersionByName(QStringLiteral("Loader")), QString());
    QCOMPARE(check.getVersionByName(QString()), QString());
}

void TestVersionCheck::fifoAndDirectoryNamedManifestAreSkipped()
{
    // A FIFO without a writer would block an open() for reading for ever.
    QVERIFY(QDir().mkpath(applicationDir(QStringLiteral("fifo"))));
    const QByteArray fifo = QFile::encodeName(applicationDir(QStringLiteral("fifo"))
                                              + QStringLiteral("/manifest.csv"));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    QVERIFY(QDir().mkpath(applicationDir(QStringLiteral("directory")) + "/manifest.csv"));
    writeManifest(QStringLiteral("crane"), "name;Crane\ntype;t\ntarget;u\nversion;4\n");

    VersionCheck check;
    const QList<QObject*> list = check.getVersion();
    QCOMPARE(list.size(), 1);
    QCOMPARE(qobject_cast<VersionModel*>(list.first())->getName(), QStringLiteral("Crane"));
}

void TestVersionCheck::modelsOfEarlierScansAreDeletedWhenQmlNeverSawThem()
{
    writeManifest(QStringLiteral("crane"), "name;Crane\ntype;t\ntarget;u\nversion;4\n");
    VersionCheck check;
    QPointer<QObject> first = check.getVersion().value(0);
    QVERIFY(first);
    // The dashboard scans once per card, again and again.
    for (int i = 0; i < 100; ++i)
        QCOMPARE(check.getVersionByName(QStringLiteral("Crane")), QStringLiteral("4"));
    QVERIFY(first.isNull());
    const QList<QObject*> last = check.getVersion();
    QCOMPARE(last.size(), 1);
    QPointer<QObject> latest = last.first();
    {
        VersionCheck other;
    }
    QVERIFY(latest); // another checker's end deletes nothing of this one
}

void TestVersionCheck::modelsQmlStillHoldsOutliveLaterScans()
{
    writeManifest(QStringLiteral("crane"), "name;Crane\ntype;t\ntarget;u\nversion;4\n");
    VersionCheck check;
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("versionCheck"), &check);
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.2\n"
                      "QtObject {\n"
                      "  property var held: versionCheck.getVersion()\n"
                      "  property QtObject first: held[0]\n"
                      "  function rescan(times) {\n"
                      "    for (var i = 0; i < times; ++i) versionCheck.getVersion()\n"
                      "  }\n"
                      "  function heldName() { return held[0].name }\n"
                      "}\n",
                      QUrl(QStringLiteral("file:held.qml")));
    std::unique_ptr<QObject> holder(component.create());
    QVERIFY2(holder, qPrintable(component.errorString()));
    QPointer<QObject> held = holder->property("first").value<QObject*>();
    QVERIFY(held);

    // Scans from QML and from C++, with the garbage collector running between.
    QMetaObject::invokeMethod(holder.get(), "rescan", Q_ARG(QVariant, 50));
    for (int i = 0; i < 50; ++i)
        check.getVersionByName(QStringLiteral("Crane"));
    engine.collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(held);
    QVariant name;
    QMetaObject::invokeMethod(holder.get(), "heldName", Q_RETURN_ARG(QVariant, name));
    QCOMPARE(name.toString(), QStringLiteral("Crane"));

    // Once QML lets go, the engine deletes it.
    holder->setProperty("first", QVariant::fromValue<QObject*>(nullptr));
    holder->setProperty("held", QVariant());
    QMetaObject::invokeMethod(holder.get(), "rescan", Q_ARG(QVariant, 1));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            engine.collectGarbage();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return held.isNull();
        }(),
        10000);
}

ORVANE_TEST_MAIN(TestVersionCheck)
#include "tst_versioncheck.moc"
