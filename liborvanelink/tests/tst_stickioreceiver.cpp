#include "logcapture.h"
#include "mcusimulator.h"
#include "metatypes.h"
#include "servicelayer.h"
#include "stickioreceiver.h"
#include "system/hostseam.h"
#include "tagdatabase.h"
#include "testenv.h"
#include "testmain.h"

#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {
constexpr int WaitMs = 5000;
constexpr quint16 Port = 50500;
const QHostAddress Listening(QStringLiteral("127.0.0.1"));

QByteArray payloadOf(const QSignalSpy& spy, int index)
{
    return spy.at(index).at(0).toByteArray();
}

// The lines of /proc/net/udp (or udp6) whose local port is `port`: the
// local address as the kernel writes it (hexadecimal, host byte order).
QStringList boundAddresses(const QString& table, quint16 port)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString portHex = QStringLiteral("%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    QStringList addresses;
    file.readLine(); // the heading
    while (!file.atEnd()) {
        const QStringList fields
            = QString::fromLatin1(file.readLine()).simplified().split(QLatin1Char(' '));
        if (fields.size() < 2)
            continue;
        const QStringList local = fields.at(1).split(QLatin1Char(':'));
        if (local.size() == 2 && local.at(1) == portHex)
            addresses << local.at(0);
    }
    return addresses;
}
} // namespace

// The stick I/O receiver with real UDP datagrams on loopback, in the test's
// own network namespace, and wired into a real service layer.
class TestStickIoReceiver : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerOrvaneMetaTypes(); }
    void aDatagramIsAProcessDataPayload_data();
    void aDatagramIsAProcessDataPayload();
    void aBurstArrivesWholeAndInOrder();
    void aReadyReadWithNothingPendingGivesNothing();
    void onlyLoopbackIsListenedTo();
    void theKernelShowsOneLoopbackBinding();
    void aTakenPortIsReported();
    void datagramsMoveTheInputTags();

private:
    static void send(const QByteArray& datagram, const QHostAddress& to = Listening);
};

void TestStickIoReceiver::send(const QByteArray& datagram, const QHostAddress& to)
{
    QUdpSocket sender;
    QCOMPARE(sender.writeDatagram(datagram, to, Port), qint64(datagram.size()));
}

void TestStickIoReceiver::aDatagramIsAProcessDataPayload_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::newRow("12 bytes") << QByteArray::fromHex("00cefffe0102000304050607");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("largest IPv4 datagram") << QByteArray(65507, '\x5A');
}

void TestStickIoReceiver::aDatagramIsAProcessDataPayload()
{
    QFETCH(QByteArray, datagram);
    LogCapture log;
    stickIoReceiver receiver;
    // Never on unnoticed: the warning names where it listens.
    QCOMPARE(log.messages(QtWarningMsg).size(), 1);
    QVERIFY2(log.messages(QtWarningMsg).first().contains(QStringLiteral("127.0.0.1:50500")),
             qPrintable(log.messages(QtWarningMsg).first()));
    QSignalSpy hasNew(&receiver, &stickIoReceiver::hasNew);
    send(datagram);
    QVERIFY(hasNew.wait(WaitMs));
    QCOMPARE(hasNew.count(), 1);
    const QList<QVariant> arguments = hasNew.first();
    QCOMPARE(arguments.at(0).toByteArray(), datagram);
    QCOMPARE(arguments.at(1).value<Link>(), Internal);
    QCOMPARE(arguments.at(2).value<quint8>(), quint8(1));
    QCOMPARE(arguments.at(3).value<quint8>(), quint8(0));
}

