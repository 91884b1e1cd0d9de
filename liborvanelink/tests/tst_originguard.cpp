// The gate of requests that act on the unit: which interfaces' addresses it
// takes for the unit's, and how refusals are counted and logged. Run in a
// network namespace of its own (through CTest), where the test adds
// interfaces.
#include "dummyinterface.h"
#include "logcapture.h"
#include "originguard.h"
#include "testmain.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

namespace {
constexpr quint16 RestPort = 8080;
constexpr quint16 WebSocketPort = 6259;
// Begins the line logged for a single refused request. The note about the limit says "refused" and
// then a number, so it does not match and the two can be counted apart.
const QString LoggedRefusal = QStringLiteral("OriginGuard: refused a ");

// Describes one request with a single Host. The listener port follows from the channel, so a
// caller cannot pair a channel with the other one's port by mistake.
OriginGuard::Attempt attempt(const QByteArray& host, const QByteArray& origin = {},
                             const QString& peer = QStringLiteral("127.0.0.1"),
                             OriginGuard::Channel channel = OriginGuard::Channel::Rest)
{
    OriginGuard::Attempt made;
    made.channel = channel;
    made.listenerPort = channel == OriginGuard::Channel::Rest ? RestPort : WebSocketPort;
    made.hosts = { host };
    // Tests for null, not for empty: the default argument is null and stands for a request without
    // an Origin header, while an empty but non-null value would be passed on as a header.
    if (!origin.isNull())
        made.origins = { origin };
    made.peer = QHostAddress(peer);
    return made;
}

// The Host is acceptable here, so the refusal rests on the Origin alone.
OriginGuard::Attempt foreign(const QString& peer,
                             OriginGuard::Channel channel = OriginGuard::Channel::Rest)
{
    return attempt("127.0.0.1", "http://evil.test", peer, channel);
}
} // namespace

class TestOriginGuard : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void addressesOfEth0AndWlan0Only_data();
    void addressesOfEth0AndWlan0Only();
    void anAddressThatWentAway();
    void theHostName();
    void noPageBeforeTheRestListener();
    void refusalsCountedAndLoggedOncePerPeer();
    void loggedPeersAreBounded();
    void admitFromManyThreadsAtOnce();

private:
    std::unique_ptr<LogCapture> log;
    QStringList added;
};

void TestOriginGuard::init()
{
    log = std::make_unique<LogCapture>();
}

void TestOriginGuard::cleanup()
{
    for (const QString& name : qAsConst(added))
        QVERIFY(DummyInterface::remove(name));
    added.clear();
    log.reset();
}

// The rows give the same address to differently named interfaces, so the name is all that can
// change the answer.
void TestOriginGuard::addressesOfEth0AndWlan0Only_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<bool>("own");
    QTest::newRow("eth0") << "eth0" << true;
    QTest::newRow("wlan0") << "wlan0" << true;
    QTest::newRow("eth1") << "eth1" << false;
    QTest::newRow("wlan1") << "wlan1" << false;
    QTest::newRow("usb0") << "usb0" << false;
}

void TestOriginGuard::addressesOfEth0AndWlan0Only()
{
    QFETCH(QString, interface);
    QFETCH(bool, own);
    OriginGuard guard;
    guard.setRestListener(RestPort, false);
    QVERIFY2(DummyInterface::add(interface, { QStringLiteral("10.213.9.2/24") }),
             "needs a network namespace of its own (run through CTest)");
    // Noted only after the interface was really added, so cleanup() does not try to remove one
    // that never existed.
    added << interface;
    // Not the unit's before it is told.
    QVERIFY(!guard.admit(attempt("10.213.9.2:8080")));
    // The guard does not look up the interfaces by itself; it knows what this call hands over.
    guard.setInterfaces(QNetworkInterface::allInterfaces());
    QCOMPARE(guard.admit(attempt("10.213.9.2:8080", "http://10.213.9.2:8080")), own);
    // The same address has to be judged alike on the other channel, with that channel's port in
    // the Host.
    QCOMPARE(guard.admit(attempt("10.213.9.2:6259", {}, QStringLiteral("127.0.0.1"),
                                 OriginGuard::Channel::WebSocket)),
             own);
}

void TestOriginGuard::anAddressThatWentAway()
{
    OriginGuard guard;
    guard.setRestListener(RestPort, false);
    QVERIFY(
        DummyInterface::add(QStringLiteral("wlan0"),
                            { QStringLiteral("10.213.9.2/24"), QStringLiteral("10.213.9.7/24") }));
    added << QStringLiteral("wlan0");
    guard.setInterfaces(QNetworkInterface::allInterfaces());
    QVERIFY(guard.admit(attempt("10.213.9.2:8080")));
    QVERIFY(guard.admit(attempt("10.213.9.7:8080")));

    // Takes away one of the two addresses and leaves the interface in place, so the change is in
    // the address and not in the interface.
    QVERIFY(
        DummyInterface::setAddresses(QStringLiteral("wlan0"), { QStringLiteral("10.213.9.7/24") }));
    guard.setInterfaces(QNetworkInterface::allInterfaces());
    QVERIFY(!guard.admit(attempt("10.213.9.2:8080")));
    QVERIFY(guard.admit(attempt("10.213.9.7:8080")));
}

void TestOriginGuard::theHostName()
{
    const QByteArray name = QHostInfo::localHostName().toUtf8();
    QVERIFY(!name.isEmpty());
    OriginGuard guard;
    guard.setRestListener(RestPort, false);
    // Admitted without setInterfaces(), so the name does not depend on the address list.
    QVERIFY(guard.admit(attempt(name + ":8080", "http://" + name + ":8080")));
    // The name has to match as a whole; a foreign name that merely begins with it is refused.
    QVERIFY(!guard.admit(attempt(name + ".evil.test:8080")));
}

