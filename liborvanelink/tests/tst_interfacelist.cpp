#include "dummyeth0.h"
#include "system/interfacelist.h"
#include "testmain.h"

#include <QProcess>
#include <QtTest>

// The interface list the address poll reads: always what Qt lists at that
// moment, though it lists anew only after the kernel announced a change.
// Run in a network namespace of its own (through CTest), where the test
// adds and changes an interface eth0.
class TestInterfaceList : public QObject
{
    Q_OBJECT
private slots:
    void listsWhatQtLists();
    void followsLinksAndAddresses();
    void cleanup();
};

namespace {

// Each interface as "name: address address ...", in listing order.
QStringList describe(const QList<QNetworkInterface>& interfaces)
{
    QStringList out;
    for (const QNetworkInterface& interface : interfaces) {
        QStringList addresses;
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            addresses << entry.ip().toString();
        out << interface.name() + QStringLiteral(": ") + addresses.join(QLatin1Char(' '));
    }
    return out;
}

bool ip(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ip"), arguments);
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

void TestInterfaceList::cleanup()
{
    DummyEth0::remove();
}

void TestInterfaceList::listsWhatQtLists()
{
    InterfaceList list;
    for (int ask = 0; ask < 3; ++ask)
        QCOMPARE(describe(list.current()), describe(QNetworkInterface::allInterfaces()));
}

void TestInterfaceList::followsLinksAndAddresses()
{
    InterfaceList list;
    const QStringList before = describe(list.current());
    QVERIFY(!before.join(QLatin1Char('\n')).contains(QStringLiteral("eth0")));

    if (!DummyEth0::add(QStringLiteral("10.213.7.2/24")))
        QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
    QVERIFY(describe(list.current()).contains(QStringLiteral("eth0: 10.213.7.2")));

    // The address changes while the link stays.
    QVERIFY(ip({ QStringLiteral("addr"), QStringLiteral("del"), QStringLiteral("10.213.7.2/24"),
                 QStringLiteral("dev"), QStringLiteral("eth0") }));
    QVERIFY(describe(list.current()).contains(QStringLiteral("eth0: ")));
    QVERIFY(ip({ QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.213.7.9/24"),
                 QStringLiteral("dev"), QStringLiteral("eth0") }));
    QCOMPARE(describe(list.current()), describe(QNetworkInterface::allInterfaces()));
    QVERIFY(describe(list.current()).contains(QStringLiteral("eth0: 10.213.7.9")));

    QVERIFY(DummyEth0::remove());
    QCOMPARE(describe(list.current()), before);
}

ORVANE_TEST_MAIN(TestInterfaceList)
#include "tst_interfacelist.moc"
