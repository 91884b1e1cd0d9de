#pragma once

#include "app.h"
#include "baseunitserver.h"
#include "baseunitsession.h"
#include "bgpcom.h"
#include "gfallbackservicec.h"
#include "logcapture.h"
#include "system/hostseam.h"
#include "tag.h"
#include "tagdatabase.h"
#include "testenv.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

// Everything a G-link controller meets, without the facade: a tag store with
// the tags it reads and writes, the control-system application of the fixture
// installation (the process placed inside it), an idle G-fallback service,
// the controller in a thread of its own, and the base-unit simulator on a
// loopback address of the test's own (ORVANE_BASE_UNIT_ADDRESS points there).
// What the controller emits is collected in the test's thread.
class ControllerRig
{
public:
    // Generous bound for anything that crosses threads or TCP (connection
    // attempts follow each other every 1000 ms after up to 4000 ms of waiting).
    static constexpr int WaitMs = 20000;
    static constexpr quint16 LocalId = 0x0102;
    static constexpr quint16 FixtureBaseId = 12; // BUID of the fixture's controlapp

    struct Notice
    {
        QString text;
        bool popup = false;
        OrvaneLinkDefines::NotificationSeverity severity = OrvaneLinkDefines::INFO;
        int reference = -1;
    };

    ControllerRig() = default;
    ControllerRig(const ControllerRig&) = delete;
    ControllerRig& operator=(const ControllerRig&) = delete;

    ~ControllerRig()
    {
        stop();
        HostSeam::setProgramDirectory(QString());
    }

    // Installs the fixture and builds the application and the tag store.
    // `keys` replaces the application's "config/keys.csv" when not null.
    bool install(const QByteArray& keys = QByteArray())
    {
        const QString applications = TestEnv::installFixture();
        if (applications.isEmpty())
            return false;
        appDir = applications + QStringLiteral("/controlapp");
        if (!keys.isNull()
            && !TestEnv::writeFile(appDir + QStringLiteral("/config/keys.csv"), keys))
            return false;
        HostSeam::setProgramDirectory(appDir);
        app = std::make_unique<App>(QStringLiteral("controlapp"), appDir);
        buildTags();
        return true;
    }

    // Points the controller at `address` and lets the simulator listen there.
    bool listen(const QString& address)
    {
        setAddress(address);
        return server.listen(QHostAddress(address), BGPCom::BaseUnitPort);
    }
    void setAddress(const QString& address)
    {
        qputenv(HostSeam::BaseUnitAddressVariable, address.toLatin1());
    }

    // Builds the controller in this thread, moves it to its own and starts it.
    void start(quint16 localId = LocalId)
    {
        com = new BGPCom(localId, &fallbackService, &tags, app.get());
        QObject::connect(com, &BGPCom::readyReadCmd, &context,
                         [this](QByteArray data) { cmds.append(data); });
        QObject::connect(com, &BGPCom::readyReadPeriodic, &context,
                         [this](QByteArray data) { periodic.append(data); });
        QObject::connect(com, &BGPCom::sendServiceForwardToService, &context,
                         [this](QByteArray data) { forwards.append(data); });
        QObject::connect(com, &BGPCom::comErrorNotification, &context,
                         [this](QString message, bool popup,
                                OrvaneLinkDefines::NotificationSeverity severity, int reference) {
                             notices.append({ message, popup, severity, reference });
                         });
        com->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, com, [this] { com->run(); });
        QObject::connect(&thread, &QThread::finished, com, &QObject::deleteLater);
        thread.start();
    }

    // Ends the controller's thread; the controller is deleted in it.
    void stop()
    {
        if (!thread.isRunning())
            return;
        thread.quit();
        thread.wait();
        com = nullptr;
    }

    // Runs `f` in the controller's thread and waits for it.
    template<typename F> void inController(F f)
    {
        QMetaObject::invokeMethod(com, f, Qt::BlockingQueuedConnection);
    }
    int queuedMessageCount()
    {
        int count = -1;
        inController([this, &count] { count = com->queuedMessageCount(); });
        return count;
    }

    // The controller's slots, reached as the facade reaches them: queued.
    void sendCmd(const QByteArray& data)
    {
        QMetaObject::invokeMethod(com, "sendCmd", Qt::QueuedConnection, Q_ARG(QByteArray, data));
    }
    void sendMachineStop()
    {
        QMetaObject::invokeMethod(com, "sendMachineStop", Qt::QueuedConnection);
    }
    void recvServiceForward(const QByteArray& data)
    {
        QMetaObject::invokeMethod(com, "recvServiceForward", Qt::QueuedConnection,
                                  Q_ARG(QByteArray, data));
    }

    // The value of tag g_link_status; -1 before anything was written.
    int linkStatus() const { return gLinkStatus->getValue().toInt(); }
    bool isDataValid() const { return tagDataValid->getValue().toBool(); }

    BaseUnitSession* session() const { return server.session(); }

    // The base unit ends the newest session (aborted or closed); true once
    // the controller is OPERATIONAL again on a second session.
    bool dropSessionAndRelink(bool abort)
    {
        BaseUnitSession* first = session();
        if (abort)
            first->abort();
        else
            first->close();
        return QTest::qWaitFor(
            [this] {
                return server.sessions().size() == 2 && linkStatus() == LINK_STATE_OPERATIONAL;
            },
            WaitMs);
    }

    // The message ids a session received, heartbeats and INIT left out;
    // none for no session.
    static QList<int> messageIds(const BaseUnitSession* session)
    {
        QList<int> ids;
        if (!session)
            return ids;
        for (const BaseUnitSession::Record& record : session->records()) {
            if (record.kind != BaseUnitSession::Record::Kind::Message)
                continue;
            const quint8 id = record.header.msgId;
            if (id != BaseUnitCodec::Heartbeat && id != BaseUnitCodec::Init)
                ids.append(id);
        }
        return ids;
    }

    // The names of the watched tags in the order their values changed.
    QStringList changeOrder() const
    {
        QMutexLocker locker(&orderMutex);
        return order;
    }

    // Collected in the test's thread, in the order the controller emitted.
    QList<QByteArray> cmds;
    QList<QByteArray> periodic;
    QList<QByteArray> forwards;
    QList<Notice> notices;
    QList<int> linkStates; // every change of tag g_link_status
    QList<bool> validStates; // every change of tag tagDataValid

    LogCapture log;
    QObject context; // receiver of the collecting connections, in the test's thread
    QString appDir;
    std::unique_ptr<App> app;
    TagDatabase tags;
    GfallbackServiceC fallbackService { nullptr, SERV_ID_GFALLBACK };
    BaseUnitServer server;
    QThread thread;
    BGPCom* com = nullptr;

    Tag* gLinkStatus = nullptr;
    Tag* tagDataValid = nullptr;
    Tag* ecLinkStatus = nullptr;
    Tag* egLinkStatus = nullptr;
    Tag* state = nullptr;
    Tag* noLinkText = nullptr; // a tag of no link amid the status tags
    QList<Tag*> statusTags; // the BTRS tags, in store order