void TestOriginGuard::noPageBeforeTheRestListener()
{
    OriginGuard guard;
    // The page's Origin names the REST port, which the guard has not been told yet, so there is
    // nothing for it to match.
    QVERIFY(!guard.admit(attempt("127.0.0.1:6259", "http://127.0.0.1:8080",
                                 QStringLiteral("127.0.0.1"), OriginGuard::Channel::WebSocket)));
    // A tool, which sends no Origin, still may.
    QVERIFY(guard.admit(attempt("127.0.0.1:6259", {}, QStringLiteral("127.0.0.1"),
                                OriginGuard::Channel::WebSocket)));
}

void TestOriginGuard::refusalsCountedAndLoggedOncePerPeer()
{
    OriginGuard guard;
    guard.setRestListener(RestPort, false);
    for (int i = 0; i < 3; ++i)
        QVERIFY(!guard.admit(foreign(QStringLiteral("127.0.0.1"))));
    QVERIFY(!guard.admit(foreign(QStringLiteral("127.0.0.1"), OriginGuard::Channel::WebSocket)));
    // Refused for its Host, with no Origin at all, and this is the refusal that gets logged for
    // 127.0.0.2. The one after it, for a foreign Origin, is just counted.
    QVERIFY(!guard.admit(attempt("evil.test:8080", {}, QStringLiteral("127.0.0.2"))));
    QVERIFY(!guard.admit(foreign(QStringLiteral("127.0.0.2"))));
    // Admitted requests are not counted.
    QVERIFY(guard.admit(attempt("127.0.0.1:8080", "http://127.0.0.1:8080")));

    QCOMPARE(guard.refusals(OriginGuard::Channel::Rest), quint64(5));
    QCOMPARE(guard.refusals(OriginGuard::Channel::WebSocket), quint64(1));
    QCOMPARE(log->messages(QtWarningMsg),
             QStringList({
                 QStringLiteral("OriginGuard: refused a REST request from 127.0.0.1: foreign "
                                "Origin (Host (\"127.0.0.1\"), Origin (\"http://evil.test\")); "
                                "further refusals from this address are counted, not logged"),
                 QStringLiteral("OriginGuard: refused a REST request from 127.0.0.2: foreign "
                                "Host (Host (\"evil.test:8080\"), Origin ()); further refusals "
                                "from this address are counted, not logged"),
             }));
}

// Each address from which a refusal came is remembered: an attacker with
// many addresses must not make that list grow without end.
void TestOriginGuard::loggedPeersAreBounded()
{
    OriginGuard guard;
    guard.setRestListener(RestPort, false);
    // 40 addresses beyond the limit, enough to show that the log stops while the counter goes on.
    constexpr int Peers = OriginGuard::MaxLoggedPeers + 40;
    for (int i = 0; i < Peers; ++i)
        QVERIFY(!guard.admit(foreign(QStringLiteral("127.0.%1.%2").arg(i / 200).arg(1 + i % 200))));
    QCOMPARE(guard.refusals(OriginGuard::Channel::Rest), quint64(Peers));
    QCOMPARE(log->count(LoggedRefusal), OriginGuard::MaxLoggedPeers);
    // The note follows the last address logged.
    const QStringList warnings = log->messages(QtWarningMsg);
    // The note is the last warning, so the one before it must be the last address logged.
    QVERIFY(warnings.at(warnings.size() - 2).startsWith(LoggedRefusal));
    QCOMPARE(log->count(QStringLiteral("OriginGuard: refused %1 addresses; refusals from further "
                                       "addresses are counted, not logged")
                            .arg(OriginGuard::MaxLoggedPeers)),
             1);
}

// The REST API's handler threads ask while the address poll in the main
// thread changes what the guard knows.
void TestOriginGuard::admitFromManyThreadsAtOnce()
{
    constexpr int Threads = 6;
    constexpr int Rounds = 2000;
    OriginGuard guard;
    guard.setRestListener(RestPort, false);
    std::atomic<int> admitted { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // `t` is copied because the loop changes it; guard and counter are shared by reference and
        // outlive the threads, which are joined below.
        threads.emplace_back([&guard, &admitted, t] {
            const QString peer = QStringLiteral("127.0.1.%1").arg(t + 1);
            for (int i = 0; i < Rounds; ++i) {
                // admit() returns a bool, which adds 1 or 0 to the counter.
                admitted += guard.admit(attempt("127.0.0.1:8080", "http://127.0.0.1:8080", peer));
                guard.admit(foreign(peer));
            }
        });
    }
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    // Sets the same values over and over, so the right answers never change. A moment in which the
    // guard had dropped its port would show up as a missing admission.
    for (int i = 0; i < Rounds; ++i) {
        guard.setInterfaces(interfaces);
        guard.setRestListener(RestPort, false);
    }
    for (std::thread& thread : threads)
        thread.join();
    // 6 threads with 2000 rounds give 12000 admissions and as many refusals; a lost update would
    // make either number smaller.
    QCOMPARE(admitted.load(), Threads * Rounds);
    QCOMPARE(guard.refusals(OriginGuard::Channel::Rest), quint64(Threads * Rounds));
    // Each thread has an address of its own, so 12000 refusals leave 6 lines in the log.
    QCOMPARE(log->count(LoggedRefusal), Threads);
}

ORVANE_TEST_MAIN(TestOriginGuard)
#include "tst_originguard.moc"
