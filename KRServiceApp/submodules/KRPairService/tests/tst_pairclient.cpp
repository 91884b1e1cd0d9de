// PairClient against the pairing simulator over loopback, with the cable
// interface eth0 made in the test's own network namespace: connecting only
// from eth0's single address, lists in many segments, reconnecting, and
// installations on a copy of the fixture that either complete with one
// "reboot" or change nothing at all.
#include "dummyeth0.h"
#include "logcapture.h"
#include "pairapplication.h"
#include "pairclient.h"
#include "pairfailure.h"
#include "pairingserver.h"
#include "pairingtarwriter.h"
#include "system/hostseam.h"
#include "testenv.h"
#include "testmain.h"
#include "treesnapshot.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>

#include <memory>

#include <sys/stat.h>

namespace {

constexpr int WaitMs = 20000;
const QString CableAddress = QStringLiteral("127.0.0.2");

QByteArray tagTable(const QByteArray& rows)
{
    return "tag;label;value\nTag;Label;Value\nname;Name;x\n" + rows;
}

} // namespace

class TestPairClient : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<PairingServer> server;
    QString applications;
    QString served; // directories the simulator offers
    bool haveEth0 = false;

    bool addEth0(const QStringList& addresses)
    {
        haveEth0 = DummyEth0::add(addresses);
        return haveEth0;
    }

    void serve(const QString& name, const QByteArray& appCsv,
               const QString& type = QStringLiteral("user"))
    {
        const QString dir = served + "/" + name;
        QVERIFY(TestEnv::writeFile(dir + "/config/app.csv", appCsv));
        QVERIFY(TestEnv::writeFile(dir + "/" + name, "#!/bin/sh\necho " + name.toUtf8() + "\n"));
        QVERIFY(QFile::setPermissions(dir + "/" + name,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ExeOwner | QFileDevice::ReadGroup));
        QVERIFY(TestEnv::writeFile(dir + "/qml/" + QString(110, 'q') + "/main.qml", "Item {}\n"));
        QVERIFY(QFile::link("config/app.csv", dir + "/table"));
        QVector<PairingServer::ServedApp> offers { { { name, "1.0", type, "/base/" + name },
                                                     dir } };
        server->setOffers(offers);
    }

    QString systemCommands() const
    {
        return QString::fromUtf8(
            TestEnv::readFile(TestEnv::deviceRoot() + "/" + HostSeam::SystemCommandLogName));
    }

    QString trigger() const
    {
        return TestEnv::deviceRoot() + "/home/root/Applications/.ZKUpgradeTrigger.txt";
    }

    // A client connected to the simulator from eth0, once its first list is in.
    std::unique_ptr<PairClient> connectedClient()
    {
        auto client = std::make_unique<PairClient>();
        QSignalSpy listed(client.get(), &PairClient::applicationListChanged);
        if (!listed.wait(WaitMs))
            return nullptr;
        return client;
    }

    // Fetches the first offer and waits for the end of the transfer.
    bool fetch(PairClient* client, quint16 ruId = 5)
    {
        QSignalSpy finished(client, &PairClient::pairFinished);
        const QList<QObject*> offers = client->getAppList(QString());
        if (offers.isEmpty())
            return false;
        client->pairApp(static_cast<PairApplication*>(offers.first())->getPairAppPath(), ruId);
        return finished.wait(WaitMs);
    }

