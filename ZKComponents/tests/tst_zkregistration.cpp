#include "tag.h"
#include "tagdatabase.h"
#include "testmain.h"
#include "zkcomponents.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

// The one registration function of the ZK library: the eight types of
// "Zelkora.ZKComponents" 1.0 in their order, which are creatable, and the
// library's resources and fonts.
class TestZKRegistration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void typesInTheirOrder();
    void creatable_data();
    void creatable();
    void uncreatable_data();
    void uncreatable();
    void tagMadeByQmlHasNoNameAndNoStoreTakesIt();
    void resourcesAndFonts();
};

namespace {
const QStringList TypeOrder { "ZKViewHandler", "ZKGaugeBase", "ZKStyleEnums", "OrvaneLink",
                              "Tags",          "Tag",         "Defines",      "SystemEvent" };

QByteArray document(const QString& type)
{
    return "import Zelkora.ZKComponents 1.0\n" + type.toUtf8() + " {}\n";
}
} // namespace

void TestZKRegistration::initTestCase()
{
    ZKComponents::registerTypes();
    ZKComponents::registerTypes(); // a second call registers nothing twice
}

void TestZKRegistration::typesInTheirOrder()
{
    int previous = -1;
    for (const QString& type : TypeOrder) {
        const int id = qmlTypeId(ZKComponents::QmlModule, 1, 0, type.toUtf8().constData());
        QVERIFY2(id >= 0, qPrintable(type));
        QVERIFY2(id > previous, qPrintable(type + " is registered out of order"));
        previous = id;
    }
}

void TestZKRegistration::creatable_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("className");
    // OrvaneLink is creatable too, but creating one builds a whole facade.
    QTest::newRow("ZKViewHandler") << "ZKViewHandler" << QByteArray("ZKViewHandler");
    QTest::newRow("ZKGaugeBase") << "ZKGaugeBase" << QByteArray("ZKGaugeBase");
    QTest::newRow("Tags") << "Tags" << QByteArray("TagDatabase");
    QTest::newRow("Tag") << "Tag" << QByteArray("Tag");
}

void TestZKRegistration::creatable()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, className);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(document(type), QUrl(QStringLiteral("file:creatable.qml")));
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QVERIFY(object->inherits(className.constData()));
}

void TestZKRegistration::uncreatable_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("reason");
    QTest::newRow("ZKStyleEnums") << "ZKStyleEnums"
                                  << "";
    QTest::newRow("Defines") << "Defines"
                             << "Do not instance!";
    QTest::newRow("SystemEvent") << "SystemEvent"
                                 << "Do not instance!";
}

void TestZKRegistration::uncreatable()
{
    QFETCH(QString, type);
    QFETCH(QString, reason);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(document(type), QUrl(QStringLiteral("file:uncreatable.qml")));
    QVERIFY(component.isError());
    QCOMPARE(component.errors().size(), 1);
    const QString description = component.errors().first().description();
    // The registered reason as it stands; without one, the engine's own text.
    if (reason.isEmpty())
        QVERIFY2(!description.contains(QStringLiteral("Do not instance!")),
                 qPrintable(description));
    else
        QCOMPARE(description, reason);
}

void TestZKRegistration::tagMadeByQmlHasNoNameAndNoStoreTakesIt()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(document(QStringLiteral("Tag")), QUrl(QStringLiteral("file:tag.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto* tag = qobject_cast<Tag*>(object.get());
    QVERIFY(tag);
    QCOMPARE(tag->getTag(), QString());
    QCOMPARE(tag->getValue(), QVariant(0));
    TagDatabase store;
    QTest::ignoreMessage(QtWarningMsg, "Database append error, empty tag");
    store.append(tag);
    QCOMPARE(store.size(), 0);
}

void TestZKRegistration::resourcesAndFonts()
{
    for (const char* file : { ":/ZKComponents/ZKText.qml", ":/ZKComponents/style/qmldir",
                              ":/ZKComponents/resources/fonts/OFL.txt" })
        QVERIFY2(QFile::exists(QLatin1String(file)), file);
    QCOMPARE(ZKComponents::addFonts(), 2);
    QFontDatabase fonts;
    QVERIFY(fonts.families().contains(QLatin1String(ZKComponents::FontFamily)));
    QVERIFY(
        fonts.styles(QLatin1String(ZKComponents::FontFamily)).contains(QStringLiteral("SemiBold")));
}

ORVANE_TEST_GUI_MAIN(TestZKRegistration)
#include "tst_zkregistration.moc"
