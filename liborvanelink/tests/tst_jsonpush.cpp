// Both transports of the JSON push interface on a control-system
// application over the simulators: real QWebSocket clients and plain UDP
// sockets on loopback.
#include "facadefixture.h"
#include "jsoninterfaceudpsocketserver.h"
#include "mcunotificationservice.h"
#include "mcusystemeventservice.h"
#include "originguard.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QWebSocket>
#include <QtTest>

#include <memory>
#include <vector>

namespace {
const QUrl ServerUrl(QStringLiteral("ws://127.0.0.1:6259/"));
constexpr quint16 UdpInPort = 6261;
constexpr quint16 UdpOutPort = 6260;
const QByteArray NotJson = "hello";

QByteArray setTag(const QByteArray& name, const QByteArray& value)
{
    return R"({"msgtype":"event","event":{"eventName":"settag","name":")" + name + R"(","value":")"
        + value + R"("}})";
}

// A WebSocket client that keeps every message it receives.
struct Client
{
    explicit Client(const QString& origin = QString())
        : socket(origin)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
    }

    bool open()
    {
        socket.open(ServerUrl);
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; },
                               FacadeFixture::WaitMs);
    }

    // Index of the first message from `from` on whose member `member` is an
    // object, or -1 after waiting.
    int waitFor(const QString& member, int from = 0)
    {
        int found = -1;
        (void)QTest::qWaitFor(
            [&] {
                for (int i = from; i < messages.size(); ++i) {
                    if (messages.at(i).contains(member)) {
                        found = i;
                        return true;
                    }
                }
                return false;
            },
            FacadeFixture::WaitMs);
        return found;
    }

    QStringList errors() const
    {
        QStringList texts;
        for (const QJsonObject& message : messages)
            if (message.contains("error"))
                texts << message.value("error").toObject().value("message").toString();
        return texts;
    }

    QWebSocket socket;
    QList<QJsonObject> messages;
};
} // namespace

class TestJsonPush : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { fixture.stopLogCapture(); }
    void newClientPushesToEveryClient();
    void binaryFrameActsLikeText();
    void notificationsAndCommandsReachEveryClient();
    void errorsOnlyToTheirSender();
    void oversizedMessageClosesTheClient();
    void floodIsDroppedThenClosed();
    void clientBound();
    void clientThatDoesNotReadIsClosed();
    void origin_data();
    void origin();
    void udpEventsFromAnyPortPushesToTheOutPort();
    void udpNothingGoesBackToTheSender();
    void udpErrorEventsAreCapped();
    void counterSharedByBothTransports();

private:
    FacadeFixture fixture;
};

void TestJsonPush::initTestCase()
{
    QVERIFY(fixture.install(QStringLiteral("controlapp")));
    QVERIFY(fixture.startPeers());
    fixture.construct();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.launcherSocket, FacadeFixture::WaitMs);
    QVERIFY(fixture.log->contains(
        QStringLiteral("JsonInterfaceWebSocketServer listening on \"127.0.0.1\" port 6259")));
    QVERIFY(fixture.log->contains(QStringLiteral(
        "Starting JsonInterfaceUdpServer at \"127.0.0.1\" port 6260 listening at 6261")));
}

void TestJsonPush::newClientPushesToEveryClient()
{
    Client first;
    QVERIFY(first.open());
    QVERIFY(first.waitFor("payload") >= 0);
    QCOMPARE(first.messages.first().value("trigger").toString(), QStringLiteral("?"));
    QCOMPARE(first.messages.first().value("msgtype").toString(), QStringLiteral("processdata"));
    QVERIFY(first.messages.first().value("payload").toObject().contains("joystick_01"));

    const int seen = first.messages.size();
    auto second = std::make_unique<Client>();
    QVERIFY(second->open());
    QTRY_VERIFY_WITH_TIMEOUT(!second->messages.isEmpty(), FacadeFixture::WaitMs);
    const int counter = second->messages.first().value("counter").toInt();
    QCOMPARE(second->messages.first().value("trigger").toString(), QStringLiteral("?"));
    // The same push reached the first client.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(first.messages.begin() + seen, first.messages.end(),
                                         [&](const QJsonObject& m) {
                                             return m.value("trigger") == "?"
                                                 && m.value("counter").toInt() == counter;
                                         }),
                             FacadeFixture::WaitMs);

    // After the second leaves, a push still reaches the first.
    second->socket.close();
    QTRY_COMPARE_WITH_TIMEOUT(second->socket.state(), QAbstractSocket::UnconnectedState,
                              FacadeFixture::WaitMs);
    second.reset();
    const int before = first.messages.size();
    emit fixture.link->recvCmd(QStringLiteral("after leaving"));
    QVERIFY(first.waitFor("recvcmd", before) >= 0);
}

