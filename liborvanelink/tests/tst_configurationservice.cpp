/*
 * Drives the configuration service without a transport: bytes go in through readData, and a
 * QSignalSpy on readyReadFromService records what comes out. Traffic runs both ways. A message of
 * class MSG_CLASS_SERVICE_ACK asks the service for the value of a key in the application's files,
 * while one of class MSG_CLASS_ACK answers the service's own open request, is decoded into a tag
 * and brings on the next request. Except in the last test, caller and service share a thread, so
 * results are there when the call returns; the repeat of a dropped request needs a running event
 * loop.
 */
#include "app.h"
#include "configurationservice.h"
#include "logcapture.h"
#include "metatypes.h"
#include "tagdatabase.h"
#include "testenv.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Upper limit for a wait, not a fixed delay: the waits that use it end as soon as their condition
// holds.
constexpr int WaitMs = 5000;
// Both heading lines go in front of the rows of either file, so the tests list data rows alone.
const QByteArray TableHeader = "key;label;value\nKey;Label;Value\n";
// Has a meaning in both directions: the service sends it for a key without a value, and when it
// receives it as an answer it leaves the tag unchanged.
const QByteArray NoValue = QByteArray::fromHex("ffffffff");

// An application directory with the rows given ("KEY;label;value" lines);
// a null list leaves the file out.
std::unique_ptr<App> makeApp(const QString& name, const QByteArray& appRows,
                             const QByteArray& keyRows)
{
    const QString dir = TestEnv::deviceRoot() + QStringLiteral("/apps/") + name;
    // A file left by an earlier run under the same name would otherwise still be found in a test
    // that leaves that file out.
    QDir(dir).removeRecursively();
    // Tests for null, not for empty: an empty but non-null list still writes a file, with the
    // headings alone.
    if (!appRows.isNull())
        TestEnv::writeFile(dir + QStringLiteral("/config/app.csv"), TableHeader + appRows);
    if (!keyRows.isNull())
        TestEnv::writeFile(dir + QStringLiteral("/config/keys.csv"), TableHeader + keyRows);
    // The files have to be on disk by now, since the App is given their directory here.
    return std::make_unique<App>(name, dir);
}

// The 19 parameter tags as the installation's tables define them.
void addParameterTags(TagDatabase& store)
{
    // The names come from the service's own table, so the tags follow a change there. The store is
    // the parent of each tag and deletes it at the end of the test.
    for (const ConfigurationService::RCConfig& row : ConfigurationService::parameterTable()) {
        auto* tag = new Tag(row.tagName, &store);
        // The three revisions are shown as dotted text such as "3.2.1"; the other rows hold plain
        // unsigned numbers.
        const bool text = row.tagName == QLatin1String("rc_sw_rev")
            || row.tagName == QLatin1String("ec_sw_rev") || row.tagName == QLatin1String("hw_rev");
        tag->setDataType(text ? TDBT_STRING : TDBT_UINT);
        tag->setByteSize(4);
        tag->setHostLink(Tag::RICT);
        store.append(tag);
    }
}

// Picks out the service's own requests by the message class in argument 3. Replies to the
// microcontroller leave through the same signal but with MSG_CLASS_ACK, so they drop out here.
QStringList requestedNames(const QSignalSpy& sent)
{
    QStringList names;
    for (const QList<QVariant>& arguments : sent) {
        if (arguments.at(3).toInt() == MSG_CLASS_SERVICE_ACK)
            names << QString::fromLatin1(arguments.at(0).toByteArray());
    }
    return names;
}

// Counts every recorded signal, requests and replies alike, and index must be below sent.count(),
// as QList::at does not accept a position past the end.
QByteArray answer(const QSignalSpy& sent, int index)
{
    return sent.at(index).at(0).toByteArray();
}

} // namespace

