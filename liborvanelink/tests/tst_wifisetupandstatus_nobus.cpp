#include "logcapture.h"
#include "tag.h"
#include "tagdatabase.h"
#include "testmain.h"
#include "wifisetupandstatus.h"

#include <QtTest>

// The WiFi handler with no system bus at all (the harness points the system
// bus at a socket that does not exist): the strength reads 0 and the set-up
// reports what it could not do, without ever logging the passphrase.
class TestWifiWithoutBus : public QObject
{
    Q_OBJECT
private slots:
    void strengthIsZero();
    void setUpReportsAndGoesOn();
};

namespace {
const QString Passphrase = QStringLiteral("no-bus-passphrase");
}

void TestWifiWithoutBus::strengthIsZero()
{
    TagDatabase tags;
    auto* rssi = new Tag(QStringLiteral("g_link_rssi"), &tags);
    rssi->setValue(QVariant(1));
    tags.append(rssi);
    WifiSetupAndStatus wss(&tags);
    wss.run();
    wss.checkSignalStrength();
    QCOMPARE(rssi->getValue(), QVariant(0));
}

void TestWifiWithoutBus::setUpReportsAndGoesOn()
{
    TagDatabase tags;
    LogCapture log;
    WifiSetupAndStatus wss(&tags);
    wss.connectToWifi(QStringLiteral("Plant-7"), Passphrase);
    QVERIFY(log.contains(QStringLiteral("Could not find wlan0 connection")));
    QVERIFY(log.contains(QStringLiteral("Could not activate connection...")));
    for (const QString& line : log.messages())
        QVERIFY(!line.contains(Passphrase));
}

ORVANE_TEST_MAIN(TestWifiWithoutBus)
#include "tst_wifisetupandstatus_nobus.moc"
