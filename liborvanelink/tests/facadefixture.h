#pragma once

#include "dummyeth0.h"
#include "logcapture.h"
#include "mcuconfigurationservice.h"
#include "mcufirmware.h"
#include "mcunotificationservice.h"
#include "mcuprocessdataservice.h"
#include "mcusimulator.h"
#include "mcusystemeventservice.h"
#include "networkmanagersim.h"
#include "orvanelink.h"
#include "privatebus.h"
#include "simgpioline.h"
#include "simi2cbus.h"
#include "simi2cbusserver.h"
#include "simulatorthread.h"
#include "system/hostseam.h"
#include "tag.h"
#include "tagdatabase.h"
#include "testenv.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include <functional>
#include <memory>

#include <unistd.h>

// Everything the facade meets on the unit, under the test's device root: the
// installation (a copy of the fixture tree, the process placed inside one of
// its applications), the microcontroller simulator on the tty, the stop
// button's GPIO files, the simulated I2C bus and a local server standing in
// for the launcher daemon. The simulated firmware runs its services 0 to 3. One facade per test
// program: its threads run until the process ends, as on the unit.
//
// The microcontroller simulator and its services run in a thread of their
// own: they must acknowledge within the link's 50 ms however busy the test's
// thread is. The test reaches them only through inSimulator().
class FacadeFixture
{
public:
    // Generous bound for anything that crosses threads or the serial link.
    static constexpr int WaitMs = 10000;
    static constexpr int StopButtonGpio = 37;

    FacadeFixture() = default;
    FacadeFixture(const FacadeFixture&) = delete;
    FacadeFixture& operator=(const FacadeFixture&) = delete;
    ~FacadeFixture() { stopSimulator(); }

    // Runs `f` in the simulator's thread, waits for it and gives back what
    // it returns. Only from the test's thread, once startPeers() has run.
    template<typename F> auto inSimulator(F f) const { return simulatorThread.run(f); }

    // Installs the fixture, lets `adjust` change the copy (given the
    // "Applications" path), and places the process in `application`.
    bool install(const QString& application, const std::function<bool(const QString&)>& adjust = {})
    {
        log = std::make_unique<LogCapture>();
        applicationsDir = TestEnv::installFixture();
        if (applicationsDir.isEmpty())
            return false;
        if (adjust && !adjust(applicationsDir))
            return false;
        HostSeam::setProgramDirectory(applicationsDir + QLatin1Char('/') + application);
        return true;
    }

    // Starts the peers the facade opens at construction. `addServices` may
    // plug further firmware services into `mcu` before its thread starts.
    bool startPeers(const std::function<void()>& addServices = {})
    {
        gpio = std::make_unique<SimGpioLine>(TestEnv::deviceRoot(), StopButtonGpio);
        if (!gpio->layOut())
            return false;

        bus = std::make_unique<SimI2cBus>();
        bus->addUnitChips();
        busServer = std::make_unique<SimI2cBusServer>(bus.get());
        if (!busServer->listen(HostSeam::devicePath(QStringLiteral("/dev/i2c-2"))))
            return false;

        QLocalServer::removeServer(QStringLiteral("KRLauncher"));
        launcher = std::make_unique<QLocalServer>();
        if (!launcher->listen(QStringLiteral("KRLauncher")))
            return false;
        QObject::connect(launcher.get(), &QLocalServer::newConnection, [this] {
            while (QLocalSocket* socket = launcher->nextPendingConnection()) {
                launcherSocket = socket;
                QObject::connect(socket, &QLocalSocket::readyRead,
                                 [this, socket] { launcherBytes.append(socket->readAll()); });
            }
        });

        mcu = std::make_unique<McuSimulator>(TestEnv::deviceRoot());
        firmware = new McuFirmware(mcu.get(), mcu.get());
        if (!firmware->loadTables(applicationsDir))
            return false;
        notifications = new McuNotificationService(mcu.get());
        if (addServices)
            addServices();

        simulatorThread.adopt(mcu.get());
        if (inSimulator([this] { return mcu->start(); }))
            return true;
        qWarning() << "microcontroller simulator:" << mcu->errorString();
        return false;
    }

    // Ends the simulator in its own thread, then the thread. The facade, if
    // any, finds its tty closed.
    void stopSimulator()
    {
        simulatorThread.stop([this] {
            notifications = nullptr;
            firmware = nullptr;
            mcu.reset();
        });
    }