// The configuration service on its own: requests out and answers in through
// readData and readyReadFromService.
class TestConfigurationService : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the slots in the order declared here, initTestCase first. A slot ending in
    // _data fills the table of rows for the slot of the same name, which then runs once for each
    // row.
    void initTestCase();

    void answersTheMicrocontroller_data();
    void answersTheMicrocontroller();
    void requestBeforeAnyApplicationHasNoValue();
    void handOverWarnings();
    void secondHandOverAddsAndOverwrites();
    void sequenceInTableOrder();
    void answerAfterTheSequenceIsLogged();
    void missingTagIsLoggedAndTheSequenceGoesOn();
    void restartDuringTheSequenceBeginsAtRcsr();
    void otherMessageClassesAreIgnored();
    void droppedRequestIsAskedAgain_data();
    void droppedRequestIsAskedAgain();
    void answerAfterTheDropCancelsTheRepeat();
    void repeatedLinkFailuresDoNotPostponeTheRepeat();
    void noRepeatWithoutARunningSequence_data();
    void noRepeatWithoutARunningSequence();
    void callsFromAnotherThreadRunInTheServiceThreadInOrder();

private:
    // An answer carries the value bytes but no parameter name. The service assigns it to the row
    // it asked for last, so the order of the calls decides which tag is written.
    void answerRow(ConfigurationService& service, const QByteArray& value)
    {
        service.readData(value, Internal, MSG_CLASS_ACK);
    }
};

void TestConfigurationService::initTestCase()
{
    // Has to come before the first QSignalSpy: the spy stores signal arguments as QVariant, which
    // needs the types registered, and a test reads one back as Link.
    registerOrvaneMetaTypes();
}

void TestConfigurationService::answersTheMicrocontroller_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    // Values leave as 4 bytes, least significant first: 12 is 0x0C and becomes 0C 00 00 00.
    QTest::newRow("key of keys.csv") << QByteArray("BUID") << QByteArray::fromHex("0c000000");
    QTest::newRow("key of app.csv") << QByteArray("NUMA") << QByteArray::fromHex("05000000");
    // 305419896 is 0x12345678, so the four bytes all differ and a wrong byte order would show.
    QTest::newRow("large value") << QByteArray("BIGV") << QByteArray::fromHex("78563412");
    // The key exists, so the reply is 0 and not the FF FF FF FF of an unknown key.
    QTest::newRow("value that is no number") << QByteArray("TEXT") << QByteArray(4, '\0');
    // Converted as a signed number, -1 would give FF FF FF FF and look like a missing key; the
    // expected reply is 0.
    QTest::newRow("negative value") << QByteArray("NEGV") << QByteArray(4, '\0');
    // app.csv gives 1 and keys.csv gives 7 for this key.
    QTest::newRow("key in both files: keys.csv wins")
        << QByteArray("BOTH") << QByteArray::fromHex("07000000");
    QTest::newRow("unknown key") << QByteArray("NONE") << NoValue;
    // The first four characters of the tag name hw_id: tag names do not serve as keys.
    QTest::newRow("parameter name, not a key") << QByteArray("hw_i") << NoValue;
    // A name shorter than 4 bytes is not completed to BUID, but it still gets a reply.
    QTest::newRow("3-byte request") << QByteArray("BUI") << NoValue;
    QTest::newRow("empty request") << QByteArray() << NoValue;
    QTest::newRow("longer request: first 4 bytes")
        << QByteArray("BUIDxx") << QByteArray::fromHex("0c000000");
    // The file holds the letter as UTF-8 (C3 84), the request as the single Latin-1 byte C4. Both
    // have to be decoded to the same character for the 9 to be found.
    QTest::newRow("Latin-1 name") << QByteArray("\xC4UID") << QByteArray::fromHex("09000000");
}

