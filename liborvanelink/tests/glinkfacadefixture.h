#pragma once

#include "baseunitserver.h"
#include "baseunitsession.h"
#include "baseunittunnel.h"
#include "facadefixture.h"
#include "mcucfallbackservice.h"
#include "mcugfallbackservice.h"
#include "systemeventservice.h"

#include <QHostAddress>
#include <QtTest>

#include <memory>

// The facade of a control-system application with both ends of its G-link:
// the base-unit simulator's TCP server on the test's own loopback address
// (port 1147) and the base unit's tunnel end, reached through the
// microcontroller simulator's G-fallback service (service 5). The
// simulator's C-fallback service (service 4) stands for the C-link's service
// traffic. The microcontroller simulator and its services run in their own
// thread (reach them through inSimulator()); the base unit lives in the
// test's main thread.
//
// What reaches the base unit is kept in one list in order of arrival over
// both carriers, heartbeats left out.
class GLinkFacadeFixture
{
public:
    static constexpr int WaitMs = FacadeFixture::WaitMs;
    static constexpr int Operational = 1; // LINK_STATE_OPERATIONAL in g_link_status
    static constexpr int LinkError = 2;

    enum class Carrier { Tcp, Tunnel };
    struct Received
    {
        Carrier carrier;
        quint8 msgId;
        QByteArray body;
    };

    // Runs `f` in the microcontroller simulator's thread (see FacadeFixture).
    template<typename F> auto inSimulator(F f) const { return facade.inSimulator(f); }

    // Installs the fixture's control-system application; `rows` are written
    // into its "app.csv" (a null value removes the row), then `adjust` may
    // change the copy further.
    bool install(const QMap<QString, QString>& rows,
                 const std::function<bool(const QString&)>& adjust = {})
    {
        return facade.install(QStringLiteral("controlapp"), [&](const QString& applications) {
            const QString appCsv = applications + QStringLiteral("/controlapp/config/app.csv");
            for (auto row = rows.cbegin(); row != rows.cend(); ++row) {
                if (!setConfigRow(appCsv, row.key(), row.value()))
                    return false;
            }
            return !adjust || adjust(applications);
        });
    }

    // Starts the base unit on `address` (listening unless `tcpReachable` is
    // false), the facade's peers with the tunnel services, and gives the
    // microcontroller's process image the remote id `remoteId` before the
    // facade is built.
    bool start(const QString& address, bool tcpReachable, qint64 remoteId)
    {
        baseAddress = QHostAddress(address);
        qputenv(HostSeam::BaseUnitAddressVariable, address.toLatin1());
        server = std::make_unique<BaseUnitServer>();
        if (!server->listen(baseAddress, BaseUnitServer::DefaultPort)) {
            qWarning() << "base unit:" << server->errorString();
            return false;
        }
        if (!tcpReachable)
            server->stopListening();
        tunnel = std::make_unique<BaseUnitTunnel>();
        const bool started = facade.startPeers([this] {
            tunnelEnd = new McuGFallbackService(facade.mcu.get());
            forwardEnd = new McuCFallbackService(facade.mcu.get());
        });
        if (!started)
            return false;
        QObject::connect(tunnelEnd, &McuGFallbackService::frameToBase, tunnel.get(),
                         &BaseUnitTunnel::frameFromTunnel);
        QObject::connect(tunnel.get(), &BaseUnitTunnel::frameToTunnel, tunnelEnd,
                         &McuGFallbackService::frameFromBase);
        QObject::connect(server.get(), &BaseUnitServer::messageReceived,
                         [this](quint8 msgId, const QByteArray& body) {
                             if (msgId != BaseUnitCodec::Heartbeat)
                                 received.append({ Carrier::Tcp, msgId, body });
                         });
        QObject::connect(tunnel.get(), &BaseUnitTunnel::messageReceived,
                         [this](quint8 msgId, const QByteArray& body) {
                             if (msgId != BaseUnitCodec::Heartbeat)
                                 received.append({ Carrier::Tunnel, msgId, body });
                         });
        return inSimulator(
            [&] { return processData()->setValue(QStringLiteral("ru_identity"), remoteId); });
    }

    OrvaneLink* construct() { return facade.construct(); }

