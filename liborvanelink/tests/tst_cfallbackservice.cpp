#include "cfallbackservicec.h"
#include "logcapture.h"
#include "metatypes.h"
#include "testmain.h"

#include <QtTest>

// Service 4 on its own: the microcontroller's service traffic passes to the
// G-link side unchanged, and the base unit's comes back unchanged.
class TestCFallbackService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void receiving_data();
    void receiving();
    void baseTrafficGoesToTheMicrocontroller_data();
    void baseTrafficGoesToTheMicrocontroller();
};

void TestCFallbackService::initTestCase()
{
    registerOrvaneMetaTypes();
}

void TestCFallbackService::receiving_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("link");
    QTest::addColumn<int>("messageClass");
    QTest::addColumn<QString>("line"); // empty: passed on
    const QByteArray bytes = QByteArray::fromHex("0001fe7f80ff");
    QTest::newRow("class 1 passes unchanged") << bytes << int(Internal) << 1 << QString();
    QTest::newRow("empty payload passes") << QByteArray() << int(Internal) << 1 << QString();
    QTest::newRow("class 2 is dropped")
        << bytes << int(Internal) << 2
        << QStringLiteral("Unexpected messageClass: not MSG_CLASS_TRANSP_ACK!");
    QTest::newRow("class 3 is dropped")
        << bytes << int(Internal) << 3
        << QStringLiteral("Unexpected messageClass: not MSG_CLASS_TRANSP_ACK!");
    QTest::newRow("G-link is dropped")
        << bytes << int(Graphical) << 1 << QStringLiteral("Unexpected fromLink: not Internal!");
}

void TestCFallbackService::receiving()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, link);
    QFETCH(int, messageClass);
    QFETCH(QString, line);
    CFallbackServiceC service(nullptr, SERV_ID_CFALLBACK);
    QCOMPARE(service.serviceId, quint8(4));
    QSignalSpy toGLink(&service, SIGNAL(cFallbackTx(QByteArray)));
    QSignalSpy toMcu(&service, SIGNAL(readyReadFromService(QByteArray, Link, quint8, quint8)));
    LogCapture log;
    service.readData(payload, Link(link), quint8(messageClass));
    QCOMPARE(toMcu.count(), 0);
    if (line.isEmpty()) {
        QCOMPARE(toGLink.count(), 1);
        QCOMPARE(toGLink.at(0).at(0).toByteArray(), payload);
        QVERIFY(log.messages(QtDebugMsg).isEmpty());
    } else {
        QCOMPARE(toGLink.count(), 0);
        QCOMPARE(log.messages(QtDebugMsg), QStringList { line });
    }
}

void TestCFallbackService::baseTrafficGoesToTheMicrocontroller_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("7 bytes") << QByteArray::fromHex("01020304050607");
    QTest::newRow("300 bytes, no block cutting") << QByteArray(300, '\x5a');
}

void TestCFallbackService::baseTrafficGoesToTheMicrocontroller()
{
    QFETCH(QByteArray, payload);
    CFallbackServiceC service(nullptr, SERV_ID_CFALLBACK);
    QSignalSpy toMcu(&service, SIGNAL(readyReadFromService(QByteArray, Link, quint8, quint8)));
    service.CFallbackRx(payload);
    QCOMPARE(toMcu.count(), 1);
    QCOMPARE(toMcu.at(0).at(0).toByteArray(), payload);
    QCOMPARE(toMcu.at(0).at(1).value<Link>(), Internal);
    QCOMPARE(toMcu.at(0).at(2).toInt(), 4);
    QCOMPARE(toMcu.at(0).at(3).toInt(), int(MSG_CLASS_TRANSP_ACK));
}

ORVANE_TEST_MAIN(TestCFallbackService)
#include "tst_cfallbackservice.moc"