private slots:
    void init()
    {
        log = std::make_unique<LogCapture>();
        applications = TestEnv::installFixture();
        QVERIFY(!applications.isEmpty());
        QVERIFY(QDir().mkpath(applications + "/KRServiceApp"));
        HostSeam::setProgramDirectory(applications + "/KRServiceApp");
        served = TestEnv::deviceRoot() + "/served";
        QDir(served).removeRecursively();
        server = std::make_unique<PairingServer>();
        QVERIFY2(server->listen(QHostAddress(QStringLiteral("127.0.0.1"))),
                 qPrintable(server->errorString()));
    }

    void cleanup()
    {
        server.reset();
        if (haveEth0)
            QVERIFY(DummyEth0::remove());
        haveEth0 = false;
        QDir(applications).removeRecursively();
        QFile::remove(TestEnv::deviceRoot() + "/" + HostSeam::SystemCommandLogName);
        HostSeam::setProgramDirectory(QString());
        log.reset();
    }

    void onlyTheSingleCableAddressConnects_data()
    {
        QTest::addColumn<bool>("eth0");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<bool>("connects");
        QTest::newRow("no eth0") << false << QStringList() << false;
        QTest::newRow("eth0 without an address") << true << QStringList() << false;
        QTest::newRow("two addresses")
            << true << QStringList { "127.0.0.2/32", "127.0.0.3/32" } << false;
        QTest::newRow("one address") << true << QStringList { "127.0.0.2/32" } << true;
    }

    void onlyTheSingleCableAddressConnects()
    {
        QFETCH(bool, eth0);
        QFETCH(QStringList, addresses);
        QFETCH(bool, connects);
        if (eth0 && !addEth0(addresses))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        serve("Crane", tagTable("BUID;Base unit;7\n"));
        PairClient client;
        QSignalSpy requests(server.get(), &PairingServer::requestReceived);
        if (connects) {
            QVERIFY(requests.wait(WaitMs));
            QCOMPARE(server->records().first().peer, QHostAddress(CableAddress));
            QTRY_COMPARE_WITH_TIMEOUT(client.getAppList("all").size(), 1, WaitMs);
            QVERIFY(!log->contains("No ip address"));
        } else {
            // The first attempt and one poll later another: never a connection.
            QTRY_VERIFY_WITH_TIMEOUT(log->count("No ip address") >= 2, WaitMs);
            QCOMPARE(server->connectionCount(), 0);
            QCOMPARE(requests.count(), 0);
        }
    }

    void losingTheCableEmptiesTheList()
    {
        if (!addEth0({ "127.0.0.2/32" }))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        serve("Crane", tagTable(""));
        std::unique_ptr<PairClient> client = connectedClient();
        QVERIFY(client);
        QCOMPARE(client->getAppList("all").size(), 1);
        QPointer<QObject> entry = client->getAppList("all").first();
        QVERIFY(QProcess::execute("ip", { "addr", "add", "127.0.0.3/32", "dev", "eth0" }) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(client->getAppList("all").isEmpty(), WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(entry.isNull(), WaitMs);
    }

    void listInManySegmentsIsBuiltOnce_data()
    {
        QTest::addColumn<int>("chunkBytes");
        QTest::newRow("byte by byte") << 1;
        QTest::newRow("pieces of 37 bytes") << 37;
    }

    void listInManySegmentsIsBuiltOnce()
    {
        QFETCH(int, chunkBytes);
        if (!addEth0({ "127.0.0.2/32" }))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        QVector<PairingServer::ServedApp> offers {
            { { "Crane", "1.0", "user", "/base/Crane" }, QString() },
            { { "Service", "2.1", "system", "/base/Service" }, QString() },
            { { "Tool", "0.1", "other", "/base/Tool" }, QString() },
        };
        server->setOffers(offers);
        server->faults().chunkBytes = chunkBytes;
        server->faults().intervalMs = 2;
        PairClient client;
        QVector<double> progress;
        int listsAtFirstEnd = -1;
        QSignalSpy changed(&client, &PairClient::applicationListChanged);
        connect(&client, &PairClient::pairProgressChanged, this, [&](double p) {
            if (listsAtFirstEnd < 0)
                progress.append(p);
        });
        connect(&client, &PairClient::pairFinished, this, [&] {
            if (listsAtFirstEnd < 0)
                listsAtFirstEnd = changed.count();
        });
        QTRY_VERIFY_WITH_TIMEOUT(listsAtFirstEnd >= 0, WaitMs);
        QCOMPARE(listsAtFirstEnd, 1);
        QVERIFY2(progress.size() >= 2, qPrintable(QString::number(progress.size())));
        for (int i = 1; i < progress.size(); ++i)
            QVERIFY(progress.at(i) > progress.at(i - 1));
        QCOMPARE(progress.last(), 1.0);
        const QList<QObject*> all = client.getAppList("all");
        QCOMPARE(all.size(), 3);
        QCOMPARE(all.at(1)->property("name").toString(), QStringLiteral("Service"));
        QCOMPARE(all.at(1)->property("version").toString(), QStringLiteral("2.1"));
        QCOMPARE(all.at(1)->property("pairAppPath").toString(), QStringLiteral("/base/Service"));

        // The next poll's list replaces the entries; the old ones are deleted.
        QPointer<QObject> first = all.first();
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 2, WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), WaitMs);
        QCOMPARE(client.getAppList("all").size(), 3);
    }

    void getAppListFilters_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("user") << "user" << QStringList { "Crane" };
        QTest::newRow("system") << "system" << QStringList { "Service" };
        QTest::newRow("empty") << "" << QStringList { "Crane", "Service", "Tool" };
        QTest::newRow("other") << "other" << QStringList { "Crane", "Service", "Tool" };
        QTest::newRow("User in capitals") << "User" << QStringList { "Crane", "Service", "Tool" };
    }

    void getAppListFilters()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, names);
        if (!addEth0({ "127.0.0.2/32" }))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        server->setOffers({ { { "Crane", "1.0", "user", "/c" }, QString() },
                            { { "Service", "2.1", "system", "/s" }, QString() },
                            { { "Tool", "0.1", "other", "/t" }, QString() } });
        std::unique_ptr<PairClient> client = connectedClient();
        QVERIFY(client);
        QStringList got;
        for (QObject* entry : client->getAppList(type))
            got.append(entry->property("name").toString());
        QCOMPARE(got, names);
    }

    void reconnects_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("connection dropped") << "drop";
        QTest::newRow("server restarted") << "restart";
        QTest::newRow("unknown message type") << "unknown";
        QTest::newRow("list count over the bound") << "oversize:list-count";
        QTest::newRow("map over the bound") << "oversize:map-entries";
        QTest::newRow("string over the bound") << "oversize:string";
        QTest::newRow("odd string length") << "oversize:odd-string";
        QTest::newRow("archive over the bound") << "oversize:archive";
    }

    void reconnects()
    {
        QFETCH(QString, how);
        if (!addEth0({ "127.0.0.2/32" }))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        serve("Crane", tagTable(""));
        std::unique_ptr<PairClient> client = connectedClient();
        QVERIFY(client);
        QTRY_COMPARE_WITH_TIMEOUT(log->count("------PairClient::socketConnected"), 1, WaitMs);
        if (how == "drop") {
            server->dropConnections();
        } else if (how == "restart") {
            server->close();
            QVERIFY(server->listen(QHostAddress(QStringLiteral("127.0.0.1"))));
        } else if (how == "unknown") {
            server->faults().unknownType = true;
        } else {
            server->faults().oversizeKind = how.section(':', 1).toUtf8();
        }
        if (how == "unknown" || how.startsWith("oversize")) {
            QTRY_VERIFY_WITH_TIMEOUT(log->contains("pairclient: closing the connection:"), WaitMs);
            server->faults() = PairingServer::Faults();
        }
        QTRY_COMPARE_WITH_TIMEOUT(log->count("------PairClient::socketConnected"), 2, WaitMs);
        const int lists = server->records().size();
        QTRY_VERIFY_WITH_TIMEOUT(server->records().size() > lists, WaitMs);
        QCOMPARE(client->getAppList("all").size(), 1);
    }

    void installs_data()
    {
        QTest::addColumn<QByteArray>("appCsv");
        QTest::addColumn<QStringList>("removed");
        QTest::newRow("BUID 7 removes the others of base unit 7")
            << tagTable("BUID;Base unit;7\n") << QStringList { "Old7", "Crane" };
        QTest::newRow("no BUID removes none") << tagTable("") << QStringList { "Crane" };
        QTest::newRow("BUID not a number removes none")
            << tagTable("BUID;Base unit;seven\n") << QStringList { "Crane" };
    }

    void installs()
    {
        QFETCH(QByteArray, appCsv);
        QFETCH(QStringList, removed);
        if (!addEth0({ "127.0.0.2/32" }))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        serve("Crane", appCsv);
        // Installed before: the old Crane, another of base unit 7, one of
        // base unit 8, one whose table has no `tag` column, and a link.
        QVERIFY(TestEnv::writeFile(applications + "/Crane/old-only", "old"));
        QVERIFY(TestEnv::writeFile(applications + "/Old7/config/app.csv",
                                   tagTable("BUID;Base unit;7\n")));
        QVERIFY(TestEnv::writeFile(applications + "/Other8/config/app.csv",
                                   tagTable("BUID;Base unit;8\n")));
        QVERIFY(TestEnv::writeFile(applications + "/KeyTable7/config/app.csv",
                                   "key;label;value\nKey;Label;Value\nBUID;Base unit;7\n"));
        QVERIFY(TestEnv::writeFile(applications + "/KRLauncher/config/app.csv",
                                   tagTable("BUID;Base unit;7\n")));
        QVERIFY(QFile::link(applications + "/Old7", applications + "/Link7"));
        const QStringList before
            = QDir(applications)
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);

        std::unique_ptr<PairClient> client = connectedClient();
        QVERIFY(client);
        QSignalSpy transferred(client.get(), &PairClient::pairFileTransferFinished);
        QSignalSpy restarted(client.get(), &PairClient::pairRebootStarted);
        QSignalSpy failed(client.get(), &PairClient::pairFailed);
        QSignalSpy progress(client.get(), &PairClient::pairAppProgressChanged);
        QVERIFY(fetch(client.get(), 5));
        QVERIFY(transferred.count() >= 1);
        QCOMPARE(restarted.count(), 1);
        QCOMPARE(failed.count(), 0);
        QVERIFY(progress.count() >= 1);
        QCOMPARE(progress.last().at(0).toDouble(), 1.0);
        const PairingServer::Record request = server->records().last();
        QCOMPARE(request.request.kind, PairingCodec::Request::Kind::App);
        QCOMPARE(request.request.ruId, qint16(5));
        QCOMPARE(request.request.path, QStringLiteral("/base/Crane"));

        QCOMPARE(TreeSnapshot::of(applications + "/Crane"), TreeSnapshot::of(served + "/Crane"));
        QStringList expected = before;
        for (const QString& name : removed)
            expected.removeAll(name);
        expected.append("Crane");
        expected.append(".ZKUpgradeTrigger.txt");
        expected.sort();
        QStringList after
            = QDir(applications)
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        after.sort();
        QCOMPARE(after, expected);
        QCOMPARE(TestEnv::readFile(trigger()), (applications + "/Crane/zkrusetup.run").toUtf8());
        QCOMPARE(systemCommands(), QStringLiteral("reboot\n"));
        QVERIFY(log->contains("pairclient: archiveExtractRead():"));
    }

    void refusedApplicationsChangeNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("failure");
        for (const char* name : { "", ".", "..", "a/b", "KRLauncher", "kr_dashboard_gui",
                                  "KRServiceApp", ".config", ".hidden" })
            QTest::newRow(qPrintable(QStringLiteral("fileName \"%1\"").arg(name)))
                << "file-name" << name << int(PairFailure::FileNameRefused);
        QTest::newRow("wrong checksum") << "wrong-checksum"
                                        << "" << int(PairFailure::WrongChecksum);
        for (const QByteArray& kind : PairingTarWriter::hostileKinds())
            QTest::newRow(("hostile " + kind).constData())
                << "hostile" << QString::fromLatin1(kind) << int(PairFailure::EntryRefused);
    }

    void refusedApplicationsChangeNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, argument);
        QFETCH(int, failure);
        if (!addEth0({ "127.0.0.2/32" }))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        serve("Crane", tagTable("BUID;Base unit;7\n"));
        QVERIFY(TestEnv::writeFile(applications + "/Crane/config/app.csv",
                                   tagTable("BUID;Base unit;7\n")));
        QVERIFY(TestEnv::writeFile(applications + "/Old7/config/app.csv",
                                   tagTable("BUID;Base unit;7\n")));
        if (fault == "file-name") {
            server->faults().overrideFileName = true;
            server->faults().fileName = argument;
        } else if (fault == "wrong-checksum") {
            server->faults().wrongChecksum = true;
        } else {
            server->faults().hostileKind = argument.toUtf8();
        }
        const auto before = TreeSnapshot::of(TestEnv::deviceRoot() + "/home");
        std::unique_ptr<PairClient> client = connectedClient();
        QVERIFY(client);
        QSignalSpy failed(client.get(), &PairClient::pairFailed);
        QVERIFY(fetch(client.get()));
        QVERIFY(log->contains("pairclient: application refused:"));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toInt(), failure);
        QVERIFY(!failed.first().at(1).toString().isEmpty());
        if (fault == "hostile") // the entry is named
            QVERIFY2(failed.first().at(1).toString().contains('"'),
                     qPrintable(failed.first().at(1).toString()));
        QCOMPARE(TreeSnapshot::of(TestEnv::deviceRoot() + "/home"), before);
        QVERIFY(systemCommands().isEmpty());
        QVERIFY(!QFile::exists(TestEnv::deviceRoot() + "/x"));
        QVERIFY(!QFile::exists("/abs"));
    }

    void unpackOutOfSpaceKeepsTheOldApplication()
    {
        if (!addEth0({ "127.0.0.2/32" }))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        // The installation on a small file system of this test's mount namespace.
        QDir(applications).removeRecursively();
        QVERIFY(QDir().mkpath(applications));
        if (!TreeSnapshot::run(
                "mount", { "-t", "tmpfs", "-o", "size=1m", "orvane-test-small", applications }))
            QSKIP("cannot mount a tmpfs here (needs the isolated test harness as root)");
        QVERIFY(TestEnv::copyTree(TestEnv::fixtureApplicationsDir(), applications));
        QVERIFY(QDir().mkpath(applications + "/KRServiceApp"));
        QVERIFY(TestEnv::writeFile(applications + "/Crane/config/app.csv",
                                   tagTable("BUID;Base unit;7\n")));
        serve("Crane", tagTable("BUID;Base unit;7\n"));
        QByteArray big(600 * 1024, '\0');
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 131 + i / 7);
        QVERIFY(TestEnv::writeFile(served + "/Crane/big.bin", big));
        const auto before = TreeSnapshot::of(applications);

        std::unique_ptr<PairClient> client = connectedClient();
        QVERIFY(client);
        QSignalSpy failed(client.get(), &PairClient::pairFailed);
        QVERIFY(fetch(client.get()));
        QVERIFY(log->contains("pairclient: installation failed, nothing installed:"));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toInt(), int(PairFailure::NoSpace));
        QCOMPARE(TreeSnapshot::of(applications), before);
        QVERIFY(systemCommands().isEmpty());
        TreeSnapshot::run("umount", { applications });
    }

    void unaskedApplicationIsDropped()
    {
        if (!addEth0({ "127.0.0.2/32" }))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        serve("Crane", tagTable("BUID;Base unit;7\n"));
        server->faults().appWithList = true;
        const auto before = TreeSnapshot::of(TestEnv::deviceRoot() + "/home");
        std::unique_ptr<PairClient> client = connectedClient();
        QVERIFY(client);
        QTRY_VERIFY_WITH_TIMEOUT(
            log->contains("pairclient: dropped an application that was not asked for:"), WaitMs);
        QCOMPARE(client->getAppList("all").size(), 1);
        QCOMPARE(TreeSnapshot::of(TestEnv::deviceRoot() + "/home"), before);
        QVERIFY(systemCommands().isEmpty());
    }

    void listDuringTheTransferKeepsTheRequest()
    {
        if (!addEth0({ "127.0.0.2/32" }))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        serve("Crane", tagTable(""));
        std::unique_ptr<PairClient> client = connectedClient();
        QVERIFY(client);
        server->faults().listBeforeApp = true;
        QSignalSpy finished(client.get(), &PairClient::pairFinished);
        QSignalSpy restarted(client.get(), &PairClient::pairRebootStarted);
        QSignalSpy failed(client.get(), &PairClient::pairFailed);
        client->pairApp("/base/Crane", 3);
        // The list's pairFinished, then the installation's; the
        // application's own end is only the restart.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 2, WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(restarted.count(), 1, WaitMs);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(systemCommands(), QStringLiteral("reboot\n"));
        QCOMPARE(TreeSnapshot::of(applications + "/Crane"), TreeSnapshot::of(served + "/Crane"));
    }

    void transferAlwaysEnds()
    {
        if (!addEth0({ "127.0.0.2/32" }))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        serve("Crane", tagTable(""));
        {
            // Not connected yet: no eth0 address was there at construction.
            server->close();
            PairClient client;
            QSignalSpy started(&client, &PairClient::pairStarted);
            QSignalSpy finished(&client, &PairClient::pairFinished);
            QSignalSpy failed(&client, &PairClient::pairFailed);
            client.pairApp("/base/Crane", 1);
            QCOMPARE(started.count(), 1);
            QCOMPARE(finished.count(), 1);
            QCOMPARE(failed.count(), 1);
            QCOMPARE(failed.first().at(0).toInt(), int(PairFailure::NotConnected));
            QVERIFY(log->contains("pairclient: not connected to the base unit"));
            QVERIFY(server->listen(QHostAddress(QStringLiteral("127.0.0.1"))));
        }
        std::unique_ptr<PairClient> client = connectedClient();
        QVERIFY(client);
        const auto before = TreeSnapshot::of(applications);
        server->faults().closeMidMessage = true;
        QSignalSpy failed(client.get(), &PairClient::pairFailed);
        QVERIFY(fetch(client.get()));
        QVERIFY(log->contains("pairclient: the connection was lost before the application came"));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toInt(), int(PairFailure::ConnectionLost));
        QCOMPARE(TreeSnapshot::of(applications), before);
        // And the client is back for the next one.
        QTRY_COMPARE_WITH_TIMEOUT(log->count("------PairClient::socketConnected"), 2, WaitMs);
        QVERIFY(fetch(client.get()));
        QCOMPARE(systemCommands(), QStringLiteral("reboot\n"));
    }

    void withoutTheCableAddressTheRequestSaysSo()
    {
        PairClient client;
        QSignalSpy failed(&client, &PairClient::pairFailed);
        QSignalSpy finished(&client, &PairClient::pairFinished);
        client.pairApp("/base/Crane", 1);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toInt(), int(PairFailure::NoCableAddress));
        QCOMPARE(finished.count(), 1);
    }

    void refusedAnswerEndsTheRequest_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("archive over the bound") << "oversize:archive";
        QTest::newRow("unknown message type") << "unknown";
    }

    void refusedAnswerEndsTheRequest()
    {
        QFETCH(QString, fault);
        if (!addEth0({ "127.0.0.2/32" }))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        serve("Crane", tagTable(""));
        std::unique_ptr<PairClient> client = connectedClient();
        QVERIFY(client);
        const auto before = TreeSnapshot::of(applications);
        if (fault == "unknown")
            server->faults().unknownType = true;
        else
            server->faults().oversizeKind = fault.section(':', 1).toUtf8();
        QSignalSpy failed(client.get(), &PairClient::pairFailed);
        QVERIFY(fetch(client.get()));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toInt(), int(PairFailure::AnswerRefused));
        QCOMPARE(TreeSnapshot::of(applications), before);
        QVERIFY(systemCommands().isEmpty());
    }

    void damagedArchiveIsNotInstalled()
    {
        if (!addEth0({ "127.0.0.2/32" }))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        serve("Crane", tagTable(""));
        QByteArray data(64 * 1024, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 31 + i / 5);
        QVERIFY(TestEnv::writeFile(served + "/Crane/data.bin", data));
        server->faults().cutArchive = true;
        const auto before = TreeSnapshot::of(applications);
        std::unique_ptr<PairClient> client = connectedClient();
        QVERIFY(client);
        QSignalSpy failed(client.get(), &PairClient::pairFailed);
        QVERIFY(fetch(client.get()));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toInt(), int(PairFailure::UnpackFailed));
        QVERIFY(log->contains("pairclient: installation failed, nothing installed:"));
        QCOMPARE(TreeSnapshot::of(applications), before);
        QVERIFY(systemCommands().isEmpty());
    }

    // A request the base unit never answers ends after PairClient::AnswerWaitMs
    // instead of keeping the transfer (and the screen's progress) for ever.
    void unansweredRequestFails()
    {
        if (!addEth0({ "127.0.0.2/32" }))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        serve("Crane", tagTable(""));
        std::unique_ptr<PairClient> client = connectedClient();
        QVERIFY(client);
        QSignalSpy failed(client.get(), &PairClient::pairFailed);
        QSignalSpy finished(client.get(), &PairClient::pairFinished);
        QElapsedTimer waited;
        waited.start();
        client->pairApp("/base/NotOffered", 5);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, PairClient::AnswerWaitMs + WaitMs);
        // A coarse timer, within 5 % of its time.
        QVERIFY(waited.elapsed() >= PairClient::AnswerWaitMs * 95 / 100);
        QCOMPARE(failed.first().at(0).toInt(), int(PairFailure::ConnectionLost));
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("the base unit did not answer"));
        QVERIFY(finished.count() >= 1);
        // A new connection serves the next request.
        QTRY_COMPARE_WITH_TIMEOUT(log->count("------PairClient::socketConnected"), 2, WaitMs);
        QVERIFY(fetch(client.get()));
        QCOMPARE(systemCommands(), QStringLiteral("reboot\n"));
    }

    void rebootThatCannotStartIsReported()
    {
        if (!addEth0({ "127.0.0.2/32" }))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        serve("Crane", tagTable(""));
        // The host seam cannot record the command: it was not started.
        const QString commands = TestEnv::deviceRoot() + "/" + HostSeam::SystemCommandLogName;
        QVERIFY(QDir().mkpath(commands));
        std::unique_ptr<PairClient> client = connectedClient();
        QVERIFY(client);
        QSignalSpy failed(client.get(), &PairClient::pairFailed);
        QSignalSpy restarted(client.get(), &PairClient::pairRebootStarted);
        QVERIFY(fetch(client.get()));
        QCOMPARE(restarted.count(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toInt(), int(PairFailure::RebootFailed));
        QVERIFY(log->contains("pairclient: the reboot could not be started"));
        QVERIFY(QDir(commands).removeRecursively());
    }

    // Links planted at "Crane.tar" and at the trigger's name, pointing
    // outside "Applications": both are replaced by files of their own, and
    // what they pointed at stays as it was.
    void plantedLinksAreReplacedNotFollowed_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("at the archive's name") << "Crane.tar";
        QTest::newRow("at the trigger's name") << ".ZKUpgradeTrigger.txt";
        QTest::newRow("a dangling link at the trigger's name") << "dangling";
        QTest::newRow("a folder at the archive's name") << "folder";
    }

    void plantedLinksAreReplacedNotFollowed()
    {
        QFETCH(QString, planted);
        if (!addEth0({ "127.0.0.2/32" }))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        serve("Crane", tagTable(""));
        const QString outside = TestEnv::deviceRoot() + "/outside";
        QVERIFY(TestEnv::writeFile(outside + "/target", "untouched\n"));
        const auto outsideBefore = TreeSnapshot::of(outside);
        if (planted == "dangling") {
            QVERIFY(QFile::link(outside + "/new-file", trigger()));
        } else if (planted == "folder") {
            QVERIFY(TestEnv::writeFile(applications + "/Crane.tar/inside", "x"));
            QVERIFY(QFile::link(outside + "/target", applications + "/Crane.tar/link"));
        } else {
            QVERIFY(QFile::link(outside + "/target", applications + "/" + planted));
        }

        std::unique_ptr<PairClient> client = connectedClient();
        QVERIFY(client);
        QSignalSpy restarted(client.get(), &PairClient::pairRebootStarted);
        QVERIFY(fetch(client.get()));
        QCOMPARE(restarted.count(), 1);
        QCOMPARE(TreeSnapshot::of(outside), outsideBefore);
        QVERIFY(!QFile::exists(outside + "/new-file"));
        QCOMPARE(TreeSnapshot::of(applications + "/Crane"), TreeSnapshot::of(served + "/Crane"));
        QVERIFY(!QFileInfo(trigger()).isSymLink());
        QCOMPARE(TestEnv::readFile(trigger()), (applications + "/Crane/zkrusetup.run").toUtf8());
        struct stat info;
        QVERIFY(::lstat(QFile::encodeName(trigger()).constData(), &info) == 0);
        QCOMPARE(int(info.st_mode & 07777), 0644);
        // The archive file went once it was unpacked, link or not.
        QVERIFY(!QFileInfo::exists(applications + "/Crane.tar")
                && !QFileInfo(applications + "/Crane.tar").isSymLink());
        QVERIFY(QDir(applications)
                    .entryList({ ".pairdownload-*" }, QDir::Files | QDir::Hidden)
                    .isEmpty());
    }
};

ORVANE_TEST_MAIN(TestPairClient)
#include "tst_pairclient.moc"