void TestConfigurationService::answersTheMicrocontroller()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    auto app = makeApp(QStringLiteral("answers"),
                       "NUMA;n;5\nTEXT;t;abc\nBOTH;b;1\nNEGV;n;-1\nBIGV;b;305419896\n",
                       "BUID;Base unit id;12\nBOTH;b;7\n\xC3\x84UID;u;9\n");
    TagDatabase store;
    // The 2 given here is expected back as argument 2 of the signal.
    ConfigurationService service(nullptr, &store, 2);
    service.setConfigurationParameters(app.get());
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    service.readData(request, Internal, MSG_CLASS_SERVICE_ACK);
    // The reply is sent from within readData, so no wait is needed.
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toByteArray(), answer);
    QCOMPARE(sent.at(0).at(1).value<Link>(), Internal);
    QCOMPARE(sent.at(0).at(2).toInt(), 2);
    QCOMPARE(sent.at(0).at(3).toInt(), int(MSG_CLASS_ACK));
}

void TestConfigurationService::requestBeforeAnyApplicationHasNoValue()
{
    TagDatabase store;
    ConfigurationService service(nullptr, &store, 2);
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    // A request that comes too early still gets a reply, so the asking side is not left waiting.
    service.readData("BUID", Internal, MSG_CLASS_SERVICE_ACK);
    QCOMPARE(answer(sent, 0), NoValue);
    QVERIFY(!service.hasValidConfigurationParameters());
}

void TestConfigurationService::handOverWarnings()
{
    TagDatabase store;
    ConfigurationService service(nullptr, &store, 2);
    {
        // The inner block ends this capture before the next one begins, so the two lists of
        // warnings stay apart.
        LogCapture log;
        service.setConfigurationParameters(nullptr);
        QCOMPARE(
            log.messages(QtWarningMsg),
            QStringList { QStringLiteral("void ConfigurationService::setConfigurationParameters"
                                         "(App*) No valid app passed to function.") });
    }
    auto bare = makeApp(QStringLiteral("bare"), QByteArray(), QByteArray());
    // Starts after makeApp, so what is logged while the App is built does not count.
    LogCapture log;
    service.setConfigurationParameters(bare.get());
    const QString fileMissing = QStringLiteral(
        "bool ConfigurationService::loadConfigFromFile(ConfigFile*) File does not exist.");
    // The exact list also fixes the order: app.csv is tried first, and its absence does not keep
    // the service from trying keys.csv. Each missing file gives two warnings, one from the loader
    // and one from the hand-over.
    QCOMPARE(log.messages(QtWarningMsg),
             QStringList({ fileMissing,
                           QStringLiteral("void ConfigurationService::setConfigurationParameters"
                                          "(App*) App exists, but has no valid config file."),
                           fileMissing,
                           QStringLiteral("void ConfigurationService::setConfigurationParameters"
                                          "(App*) App exists, but has no valid key file.") }));
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    service.readData("BUID", Internal, MSG_CLASS_SERVICE_ACK);
    QCOMPARE(answer(sent, 0), NoValue);
}

// Values stay from the first application, but only keys of the files now set
// are answered.
void TestConfigurationService::secondHandOverAddsAndOverwrites()
{
    auto first = makeApp(QStringLiteral("first"), "ONLA;o;3\n", "BUID;b;12\n");
    // BUID moves from keys.csv with 12 to app.csv with 20, OTHR is new, and ONLA is in neither of
    // these files.
    auto second = makeApp(QStringLiteral("second"), "BUID;b;20\n", "OTHR;o;4\n");
    TagDatabase store;
    ConfigurationService service(nullptr, &store, 2);
    service.setConfigurationParameters(first.get());
    service.setConfigurationParameters(second.get());
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    for (const QByteArray& name : { QByteArray("BUID"), QByteArray("OTHR"), QByteArray("ONLA") })
        service.readData(name, Internal, MSG_CLASS_SERVICE_ACK);
    // 20 is 0x14: the new value has replaced the 12 of the first application.
    QCOMPARE(answer(sent, 0), QByteArray::fromHex("14000000"));
    QCOMPARE(answer(sent, 1), QByteArray::fromHex("04000000"));
    QCOMPARE(answer(sent, 2), NoValue);
}