// Several datagrams may be waiting at one readyRead: each is read whole.
void TestStickIoReceiver::aBurstArrivesWholeAndInOrder()
{
    constexpr int Count = 100;
    stickIoReceiver receiver;
    QSignalSpy hasNew(&receiver, &stickIoReceiver::hasNew);
    QUdpSocket sender;
    for (int i = 0; i < Count; ++i) {
        const QByteArray datagram = QByteArray::number(i).repeated(i % 7 + 1);
        QCOMPARE(sender.writeDatagram(datagram, Listening, Port), qint64(datagram.size()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(hasNew.count(), Count, WaitMs);
    for (int i = 0; i < Count; ++i)
        QCOMPARE(payloadOf(hasNew, i), QByteArray::number(i).repeated(i % 7 + 1));
}

// An empty payload would set every input tag to 0.
void TestStickIoReceiver::aReadyReadWithNothingPendingGivesNothing()
{
    stickIoReceiver receiver;
    QSignalSpy hasNew(&receiver, &stickIoReceiver::hasNew);
    receiver.readPendingDatagrams();
    send("marker");
    QVERIFY(hasNew.wait(WaitMs));
    QCOMPARE(hasNew.count(), 1);
    QCOMPARE(payloadOf(hasNew, 0), QByteArray("marker"));
}

void TestStickIoReceiver::onlyLoopbackIsListenedTo()
{
    stickIoReceiver receiver;
    QSignalSpy hasNew(&receiver, &stickIoReceiver::hasNew);
    // Bound to all addresses it would take this one too.
    send("elsewhere", QHostAddress(QStringLiteral("127.0.0.2")));
    send("marker");
    QVERIFY(hasNew.wait(WaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(payloadOf(hasNew, hasNew.count() - 1), QByteArray("marker"), WaitMs);
    QCOMPARE(hasNew.count(), 1);
}

void TestStickIoReceiver::theKernelShowsOneLoopbackBinding()
{
    stickIoReceiver receiver;
    QCOMPARE(boundAddresses(QStringLiteral("/proc/net/udp"), Port),
             QStringList({ QStringLiteral("0100007F") }));
    QCOMPARE(boundAddresses(QStringLiteral("/proc/net/udp6"), Port), QStringList());
}

void TestStickIoReceiver::aTakenPortIsReported()
{
    QUdpSocket holder;
    QVERIFY(holder.bind(Listening, Port));
    LogCapture log;
    stickIoReceiver receiver;
    QCOMPARE(log.count(QStringLiteral("stickIoReceiver: cannot listen on 127.0.0.1:50500")), 1);
    QCOMPARE(log.messages(QtWarningMsg).size(), 2);
}

// As a program would wire it: into the service layer's received-payload slot,
// queued into the service thread, and from there through the process-data
// service into the fixture's input tags.
void TestStickIoReceiver::datagramsMoveTheInputTags()
{
    const QString apps = TestEnv::installFixture();
    QVERIFY(!apps.isEmpty());
    HostSeam::setProgramDirectory(apps + QStringLiteral("/controlapp"));
    TagDatabase tags;
    tags.prePopulate();
    // The transport layer needs its tty; the simulated microcontroller sends
    // nothing of its own without firmware.
    McuSimulator mcu(TestEnv::deviceRoot());
    QVERIFY2(mcu.start(), qPrintable(mcu.errorString()));
    QThread serviceThread;
    auto* layer = new ServiceLayer(&tags, nullptr);
    layer->moveToThread(&serviceThread);
    connect(&serviceThread, &QThread::finished, layer, &QObject::deleteLater);
    serviceThread.start();
    QVERIFY(QMetaObject::invokeMethod(layer, "initialize", Qt::BlockingQueuedConnection));

    stickIoReceiver receiver;
    connect(&receiver, &stickIoReceiver::hasNew, layer, &ServiceLayer::readDataFromTransport);
    // The input table: state, joystick_01..04 (INT16), switches in byte 9,
    // encoder_value (INT16), encoder_switch, ru_identity (UINT16),
    // c_link_status, c_link_rssi, cable.
    send(QByteArray::fromHex("00"
                             "ceff"
                             "1900"
                             "0000"
                             "0000"
                             "05"
                             "d204"
                             "01"
                             "0102"
                             "01"
                             "4d"
                             "00"));
    QTRY_COMPARE_WITH_TIMEOUT(tags.get(QStringLiteral("joystick_01"))->getValue().toInt(), -50,
                              WaitMs);
    QCOMPARE(tags.get(QStringLiteral("joystick_02"))->getValue().toInt(), 25);
    QCOMPARE(tags.get(QStringLiteral("switch_01"))->getValue().toBool(), true);
    QCOMPARE(tags.get(QStringLiteral("switch_02"))->getValue().toBool(), false);
    QCOMPARE(tags.get(QStringLiteral("switch_03"))->getValue().toBool(), true);
    QCOMPARE(tags.get(QStringLiteral("encoder_value"))->getValue().toInt(), 1234);
    QCOMPARE(tags.get(QStringLiteral("encoder_switch"))->getValue().toBool(), true);
    QCOMPARE(tags.get(QStringLiteral("ru_identity"))->getValue().toInt(), 513);
    QCOMPARE(tags.get(QStringLiteral("c_link_rssi"))->getValue().toInt(), 77);

    serviceThread.quit();
    QVERIFY(serviceThread.wait(WaitMs));
    HostSeam::setProgramDirectory(QString());
}

ORVANE_TEST_MAIN(TestStickIoReceiver)
#include "tst_stickioreceiver.moc"
