#include "facadefixture.h"
#include "testmain.h"
#include "zkencoderapi.h"

#include <QtTest>

// An installation whose input table lacks `encoder_value`: the encoder API
// warns, leaves movement unbound with its previous value 0, and still follows
// the switch.
class TestZKEncoderAPIMissingTag : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void missingValueTagLeavesThatHalfUnbound();

private:
    FacadeFixture fixture;
};

void TestZKEncoderAPIMissingTag::initTestCase()
{
    QVERIFY(fixture.install(QStringLiteral("controlapp"), [](const QString& applications) {
        const QString table = applications + QStringLiteral("/.config/remoteInternalInputTags.csv");
        QByteArray kept;
        for (const QByteArray& line : TestEnv::readFile(table).split('\n'))
            if (!line.startsWith("encoder_value;") && !line.isEmpty())
                kept += line + '\n';
        return TestEnv::writeFile(table, kept);
    }));
    QVERIFY(fixture.startPeers());
    fixture.construct();
    QVERIFY(!fixture.tag(QStringLiteral("encoder_value")));
}

void TestZKEncoderAPIMissingTag::cleanupTestCase()
{
    fixture.stopLogCapture();
}

void TestZKEncoderAPIMissingTag::missingValueTagLeavesThatHalfUnbound()
{
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("ZKEncoderAPI::init: no tag encoder_value"));
    ZKEncoderAPI encoder(fixture.link);
    QCOMPARE(encoder.prevEncoderValue(), 0);

    QSignalSpy pressed(&encoder, &ZKEncoderAPI::encoderSwitchChanged);
    fixture.tag(QStringLiteral("encoder_switch"))->setValue(QVariant(1));
    QCOMPARE(pressed.count(), 1);
}

ORVANE_TEST_MAIN(TestZKEncoderAPIMissingTag)
#include "tst_zkencoderapi_missingtag.moc"