// Each request only after the previous answer, in table order; answers
// decoded by row.
void TestConfigurationService::sequenceInTableOrder()
{
    TagDatabase store;
    addParameterTags(store);
    // A value set beforehand makes it visible that the FF FF FF FF answer below does not overwrite
    // the tag.
    store.get(QStringLiteral("ru_id"))->setValue(QVariant(99));
    ConfigurationService service(nullptr, &store, 2);
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    LogCapture log;

    const QVector<ConfigurationService::RCConfig> table = ConfigurationService::parameterTable();
    QCOMPARE(table.size(), 19);
    QMap<QString, QByteArray> answers;
    // The second byte, 07, must not turn up in the text: the revision is built from byte 3, byte 2
    // and byte 0, which gives 3.2.1. The same bytes for ECSR give 3.2, from bytes 3 and 2 alone.
    answers.insert(QStringLiteral("RCSR"), QByteArray::fromHex("01070203"));
    answers.insert(QStringLiteral("ECSR"), QByteArray::fromHex("01070203"));
    // Shorter than 4 bytes: the missing high bytes count as 0, so 05 reads as 0.0.5 and, in the
    // next row, 34 12 as 0x1234.
    answers.insert(QStringLiteral("HWRV"), QByteArray::fromHex("05"));
    answers.insert(QStringLiteral("HWID"), QByteArray::fromHex("3412"));
    answers.insert(QStringLiteral("RUID"), NoValue);
    answers.insert(QStringLiteral("IRTY"), QByteArray());
    answers.insert(QStringLiteral("IENC"), QByteArray::fromHex("78563412"));

    service.requestConfigurationParameters();
    QCOMPARE(log.messages(QtDebugMsg).value(0),
             QStringLiteral("Requesting first parameter \"RCSR\" \"rc_sw_rev\""));
    for (int row = 0; row < table.size(); ++row) {
        // Before this row's answer there are exactly row + 1 requests, so one request is open at a
        // time and none is sent ahead.
        QCOMPARE(sent.count(), row + 1);
        QCOMPARE(sent.last().at(0).toByteArray(), table.at(row).configName.toLatin1());
        QCOMPARE(sent.last().at(2).toInt(), 2);
        QCOMPARE(sent.last().at(3).toInt(), int(MSG_CLASS_SERVICE_ACK));
        // Rows without an entry in the map answer with their own row number as one byte, so a
        // value that lands in the wrong tag is noticed.
        answerRow(service, answers.value(table.at(row).configName, QByteArray(1, char(row))));
    }
    // The answer to the last row brings no further request.
    QCOMPARE(sent.count(), table.size());
    QCOMPARE(requestedNames(sent).join(QLatin1Char(',')),
             QStringLiteral("RCSR,ECSR,HWRV,HWID,RUID,IRTY,IJS1,IJS2,IJS3,IJS4,IEF1,IEF2,IEF3,"
                            "IEF4,IEF5,IEF6,IEF7,IEF8,IENC"));
    QVERIFY(log.contains(QStringLiteral("Requesting next parameter \"ECSR\" \"ec_sw_rev\"")));

    auto value = [&](const char* name) { return store.get(QLatin1String(name))->getValue(); };
    QCOMPARE(value("rc_sw_rev").toString(), QStringLiteral("3.2.1"));
    QCOMPARE(value("ec_sw_rev").toString(), QStringLiteral("3.2"));
    QCOMPARE(value("hw_rev").toString(), QStringLiteral("0.0.5"));
    // 34 12 is 0x1234, which is 4660.
    QCOMPARE(value("hw_id").toUInt(), 4660u);
    QCOMPARE(value("ru_id").toUInt(), 99u); // FF FF FF FF: no value, left as it was
    QCOMPARE(value("clink_radio_type").toUInt(), 0u);
    // IJS1 is row 6 of the table counted from 0, and IEF8 below is row 17, so these are the row
    // numbers sent as answers.
    QCOMPARE(value("joystick_01_id").toUInt(), 6u);
    QCOMPARE(value("switch_08_id").toUInt(), 17u);
    QCOMPARE(value("encoder_id").toUInt(), 0x12345678u);
}