void TestJsonPush::binaryFrameActsLikeText()
{
    Client client;
    QVERIFY(client.open());
    fixture.link->setLedValue(3, 0);
    client.socket.sendBinaryMessage(setTag("led3", "255") + QByteArray("\0trailing", 9));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.link->getLedValue(3), 255, FacadeFixture::WaitMs);
    client.socket.sendTextMessage(QString::fromUtf8(setTag("led3", "300")));
    client.socket.sendTextMessage(QString::fromUtf8(setTag("led4", "12")));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.link->getLedValue(4), 12, FacadeFixture::WaitMs);
    QCOMPARE(fixture.link->getLedValue(3), 255);
    QVERIFY(client.errors().isEmpty());
}

void TestJsonPush::notificationsAndCommandsReachEveryClient()
{
    Client first;
    Client second;
    QVERIFY(first.open());
    QVERIFY(second.open());
    fixture.inSimulator([&] {
        fixture.notifications->sendNotification(
            21, 6, false, McuNotificationService::SeverityWarning, QStringLiteral("Oil low"));
        fixture.notifications->sendNotification(22, 7, true, McuNotificationService::SeverityAlarm,
                                                QStringLiteral("Stop now"));
    });
    for (Client* client : { &first, &second }) {
        const int plain = client->waitFor("notification");
        QVERIFY(plain >= 0);
        const QJsonObject oil = client->messages.at(plain).value("notification").toObject();
        QCOMPARE(oil.value("message").toString(), QStringLiteral("Oil low"));
        QCOMPARE(oil.value("reference").toInt(), 21);
        QCOMPARE(oil.value("id").toInt(), 6);
        QCOMPARE(oil.value("severity").toInt(), 1);
        QCOMPARE(oil.value("popup").toBool(), false);
        const int popup = client->waitFor("notification", plain + 1);
        QVERIFY(popup >= 0);
        const QJsonObject stop = client->messages.at(popup).value("notification").toObject();
        QCOMPARE(stop.value("reference").toInt(), 22);
        QCOMPARE(stop.value("popup").toBool(), true);
    }
    emit fixture.link->recvCmd(QStringLiteral("start pump"));
    const int command = first.waitFor("recvcmd");
    QVERIFY(command >= 0);
    QCOMPARE(first.messages.at(command).value("recvcmd").toObject().value("cmd").toString(),
             QStringLiteral("start pump"));
}

void TestJsonPush::errorsOnlyToTheirSender()
{
    Client first;
    Client second;
    QVERIFY(first.open());
    QVERIFY(second.open());
    first.socket.sendTextMessage(QString::fromUtf8(NotJson));
    QVERIFY(first.waitFor("error") >= 0);
    QCOMPARE(
        first.errors(),
        QStringList { QStringLiteral("Failed to parse JSON text - illegal value at offset 1") });
    second.socket.sendTextMessage(QStringLiteral(R"({"msgtype":"command"})"));
    QVERIFY(second.waitFor("error") >= 0);
    // The second client's first error is its own: the first one's never came.
    QCOMPARE(
        second.errors(),
        QStringList { QStringLiteral("Failed to parse event JSON object - msgtype - command") });
    QCOMPARE(first.errors().size(), 1);
}

void TestJsonPush::oversizedMessageClosesTheClient()
{
    Client client;
    QVERIFY(client.open());
    client.socket.sendTextMessage(QString(5000, QLatin1Char(' ')));
    QTRY_COMPARE_WITH_TIMEOUT(client.socket.state(), QAbstractSocket::UnconnectedState,
                              FacadeFixture::WaitMs);
    QCOMPARE(client.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    // A message at the bound still goes through.
    Client next;
    QVERIFY(next.open());
    QByteArray padded = setTag("led6", "9");
    padded.insert(padded.size() - 2,
                  R"(,"pad":")" + QByteArray(4096 - padded.size() - 9, 'x') + '"');
    QCOMPARE(padded.size(), 4096);
    next.socket.sendTextMessage(QString::fromUtf8(padded));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.link->getLedValue(6), 9, FacadeFixture::WaitMs);
}

