#include "bgpcomrig.h"
#include "metatypes.h"
#include "testmain.h"

#include <QtTest>

// The notice for a refused INIT is given once in the life of a process, for
// the first refusal only. So each row runs in a process of its own: CTest
// runs this program once per row, with the row's data tag as its argument.
class TestBGPComNotice : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void onlyTheFirstRefusalGivesANotice_data();
    void onlyTheFirstRefusalGivesANotice();

private:
    int rowsRun = 0;
};

void TestBGPComNotice::initTestCase()
{
    registerOrvaneMetaTypes();
}

void TestBGPComNotice::onlyTheFirstRefusalGivesANotice_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("notice");

    QTest::newRow("code1") << 1 << QByteArray("ignored")
                           << QStringLiteral("RU is not paired against this BU, use Service "
                                             "application to pair this remote to the base unit");
    QTest::newRow("code2") << 2 << QByteArray()
                           << QStringLiteral("Communication protocol error. Please upgrade "
                                             "liborvanelink and/or orvanelinkserver.");
    QTest::newRow("code3") << 3 << QByteArray("busy")
                           << QStringLiteral(
                                  "Communication with base rejected, Base unit not ready");
    QTest::newRow("code4") << 4 << QByteArray()
                           << QStringLiteral("New software upgrade required, please pair using "
                                             "Service Application");
    QTest::newRow("code5") << 5 << QByteArray("Base unit busy") << QStringLiteral("Base unit busy");
    QTest::newRow("code5-full") << 5 << QByteArray("0123456789012345678901234567890123456789")
                                << QStringLiteral("0123456789012345678901234567890123456789");
    QTest::newRow("code5-empty") << 5 << QByteArray() << QString();
    // Latin-1 0xDC (octal 334) is U+00DC.
    QTest::newRow("code5-latin1") << 5 << QByteArray("\334berlast")
                                  << QStringLiteral("\u00DCberlast");
    QTest::newRow("code9") << 9 << QByteArray("Odd\0tail", 8) << QStringLiteral("Odd");
}

void TestBGPComNotice::onlyTheFirstRefusalGivesANotice()
{
    QFETCH(int, code);
    QFETCH(QByteArray, text);
    QFETCH(QString, notice);
    if (++rowsRun > 1)
        QSKIP("one row per process: run this program with the row's data tag");

    ControllerRig rig;
    QVERIFY(rig.install());
    BaseUnitScript::InitAckReply first;
    first.code = quint16(code);
    first.text = text;
    // Codes 3 and above 5 make the transport drop the connection: the next
    // one is refused too (a second refusal), the third accepted. The others
    // keep the connection, and the refusals are sent on it below.
    const bool drops = code == 3 || code > 5;
    if (drops) {
        BaseUnitScript::InitAckReply second;
        second.code = code == 3 ? 6 : 3;
        rig.server.script()->setInitAckSequence({ first, second, BaseUnitScript::InitAckReply() });
    } else {
        rig.server.script()->setInitAckSequence({ first });
    }
    QVERIFY(rig.listen(QStringLiteral("127.24.0.1")));
    rig.start();

    QTRY_COMPARE_WITH_TIMEOUT(rig.notices.size(), 1, ControllerRig::WaitMs);
    QCOMPARE(rig.notices.first().text, notice);
    QVERIFY(rig.notices.first().popup);
    QCOMPARE(rig.notices.first().severity, OrvaneLinkDefines::WARNING);
    QCOMPARE(rig.notices.first().reference, 0);
    QCOMPARE(rig.com->isAppHashOk(), code != 4);

    if (!drops) {
        QCOMPARE(rig.server.sessions().size(), 1);
        rig.session()->sendInitAck(code == 1 ? 2 : 1, "again");
        rig.session()->sendInitAck(0);
    }
    // g_link_status and the notices reach this thread in the order they
    // were emitted: once the link is seen up, every notice before it is in.
    QTRY_VERIFY_WITH_TIMEOUT(rig.linkStates.contains(LINK_STATE_OPERATIONAL),
                             ControllerRig::WaitMs);
    QCOMPARE(rig.server.sessions().size(), drops ? 3 : 1);
    QVERIFY(rig.com->isAppHashOk());

    // Refusals on a working link raise nothing either.
    rig.session()->sendInitAck(4);
    rig.session()->sendCmd("sync");
    QTRY_COMPARE(rig.cmds.size(), 1);
    QVERIFY(!rig.com->isAppHashOk());
    QCOMPARE(rig.notices.size(), 1);
}

ORVANE_TEST_MAIN(TestBGPComNotice)
#include "tst_bgpcom_notice.moc"