void TestConfigurationService::answerAfterTheSequenceIsLogged()
{
    TagDatabase store;
    addParameterTags(store);
    ConfigurationService service(nullptr, &store, 2);
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    LogCapture log;
    // No sequence has been started, and the answer is treated like one that comes after the last
    // row: logged and dropped.
    answerRow(service, QByteArray::fromHex("01"));
    QCOMPARE(log.messages(QtDebugMsg), QStringList { QStringLiteral("At the end of tag names") });
    service.requestConfigurationParameters();
    // Answers all 19 rows, which ends the sequence.
    for (int row = 0; row < 19; ++row)
        answerRow(service, QByteArray::fromHex("01"));
    // Drops the messages of the sequence itself, so the list below holds what the late answer
    // alone causes.
    log.clear();
    answerRow(service, QByteArray::fromHex("02"));
    QCOMPARE(log.messages(QtDebugMsg), QStringList { QStringLiteral("At the end of tag names") });
    QCOMPARE(sent.count(), 19);
    // The last row keeps its 1; the late 02 is not written to it.
    QCOMPARE(store.get(QStringLiteral("encoder_id"))->getValue().toUInt(), 1u);
}

void TestConfigurationService::missingTagIsLoggedAndTheSequenceGoesOn()
{
    TagDatabase store; // no parameter tags at all
    ConfigurationService service(nullptr, &store, 2);
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    LogCapture log;
    service.requestConfigurationParameters();
    answerRow(service, QByteArray::fromHex("01"));
    // The answer has no tag to go to, yet it still counts as the answer to RCSR, and ECSR is asked
    // for next.
    QVERIFY(log.contains(QStringLiteral("Could not find tag \"rc_sw_rev\"")));
    QCOMPARE(requestedNames(sent), QStringList({ QStringLiteral("RCSR"), QStringLiteral("ECSR") }));
}

void TestConfigurationService::restartDuringTheSequenceBeginsAtRcsr()
{
    TagDatabase store;
    addParameterTags(store);
    ConfigurationService service(nullptr, &store, 2);
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    service.requestConfigurationParameters();
    answerRow(service, QByteArray::fromHex("01000000"));
    answerRow(service, QByteArray::fromHex("02000000"));
    // HWRV is open at this point. The restart gives it up and asks for RCSR again at once.
    service.requestConfigurationParameters();
    // Goes to RCSR as the row now open, not to HWRV: 09 00 00 00 reads as 0.0.9.
    answerRow(service, QByteArray::fromHex("09000000"));
    QCOMPARE(requestedNames(sent).join(QLatin1Char(',')),
             QStringLiteral("RCSR,ECSR,HWRV,RCSR,ECSR"));
    QCOMPARE(store.get(QStringLiteral("rc_sw_rev"))->getValue().toString(),
             QStringLiteral("0.0.9"));
}

void TestConfigurationService::otherMessageClassesAreIgnored()
{
    TagDatabase store;
    addParameterTags(store);
    ConfigurationService service(nullptr, &store, 2);
    service.requestConfigurationParameters();
    // Created after the start, so the RCSR request is not recorded and the expected count is 0.
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    service.readData("BUID", Internal, MSG_CLASS_TRANSP_ACK);
    service.readData("BUID", Internal, MSG_CLASS_RESERVED);
    QCOMPARE(sent.count(), 0);
    // RCSR is still open. Had one of the two messages been taken as its answer, ECSR would have
    // been sent and this tag would no longer hold its initial 0.
    QCOMPARE(store.get(QStringLiteral("rc_sw_rev"))->getValue(), QVariant(0));
}