void TestJsonPush::floodIsDroppedThenClosed()
{
    Client client;
    QVERIFY(client.open());
    // One burst: the rest of the window is dropped with one error event.
    for (int i = 0; i < 60; ++i)
        client.socket.sendTextMessage(QString::fromUtf8(NotJson));
    QTRY_VERIFY_WITH_TIMEOUT(client.errors().contains(QStringLiteral(
                                 "JsonInterfaceWebSocketServer: too many messages, the rest of "
                                 "this second is dropped")),
                             FacadeFixture::WaitMs);
    QVERIFY(client.errors().size() < 60);
    // Kept up, the client is closed.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int i = 0; i < 30 && client.socket.state() == QAbstractSocket::ConnectedState; ++i)
                client.socket.sendTextMessage(QString::fromUtf8(NotJson));
            return client.socket.state() == QAbstractSocket::UnconnectedState;
        }(),
        4 * FacadeFixture::WaitMs);
    QCOMPARE(client.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
}

void TestJsonPush::clientBound()
{
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(std::make_unique<Client>());
        QVERIFY(clients.back()->open());
        QVERIFY(clients.back()->waitFor("payload") >= 0);
    }
    Client refused;
    refused.socket.open(ServerUrl);
    QTRY_COMPARE_WITH_TIMEOUT(refused.socket.closeCode(),
                              QWebSocketProtocol::CloseCodePolicyViolated, FacadeFixture::WaitMs);
    QVERIFY(refused.messages.isEmpty());
    // A place freed is a place taken.
    clients.front()->socket.close();
    QTRY_COMPARE_WITH_TIMEOUT(clients.front()->socket.state(), QAbstractSocket::UnconnectedState,
                              FacadeFixture::WaitMs);
    clients.erase(clients.begin());
    Client next;
    QVERIFY(next.open());
    QVERIFY(next.waitFor("payload") >= 0);
}

void TestJsonPush::clientThatDoesNotReadIsClosed()
{
    Client reader;
    QVERIFY(reader.open());
    QVERIFY(reader.waitFor("payload") >= 0);

    // A client that makes the handshake, then never reads again: its small
    // read buffer full, nothing more leaves the kernel for it.
    QTcpSocket stalled;
    stalled.setReadBufferSize(4096);
    stalled.connectToHost(QHostAddress::LocalHost, ServerUrl.port());
    QTRY_COMPARE_WITH_TIMEOUT(stalled.state(), QAbstractSocket::ConnectedState,
                              FacadeFixture::WaitMs);
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    stalled.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:6259\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(stalled.peek(12) == "HTTP/1.1 101", FacadeFixture::WaitMs);

    // Pushes flow, written out between rounds, until the unsent bytes for
    // the stalled client pass the bound; the kernel's buffers take some
    // megabytes first. A round stays well under the bound, and the next
    // starts only once the reader has taken all of it, so a client that
    // reads never gets near it however slowly this thread runs.
    const QString closed
        = QStringLiteral("JsonInterfaceWebSocketServer: closed a client that does not read");
    Tag* encoder = fixture.tag(QStringLiteral("encoder_value"));
    QVERIFY(encoder);
    constexpr int PushesPerRound = 500;
    int value = encoder->getValue().toInt();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const int before = reader.messages.size();
            for (int i = 0; i < PushesPerRound; ++i)
                encoder->setValue(QVariant(++value));
            (void)QTest::qWaitFor([&] { return reader.messages.size() >= before + PushesPerRound; },
                                  FacadeFixture::WaitMs);
            return fixture.log->contains(closed);
        }(),
        12 * FacadeFixture::WaitMs);
    QCOMPARE(fixture.log->count(closed), 1);

    // The reader kept its place and still receives.
    QCOMPARE(reader.socket.state(), QAbstractSocket::ConnectedState);
    const int seen = reader.messages.size();
    encoder->setValue(QVariant(++value));
    QVERIFY(reader.waitFor("payload", seen) >= 0);
}

void TestJsonPush::origin_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("no origin") << QString() << true;
    QTest::newRow("the unit's own pages") << "http://127.0.0.1:8080" << true;
    // Any other port of the unit may serve anyone's page.
    QTest::newRow("the unit from another port") << "http://127.0.0.1:9999" << false;
    // A page of port 80, which is not the REST listener's.
    QTest::newRow("the unit without port") << "http://127.0.0.1" << false;
    QTest::newRow("another host") << "http://192.0.2.7:8080" << false;
    QTest::newRow("a named site") << "https://example.com" << false;
    QTest::newRow("null") << "null" << false;
}

