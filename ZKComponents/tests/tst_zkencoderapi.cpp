#include "facadefixture.h"
#include "testmain.h"
#include "zkcomponents.h"
#include "zkencoderapi.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <QtTest>

// The encoder API on the encoder tags of a real facade in the fixture
// installation, against the microcontroller simulator.
class TestZKEncoderAPI : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void movement_data();
    void movement();
    void switchSignalsOnlyForOne();
    void encoderMovesThroughTheProcessImage();
    void unboundFormsNeverEmit();
    void registrationAfterTheFacadeKeepsTagsCreatable();

private:
    Tag* valueTag() const { return fixture.tag(QStringLiteral("encoder_value")); }
    Tag* switchTag() const { return fixture.tag(QStringLiteral("encoder_switch")); }

    FacadeFixture fixture;
    std::unique_ptr<ZKEncoderAPI> encoder;
};

void TestZKEncoderAPI::initTestCase()
{
    QVERIFY(fixture.install(QStringLiteral("controlapp")));
    QVERIFY(fixture.startPeers());
    fixture.construct();
    QVERIFY(valueTag());
    QVERIFY(switchTag());
    valueTag()->setValue(QVariant(7));
    encoder = std::make_unique<ZKEncoderAPI>(fixture.link);
    // It starts from the tag's value.
    QCOMPARE(encoder->prevEncoderValue(), 7);
}

void TestZKEncoderAPI::cleanupTestCase()
{
    encoder.reset();
    fixture.stopLogCapture();
}

void TestZKEncoderAPI::movement_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QVariantList>("expected");

    QTest::newRow("10 then 10: nothing") << 10 << 10 << QVariantList();
    QTest::newRow("0 to 128: 128 passes unchanged") << 0 << 128 << QVariantList { 128 };
    QTest::newRow("128 to 0: -128 passes unchanged") << 128 << 0 << QVariantList { -128 };
    QTest::newRow("0 to 129: -127") << 0 << 129 << QVariantList { -127 };
    QTest::newRow("250 to 3: 9") << 250 << 3 << QVariantList { 9 };
    QTest::newRow("3 to 250: -9") << 3 << 250 << QVariantList { -9 };
    QTest::newRow("5 to 6: 1") << 5 << 6 << QVariantList { 1 };
}

void TestZKEncoderAPI::movement()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QVariantList, expected);

    valueTag()->setValue(QVariant(from));
    QCOMPARE(encoder->prevEncoderValue(), from);
    QSignalSpy moved(encoder.get(), &ZKEncoderAPI::encoderValueChanged);
    valueTag()->setValue(QVariant(to));
    // The slot also ignores an unchanged value given to it directly.
    encoder->update(QVariant(to));

    QVariantList seen;
    for (const QList<QVariant>& arguments : moved)
        seen.append(arguments.first());
    QCOMPARE(seen, expected);
    QCOMPARE(encoder->prevEncoderValue(), to);
}

void TestZKEncoderAPI::switchSignalsOnlyForOne()
{
    switchTag()->setValue(QVariant(0));
    QSignalSpy pressed(encoder.get(), &ZKEncoderAPI::encoderSwitchChanged);
    for (int value : { 1, 0, 1, 2 })
        switchTag()->setValue(QVariant(value));
    QCOMPARE(pressed.count(), 2);
    for (const QList<QVariant>& arguments : pressed)
        QCOMPARE(arguments.first(), QVariant(1));
}

void TestZKEncoderAPI::encoderMovesThroughTheProcessImage()
{
    QVERIFY(fixture.sendProcessValue(QStringLiteral("encoder_value"), 250));
    QTRY_COMPARE_WITH_TIMEOUT(encoder->prevEncoderValue(), 250, FacadeFixture::WaitMs);

    QSignalSpy moved(encoder.get(), &ZKEncoderAPI::encoderValueChanged);
    QSignalSpy pressed(encoder.get(), &ZKEncoderAPI::encoderSwitchChanged);
    QVERIFY(fixture.inSimulator([&] {
        McuProcessDataService* processData = fixture.firmware->processData();
        const bool known = processData->setValue(QStringLiteral("encoder_value"), 3)
            && processData->setValue(QStringLiteral("encoder_switch"), 1);
        processData->sendImage();
        return known;
    }));
    QVERIFY(moved.count() > 0 || moved.wait(FacadeFixture::WaitMs));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.first().first().toInt(), 9);
    QTRY_COMPARE_WITH_TIMEOUT(pressed.count(), 1, FacadeFixture::WaitMs);
    QCOMPARE(pressed.first().first().toInt(), 1);

    // Released, then the same image again: nothing new.
    QVERIFY(fixture.sendProcessValue(QStringLiteral("encoder_switch"), 0));
    QTRY_COMPARE_WITH_TIMEOUT(switchTag()->getValue().toInt(), 0, FacadeFixture::WaitMs);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(pressed.count(), 1);
}

void TestZKEncoderAPI::unboundFormsNeverEmit()
{
    ZKEncoderAPI fromQml;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ZKEncoderAPI::init: no facade"));
    ZKEncoderAPI nullFacade(nullptr, nullptr);
    QSignalSpy moved(&fromQml, &ZKEncoderAPI::encoderValueChanged);
    QSignalSpy movedNull(&nullFacade, &ZKEncoderAPI::encoderValueChanged);
    valueTag()->setValue(QVariant(encoder->prevEncoderValue() + 1));
    QCOMPARE(moved.count(), 0);
    QCOMPARE(movedNull.count(), 0);
    QCOMPARE(nullFacade.prevEncoderValue(), 0);
}

void TestZKEncoderAPI::registrationAfterTheFacadeKeepsTagsCreatable()
{
    // The dashboard registers the ZK types after the facade has registered
    // the stores and tags by interface name.
    ZKComponents::registerTypes();
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("orvaneLink"), fixture.link);
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.2\n"
                      "import Zelkora.ZKComponents 1.0\n"
                      "QtObject {\n"
                      "  property Tag own: Tag {}\n"
                      "  property Tags store: Tags {}\n"
                      "  property Tag fromFacade: orvaneLink.getTags().get('encoder_value')\n"
                      "}\n",
                      QUrl(QStringLiteral("file:registration.qml")));
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QVERIFY(object->property("own").value<Tag*>());
    QVERIFY(object->property("store").value<TagDatabase*>());
    QCOMPARE(object->property("fromFacade").value<Tag*>(), valueTag());
}

ORVANE_TEST_MAIN(TestZKEncoderAPI)
#include "tst_zkencoderapi.moc"