    // What the firmware's tunnel end received from the unit, block by block.
    QByteArrayList blocksFromUnit() const
    {
        return inSimulator([this] { return tunnelEnd->blocksFromUnit(); });
    }
    McuProcessDataService* processData() const { return facade.firmware->processData(); }
    McuSystemEventService* mcuEvents() const { return facade.firmware->events(); }
    Tag* tag(const QString& name) const { return facade.tag(name); }
    int tagInt(const QString& name) const
    {
        Tag* found = tag(name);
        return found ? found->getValue().toInt() : -1;
    }
    int linkStatus() const { return tagInt(QStringLiteral("g_link_status")); }

    // The firmware's own state (tag `state`): 3 arms the G-link's fallback,
    // 4 is a machine stop. Waits until the facade's tag shows it.
    bool setMcuState(int value)
    {
        inSimulator([&] { mcuEvents()->setState(quint8(value)); });
        return QTest::qWaitFor([&] { return tagInt(QStringLiteral("state")) == value; }, WaitMs);
    }

    int facadeState() const { return tagInt(QStringLiteral("systemEventServiceState")); }
    bool waitForFacadeState(SystemEventService::States state)
    {
        return QTest::qWaitFor([&] { return facadeState() == int(state); }, WaitMs);
    }

    // The facade's state machine armed and enabled (a machine stop acts only
    // then) and the firmware reporting "enabled" (3).
    bool armAndEnable()
    {
        if (facadeState() != SystemEventService::ARMED_ENABLED) {
            if (!waitForFacadeState(SystemEventService::SELECTED))
                return false;
            facade.link->arm();
            if (!waitForFacadeState(SystemEventService::ARMED_ENABLED))
                return false;
        }
        return setMcuState(3);
    }

    // Messages of one id that reached the base unit, over one carrier or
    // over both, in order of arrival.
    QList<QByteArray> bodies(quint8 msgId) const
    {
        QList<QByteArray> found;
        for (const Received& message : received)
            if (message.msgId == msgId)
                found.append(message.body);
        return found;
    }
    QList<QByteArray> bodies(quint8 msgId, Carrier carrier) const
    {
        QList<QByteArray> found;
        for (const Received& message : received)
            if (message.msgId == msgId && message.carrier == carrier)
                found.append(message.body);
        return found;
    }
    int count(quint8 msgId, Carrier carrier) const { return bodies(msgId, carrier).size(); }
    // Index in `received` of the first message with this id at or after
    // `from`; -1 when there is none.
    int indexOf(quint8 msgId, int from = 0) const
    {
        for (int i = from; i < received.size(); ++i)
            if (received.at(i).msgId == msgId)
                return i;
        return -1;
    }
    QList<BaseUnitInit> inits(Carrier carrier) const
    {
        QList<BaseUnitInit> found;
        for (const QByteArray& body : bodies(BaseUnitCodec::Init, carrier))
            found.append(BaseUnitCodec::decodeInit(body));
        return found;
    }

    // TCP from the base unit's side: refuse new connections and end the
    // open ones, or accept again.
    void tcpDown()
    {
        server->stopListening();
        server->abortAll();
    }
    bool tcpUp() { return server->isListening() || server->resumeListening(); }
    // The newest TCP session, once it is open and has seen INIT.
    BaseUnitSession* openTcpSession() const
    {
        BaseUnitSession* session = server->session();
        return session && session->isOpen() && session->hasInit() ? session : nullptr;
    }

    // Writes a row of an "app.csv" ("key;label;value"); a null value removes it.
    static bool setConfigRow(const QString& path, const QString& key, const QString& value)
    {
        const QList<QByteArray> lines = TestEnv::readFile(path).split('\n');
        QByteArray written;
        for (const QByteArray& line : lines) {
            if (line.isEmpty() || QString::fromUtf8(line.split(';').first()) == key)
                continue;
            written += line + '\n';
        }
        if (!value.isNull())
            written += (key + QLatin1Char(';') + key + QLatin1Char(';') + value).toUtf8() + '\n';
        return TestEnv::writeFile(path, written);
    }

    FacadeFixture facade;
    QHostAddress baseAddress;
    std::unique_ptr<BaseUnitServer> server;
    std::unique_ptr<BaseUnitTunnel> tunnel;
    // Children of the simulator, in its thread.
    McuGFallbackService* tunnelEnd = nullptr;
    McuCFallbackService* forwardEnd = nullptr;
    QList<Received> received;
};