void TestJsonPush::origin()
{
    QFETCH(QString, origin);
    QFETCH(bool, accepted);
    auto* guard = fixture.link->findChild<OriginGuard*>();
    QVERIFY(guard);
    const quint64 refusals = guard->refusals(OriginGuard::Channel::WebSocket);
    Client client(origin);
    client.socket.open(ServerUrl);
    if (accepted) {
        QVERIFY(client.waitFor("payload") >= 0);
        QCOMPARE(guard->refusals(OriginGuard::Channel::WebSocket), refusals);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(client.socket.closeCode(),
                              QWebSocketProtocol::CloseCodePolicyViolated, FacadeFixture::WaitMs);
    QVERIFY(client.messages.isEmpty());
    QCOMPARE(guard->refusals(OriginGuard::Channel::WebSocket), refusals + 1);
    // Logged once for this address, whichever row came first.
    QCOMPARE(fixture.log->count(QStringLiteral(
                 "OriginGuard: refused a WebSocket client from 127.0.0.1: foreign Origin")),
             1);
}

void TestJsonPush::udpEventsFromAnyPortPushesToTheOutPort()
{
    QUdpSocket out;
    QVERIFY(out.bind(QHostAddress::LocalHost, UdpOutPort));
    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress(QHostAddress::LocalHost), 0));

    // Pushes arrive at the out port.
    QTRY_VERIFY_WITH_TIMEOUT(out.hasPendingDatagrams(), FacadeFixture::WaitMs);
    const QJsonObject push = QJsonDocument::fromJson(out.receiveDatagram().data()).object();
    QCOMPARE(push.value("msgtype").toString(), QStringLiteral("processdata"));

    // An event from a port of the sender's own is acted on.
    fixture.link->setLedValue(5, 0);
    sender.writeDatagram(setTag("led5", "17"), QHostAddress::LocalHost, UdpInPort);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.link->getLedValue(5), 17, FacadeFixture::WaitMs);

    // An error goes where every message goes, never back to the sender.
    sender.writeDatagram(NotJson, QHostAddress::LocalHost, UdpInPort);
    QJsonObject error;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            while (error.isEmpty() && out.hasPendingDatagrams()) {
                const QJsonObject message
                    = QJsonDocument::fromJson(out.receiveDatagram().data()).object();
                if (message.contains("error"))
                    error = message;
            }
            return !error.isEmpty();
        }(),
        FacadeFixture::WaitMs);
    QCOMPARE(error.value("error").toObject().value("message").toString(),
             QStringLiteral("Failed to parse JSON text - illegal value at offset 1"));
    // Sent from the same socket before the error event: it would be here.
    QVERIFY(!sender.hasPendingDatagrams());
    // Pushes keep going to the out port.
    int pushes = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            while (out.hasPendingDatagrams()) {
                const QJsonObject message
                    = QJsonDocument::fromJson(out.receiveDatagram().data()).object();
                pushes += message.value("msgtype") == "processdata";
            }
            return pushes >= 3;
        }(),
        FacadeFixture::WaitMs);

    // Datagrams past the size bound are dropped unread.
    QByteArray large = setTag("led5", "99");
    large.insert(large.size() - 2, R"(,"pad":")" + QByteArray(5000, 'x') + '"');
    sender.writeDatagram(large, QHostAddress::LocalHost, UdpInPort);
    sender.writeDatagram(setTag("led5", "18"), QHostAddress::LocalHost, UdpInPort);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.link->getLedValue(5), 18, FacadeFixture::WaitMs);
}