void TestConfigurationService::droppedRequestIsAskedAgain_data()
{
    QTest::addColumn<bool>("linkFailure");
    QTest::newRow("link failure") << true;
    QTest::newRow("send buffer emptied on SELECTED") << false;
}

// The mend: a request dropped with the transport's send buffer is asked
// again after a pause, and the sequence carries on.
void TestConfigurationService::droppedRequestIsAskedAgain()
{
    QFETCH(bool, linkFailure);
    TagDatabase store;
    addParameterTags(store);
    ConfigurationService service(nullptr, &store, 2);
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    service.requestConfigurationParameters();
    // Answers RCSR, so that ECSR is the open request when the drop happens.
    answerRow(service, QByteArray::fromHex("01070203"));

    QElapsedTimer clock;
    clock.start();
    if (linkFailure)
        service.pendingRequestLost();
    else
        service.sendBufferCleared(2);
    // Nothing is repeated at once; the third signal comes after the pause.
    QCOMPARE(sent.count(), 2);
    // Runs the event loop while it waits, which the service's delayed repeat needs.
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 3, WaitMs);
    // The lower limit lies 100 ms below the pause, which leaves room for a timer that fires
    // slightly early.
    QVERIFY2(clock.elapsed() >= ConfigurationService::RequestRetryDelayMs - 100,
             qPrintable(QString::number(clock.elapsed())));
    // The row that was open is repeated; the sequence does not go back to RCSR.
    QCOMPARE(
        requestedNames(sent),
        QStringList({ QStringLiteral("RCSR"), QStringLiteral("ECSR"), QStringLiteral("ECSR") }));
    // Byte 3 is 04 and byte 2 is 05, which gives 4.5. The repeat is answered like a first request,
    // and HWRV follows.
    answerRow(service, QByteArray::fromHex("00000504"));
    QCOMPARE(store.get(QStringLiteral("ec_sw_rev"))->getValue().toString(), QStringLiteral("4.5"));
    QCOMPARE(requestedNames(sent).last(), QStringLiteral("HWRV"));
}

// A late answer to the dropped request still counts; it is not asked again.
void TestConfigurationService::answerAfterTheDropCancelsTheRepeat()
{
    TagDatabase store;
    addParameterTags(store);
    ConfigurationService service(nullptr, &store, 2);
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    service.requestConfigurationParameters();
    // RCSR is open here and its repeat is now pending.
    service.sendBufferCleared(2);
    answerRow(service, QByteArray::fromHex("01070203"));
    // Waits beyond the full pause, so a repeat that was still pending would have been sent and
    // would appear in the list.
    QTest::qWait(ConfigurationService::RequestRetryDelayMs + 300);
    QCOMPARE(requestedNames(sent), QStringList({ QStringLiteral("RCSR"), QStringLiteral("ECSR") }));
}

// While the microcontroller is away the link fails every few hundred ms; the
// repeat still comes one pause after the first failure.
void TestConfigurationService::repeatedLinkFailuresDoNotPostponeTheRepeat()
{
    TagDatabase store;
    addParameterTags(store);
    ConfigurationService service(nullptr, &store, 2);
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    service.requestConfigurationParameters();
    QTimer failures;
    connect(&failures, &QTimer::timeout, &service, &ConfigurationService::pendingRequestLost);
    // The first failure comes before the timer starts and so sets the beginning of the pause.
    service.pendingRequestLost();
    // With failures closer together than the pause, a service that began the pause anew at each of
    // them would not get to its repeat while they last.
    failures.start(150);
    // Three pauses are the limit for the one repeat; the failures go on during the wait.
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 2, 3 * ConfigurationService::RequestRetryDelayMs);
    failures.stop();
    QCOMPARE(requestedNames(sent), QStringList({ QStringLiteral("RCSR"), QStringLiteral("RCSR") }));
}