private:
    Tag* addTag(const QString& name, Tag::HostLinkType link, tagDataType type, quint16 startByte,
                quint16 byteSize, const QVariant& initial = QVariant(), quint16 startBit = 0,
                quint16 bitSize = 0)
    {
        auto* tag = new Tag(name, &tags);
        tag->setHostLink(link);
        tag->setDataType(type);
        tag->setStartByte(startByte);
        tag->setByteSize(byteSize);
        tag->setStartBit(startBit);
        tag->setBitSize(bitSize);
        if (initial.isValid())
            tag->setValue(initial);
        tags.append(tag);
        if (link == Tag::BTRS) {
            statusTags.append(tag);
            QObject::connect(
                tag, &Tag::valueUpdated, &context,
                [this, name] {
                    QMutexLocker locker(&orderMutex);
                    order.append(name);
                },
                Qt::DirectConnection);
        }
        return tag;
    }

    // The status tags are deliberately not in byte order, with a tag of no
    // link in between, so that store order and the cut can be told apart.
    void buildTags()
    {
        state = addTag(QStringLiteral("state"), Tag::RIIT, TDBT_UINT, 0, 1, QVariant(0u));
        addTag(QStringLiteral("bu_name"), Tag::BTRS, TDBT_STRING, 6, 4,
               QVariant(QStringLiteral("none")));
        addTag(QStringLiteral("bu_identity"), Tag::BTRS, TDBT_BE_UINT, 0, 2, QVariant(0u));
        noLinkText = addTag(QStringLiteral("wlan0ip"), Tag::NOLK, TDBT_STRING, 0, 4,
                            QVariant(QStringLiteral("untouched")));
        addTag(QStringLiteral("bu_temperature"), Tag::BTRS, TDBT_INT, 2, 2, QVariant(0));
        ecLinkStatus
            = addTag(QStringLiteral("eclink_status"), Tag::BTRS, TDBT_UINT, 4, 1, QVariant(0u));
        egLinkStatus
            = addTag(QStringLiteral("eglink_stat_out"), Tag::BTRS, TDBT_UINT, 5, 1, QVariant(0u));
        addTag(QStringLiteral("bu_raw"), Tag::BTRS, TDBT_RAW, 15, 3, QVariant(QByteArray("old")));
        addTag(QStringLiteral("bu_stop_active"), Tag::BTRS, TDBT_BOOLEAN, 10, 1, QVariant(false), 1,
               1);
        addTag(QStringLiteral("bu_supply_voltage"), Tag::BTRS, TDBT_REAL, 11, 4, QVariant(0.0f));
        // -1 (neither a link state nor a truth value): the first write shows.
        gLinkStatus
            = addTag(QStringLiteral("g_link_status"), Tag::RIOT, TDBT_INT, 1, 1, QVariant(-1));
        tagDataValid
            = addTag(QStringLiteral("tagDataValid"), Tag::NOLK, TDBT_BOOLEAN, 0, 1, QVariant(-1));
        QObject::connect(gLinkStatus, &Tag::valueUpdated, &context,
                         [this](QVariant value) { linkStates.append(value.toInt()); });
        QObject::connect(tagDataValid, &Tag::valueUpdated, &context,
                         [this](QVariant value) { validStates.append(value.toBool()); });
    }

    mutable QMutex orderMutex;
    QStringList order;
};