// A datagram's sender address can be forged: were errors answered there, the
// unit would send them to whoever the forger names.
void TestJsonPush::udpNothingGoesBackToTheSender()
{
    QUdpSocket out;
    QVERIFY(out.bind(QHostAddress::LocalHost, UdpOutPort));
    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    QVERIFY(sender.localPort() != UdpOutPort);
    Tag* joystick = fixture.tag(QStringLiteral("joystick_02"));
    QVERIFY(joystick);
    joystick->setValue(QVariant(30));
    const int arms = fixture.eventCount(McuSystemEventService::ArmRequest);

    const QList<QByteArray> refused {
        R"({"msgtype":"event","event":{"eventName":"reboot"}})",
        R"({"msgtype":"event","event":{"eventName":"arm"}})",
    };
    const QStringList expected {
        QStringLiteral("Failed to parse event JSON object - unknown event - reboot"),
        QStringLiteral("ARM refused - a joystick is not at rest"),
    };
    QStringList errors;
    for (const QByteArray& event : refused)
        QCOMPARE(sender.writeDatagram(event, QHostAddress::LocalHost, UdpInPort),
                 qint64(event.size()));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            while (out.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = out.receiveDatagram();
                const QJsonObject message = QJsonDocument::fromJson(datagram.data()).object();
                if (message.contains("error"))
                    errors << message.value("error").toObject().value("message").toString();
            }
            return errors.size() >= expected.size();
        }(),
        FacadeFixture::WaitMs);
    QCOMPARE(errors, expected);
    // Written before the error events that arrived: anything sent to the
    // sender would be waiting by now.
    QVERIFY(!sender.hasPendingDatagrams());
    QCOMPARE(fixture.eventCount(McuSystemEventService::ArmRequest), arms);
    joystick->setValue(QVariant(0));
}

void TestJsonPush::udpErrorEventsAreCapped()
{
    QUdpSocket out;
    QVERIFY(out.bind(QHostAddress::LocalHost, UdpOutPort));
    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress(QHostAddress::LocalHost), 0));
    constexpr int Sent = 100;
    fixture.link->setLedValue(7, 0);

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Sent; ++i)
        QCOMPARE(sender.writeDatagram(NotJson, QHostAddress::LocalHost, UdpInPort),
                 qint64(NotJson.size()));
    // Handled in order: once the last one has acted, every error event
    // there is has been written.
    QCOMPARE(sender.writeDatagram(setTag("led7", "21"), QHostAddress::LocalHost, UdpInPort),
             qint64(setTag("led7", "21").size()));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.link->getLedValue(7), 21, FacadeFixture::WaitMs);
    const qint64 elapsedMs = clock.elapsed();

    int errors = 0;
    while (out.hasPendingDatagrams()) {
        const QJsonObject message = QJsonDocument::fromJson(out.receiveDatagram().data()).object();
        errors += message.contains("error");
    }
    QVERIFY(!sender.hasPendingDatagrams());
    // The cap counts per window of the server's own: the burst may also
    // finish a window an earlier test began. Each second of this clock
    // touches one more window at most.
    constexpr int Cap = JsonInterfaceUdpSocketServer::MaxErrorEventsPerWindow;
    const qint64 windows = elapsedMs / JsonInterfaceUdpSocketServer::ErrorEventWindowMs + 2;
    QVERIFY(errors >= 1);
    QVERIFY2(errors <= Cap * windows,
             qPrintable(QStringLiteral("%1 error events for %2 datagrams in %3 ms")
                            .arg(errors)
                            .arg(Sent)
                            .arg(elapsedMs)));
}

void TestJsonPush::counterSharedByBothTransports()
{
    QUdpSocket out;
    QVERIFY(out.bind(QHostAddress::LocalHost, UdpOutPort));
    Client client;
    QVERIFY(client.open());
    QVector<int> counters;
    // Several pushes of each transport.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            while (out.hasPendingDatagrams()) {
                const QJsonObject m
                    = QJsonDocument::fromJson(out.receiveDatagram().data()).object();
                if (m.contains("counter"))
                    counters << m.value("counter").toInt();
            }
            return client.messages.size() >= 3;
        }(),
        4 * FacadeFixture::WaitMs);
    for (const QJsonObject& m : qAsConst(client.messages))
        if (m.contains("counter"))
            counters << m.value("counter").toInt();
    // One counter: no value twice, and together they count without a gap.
    std::sort(counters.begin(), counters.end());
    QVERIFY(std::adjacent_find(counters.begin(), counters.end()) == counters.end());
    int gaps = 0;
    for (int i = 1; i < counters.size(); ++i)
        gaps += counters.at(i) != counters.at(i - 1) + 1;
    // Gaps only where the count wraps and for pushes made before both
    // clients listened.
    QVERIFY2(gaps <= 2, qPrintable(QString::number(gaps)));
}

ORVANE_TEST_MAIN(TestJsonPush)
#include "tst_jsonpush.moc"