// The last two rows do have a running sequence. They show that a buffer emptied in state 1 or 3
// brings no repeat, whereas state 2 does in droppedRequestIsAskedAgain. A state of -1 selects the
// link failure instead.
void TestConfigurationService::noRepeatWithoutARunningSequence_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("state");
    QTest::newRow("no sequence, link failure") << false << -1;
    QTest::newRow("no sequence, SELECTED") << false << 2;
    QTest::newRow("sequence, WAITING") << true << 1;
    QTest::newRow("sequence, ARMED_ENABLED") << true << 3;
}

void TestConfigurationService::noRepeatWithoutARunningSequence()
{
    QFETCH(bool, started);
    QFETCH(int, state);
    TagDatabase store;
    addParameterTags(store);
    ConfigurationService service(nullptr, &store, 2);
    if (started)
        service.requestConfigurationParameters();
    // Set up after the start, so that the first request does not count and 0 is right for all
    // rows.
    QSignalSpy sent(&service, &ServiceBase::readyReadFromService);
    if (state < 0)
        service.pendingRequestLost();
    else
        service.sendBufferCleared(quint8(state));
    QTest::qWait(ConfigurationService::RequestRetryDelayMs + 300);
    QCOMPARE(sent.count(), 0);
}

// The facade hands the application over and starts the sequence from the
// main thread; both happen in the service's thread, in call order.
void TestConfigurationService::callsFromAnotherThreadRunInTheServiceThreadInOrder()
{
    // The App and the store are used from the service thread, so they have to outlive it; the wait
    // at the end of the test sees to that.
    auto app = makeApp(QStringLiteral("threaded"), "NUMA;n;5\n", "BUID;b;12\n");
    TagDatabase store;
    addParameterTags(store);
    QThread serviceThread;
    auto* service = new ConfigurationService(nullptr, &store, 2);
    service->moveToThread(&serviceThread);
    // Once the thread finishes, the service is deleted there and not by the main thread, which is
    // why it is held by a plain pointer.
    connect(&serviceThread, &QThread::finished, service, &QObject::deleteLater);
    serviceThread.start();

    QMutex mutex;
    QList<QByteArray> sent;
    bool allInServiceThread = true;
    // A direct connection runs the lambda in whichever thread emits, so the thread check really
    // tells where the service sends. Queued delivery would run it in the service thread in any
    // case. The mutex is needed because the main thread reads the same list.
    connect(
        service, &ServiceBase::readyReadFromService, service,
        [&](QByteArray data) {
            QMutexLocker locker(&mutex);
            allInServiceThread &= QThread::currentThread() == &serviceThread;
            sent << data;
        },
        Qt::DirectConnection);

    // Called straight from the main thread: the service itself has to move this call and the next
    // into its own thread.
    service->setConfigurationParameters(app.get());
    service->requestConfigurationParameters();
    // Posted to the same object after the two calls above, so it runs after them.
    QMetaObject::invokeMethod(
        service, [service] { service->readData("BUID", Internal, MSG_CLASS_SERVICE_ACK); },
        Qt::QueuedConnection);
    // Returns once the service thread has worked through what was queued before it, so the list is
    // complete without a timed wait. From the service thread itself such a call would deadlock.
    QMetaObject::invokeMethod(
        service, [] {}, Qt::BlockingQueuedConnection);

    QMutexLocker locker(&mutex);
    QVERIFY(allInServiceThread);
    // The 12 proves that the hand-over had run before the request for BUID; without it the reply
    // would be FF FF FF FF.
    QCOMPARE(sent, QList<QByteArray>({ QByteArray("RCSR"), QByteArray::fromHex("0c000000") }));
    // Released before the wait, as an emission in the service thread would need the mutex to
    // finish.
    locker.unlock();
    serviceThread.quit();
    QVERIFY(serviceThread.wait(WaitMs));
}

// The test class with its Q_OBJECT stands in a .cpp file, so the moc output has to be included
// after it.
ORVANE_TEST_MAIN(TestConfigurationService)
#include "tst_configurationservice.moc"