    // A private system bus with the NetworkManager simulator on it, for the
    // WiFi handler. Must come before the facade: QtDBus picks its system bus
    // once.
    bool startNetworkManager()
    {
        systemBus = std::make_unique<PrivateBus>();
        if (!systemBus->start(QDir::temp().filePath(QStringLiteral("bus"))))
            return false;
        systemBus->exportAsSystemBus();
        networkManager = std::make_unique<NetworkManagerSim>();
        return networkManager->loadScenario(QStringLiteral("normal"))
            && networkManager->start(systemBus->address());
    }

    // Ends the log capture; call from cleanupTestCase(). The facade's threads
    // still log after the test functions, and the capture hands messages on
    // to QtTest's handler, which must not get any once QtTest has finished.
    void stopLogCapture() { log.reset(); }

    OrvaneLink* construct()
    {
        link = new OrvaneLink(); // never deleted, as in the programs
        return link;
    }

    Tag* tag(const QString& name) const { return link->getTags()->get(name); }

    // A copy that shares no data with `records`, made in the simulator's
    // thread for the test's thread.
    template<typename Records> static Records ownCopy(Records records)
    {
        records.detach();
        return records;
    }

    // Payloads the facade sent to one service of the microcontroller
    // (acknowledgements left out), oldest first.
    QList<QByteArray> receivedPayloads(quint8 serviceId) const
    {
        QList<QByteArray> payloads;
        const QVector<McuFrameRecord> records
            = inSimulator([this] { return ownCopy(mcu->received()); });
        for (const McuFrameRecord& record : records) {
            if (record.decoded && !record.isAck() && record.message.serviceId == serviceId)
                payloads.append(record.message.payload);
        }
        return payloads;
    }

    // The simulated firmware's records, read in its thread. Each is a copy
    // of its own (detached there): a shared copy would let the test read
    // the data that the firmware's thread goes on appending to.
    QVector<quint16> acknowledgements() const
    {
        return inSimulator([this] { return ownCopy(notifications->acknowledgements()); });
    }
    QVector<McuNotificationService::Audible> audibles() const
    {
        return inSimulator([this] { return ownCopy(notifications->audibles()); });
    }
    QVector<McuProcessDataService::Output> outputs() const
    {
        return inSimulator([this] { return ownCopy(firmware->processData()->outputs()); });
    }
    // Sets one value of the firmware's process image and sends the image;
    // false when the image has no such value.
    bool sendProcessValue(const QString& name, qint64 value) const
    {
        return inSimulator([&] {
            McuProcessDataService* processData = firmware->processData();
            if (!processData->setValue(name, value))
                return false;
            processData->sendImage();
            return true;
        });
    }
    int eventCount(McuSystemEventService::Event event) const
    {
        return inSimulator([this, event] { return firmware->events()->count(event); });
    }

    // Index of the first log message containing `part` at or after `from`;
    // -1 when there is none.
    int logIndex(const QString& part, int from = 0) const
    {
        const QStringList messages = log->messages();
        for (int i = from; i < messages.size(); ++i)
            if (messages.at(i).contains(part))
                return i;
        return -1;
    }

    // Made by install(), inside the test run (QtTest installs its own message
    // handler first) and before the facade, so it sees the whole construction.
    std::unique_ptr<LogCapture> log;
    QString applicationsDir;
    std::unique_ptr<SimGpioLine> gpio;
    std::unique_ptr<SimI2cBus> bus;
    std::unique_ptr<SimI2cBusServer> busServer;
    std::unique_ptr<QLocalServer> launcher;
    QByteArray launcherBytes;
    // The launcher's end of the facade's connection, once it is made.
    QLocalSocket* launcherSocket = nullptr;
    std::unique_ptr<PrivateBus> systemBus;
    std::unique_ptr<NetworkManagerSim> networkManager;
    SimulatorThread simulatorThread { QStringLiteral("McuSimulator") };
    // Lives in simulatorThread from startPeers() on; reach it, its services
    // and their records only through inSimulator().
    std::unique_ptr<McuSimulator> mcu;
    // The firmware's services 0 to 2 and 3, children of the simulator.
    McuFirmware* firmware = nullptr;
    McuNotificationService* notifications = nullptr;
    OrvaneLink* link = nullptr;
};
