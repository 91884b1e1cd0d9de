/*
 * Plays the library against McuFirmware over a tty and compares what arrives with the state and
 * records of the firmware's services. For each test, init() builds a simulator, loads the
 * firmware's tables, starts it and connects a RawClient, and cleanup() takes this down again.
 * Simulator and client share one thread, so the firmware advances only while a test waits in
 * readUntil() or another call that runs the event loop. The last tests replace the simulator in
 * the process with the mcusim program.
 */
#include "mcucommandrunner.h"
#include "mcuconfigurationservice.h"
#include "mcufirmware.h"
#include "mcunotificationservice.h"
#include "mcuprocessdataservice.h"
#include "mcusimulator.h"
#include "mcusystemeventservice.h"
#include "rawclient.h"
#include "testenv.h"
#include "testmain.h"

#include <QtTest>

#include <memory>

using Events = McuSystemEventService;

namespace {

constexpr int WaitMs = 5000;
// How long to listen when nothing may come. Unlike WaitMs this time is spent in full whenever the
// test passes, and it has to stay below the 400 ms for which the RESET test holds back the
// acknowledgement.
constexpr int QuietMs = 200;

using Header = RawClient::Header;

} // namespace

// The firmware's services 0, 1 and 2 seen from the library's side of the tty,
// with frames built and read by the library's codec.
class TestMcuFirmware : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void imageLayoutFromTheInputTable();
    void imageCarriesTheFirmwaresState();
    void resetIsAcknowledgedOnlyAfterTheConfiguredTime();
    void requestOutcomes_data();
    void requestOutcomes();
    void shutdownAndRestart();
    void parameterRequestsAreAnsweredFromTheTable_data();
    void parameterRequestsAreAnsweredFromTheTable();
    void ignoredRequestsGetNoAnswer();
    void asksTheLibraryForKeys();
    void decodesTheLibrarysProcessFields();
    void commandFileIsFollowedInOrder();
    void program();
    void programRefusesFirmwareOptionsWithoutFirmware_data();
    void programRefusesFirmwareOptionsWithoutFirmware();

private:
    // Reads frames until one matches; acknowledges the firmware's class-1
    // messages on the way, as the library does.
    Header readUntil(const std::function<bool(const Header&)>& match, int timeoutMs = WaitMs);
    // Sends one event byte as a class-1 message to service 0. The caller chooses the packet
    // number, takes a new one for each event and can recognise the acknowledgement by it.
    void sendEvent(quint8 packet, quint8 event)
    {
        client->writeMessage(RawClient::wireMessage(1, packet, 0, QByteArray(1, char(event))));
    }

    std::unique_ptr<McuSimulator> mcu;
    // Set by init() and valid only until cleanup(); the tests do not delete it.
    McuFirmware* firmware = nullptr;
    std::unique_ptr<RawClient> client;
};

// Qt Test calls this before each test function and each data row, so no state, record or chosen
// reply carries over. The client comes last because the tty link it opens belongs to the started
// simulator. If a check fails here, the test itself is not run.
void TestMcuFirmware::init()
{
    mcu = std::make_unique<McuSimulator>(TestEnv::deviceRoot());
    firmware = new McuFirmware(mcu.get(), mcu.get());
    QVERIFY2(firmware->loadTables(TestEnv::fixtureApplicationsDir()),
             qPrintable(firmware->errorString()));
    QVERIFY2(mcu->start(), qPrintable(mcu->errorString()));
    client = std::make_unique<RawClient>(mcu->ttyLinkPath());
    QVERIFY(client->isOpen());
}

// Closes the client's end before the simulator goes and clears the bare pointer in between.
// Calling it twice does no harm, which the tests of the program rely on: they call it themselves
// and Qt Test calls it again afterwards.
void TestMcuFirmware::cleanup()
{
    client.reset();
    firmware = nullptr;
    mcu.reset();
}

Header TestMcuFirmware::readUntil(const std::function<bool(const Header&)>& match, int timeoutMs)
{
    return client->readUntil(match, timeoutMs);
}

// Fixes the byte offsets of the image: state at 0, joysticks from 1 in two bytes each, switches 1
// to 8 as bits of byte 9, ru_identity at 13. Numbers go low byte first, so -2 becomes FE FF and
// 0x1234 becomes 34 12.
void TestMcuFirmware::imageLayoutFromTheInputTable()
{
    McuProcessDataService* image = firmware->processData();
    QCOMPARE(image->image().size(), 18);
    QVERIFY(image->setValue(QStringLiteral("joystick_02"), -2));
    QVERIFY(image->setValue(QStringLiteral("switch_01"), 1));
    QVERIFY(image->setValue(QStringLiteral("switch_08"), 1));
    QVERIFY(image->setValue(QStringLiteral("switch_08"), 0));
    QVERIFY(image->setValue(QStringLiteral("switch_04"), 1));
    QVERIFY(image->setValue(QStringLiteral("ru_identity"), 0x1234));
    QVERIFY(!image->setValue(QStringLiteral("no_such_tag"), 1));
    // The state 05 is NoRiLink, as no RESET has been read. The switch byte 09 is bit 0 for
    // switch_01 plus bit 3 for switch_04; switch_08 was set and cleared again, which must leave
    // its neighbours alone. The unknown tag changed nothing.
    QCOMPARE(image->image(),
             QByteArray::fromHex("05"
                                 "0000feff00000000"
                                 "09"
                                 "0000"
                                 "00"
                                 "3412"
                                 "000000"));
    image->sendImage();
    // The first image on the wire must already hold all the values, so one sent after an earlier
    // setValue() with only some of them would fail the comparison.
    const Header sent = readUntil([](const Header& h) { return h.service == 1; });
    QCOMPARE(sent.messageClass, quint8(1));
    QCOMPARE(sent.payload, image->image());
}

// There is no call to sendImage() here: the change of state alone makes the process data service
// send an image, with the new state in byte 0.
void TestMcuFirmware::imageCarriesTheFirmwaresState()
{
    firmware->events()->setState(Events::Stop);
    const Header sent = readUntil([](const Header& h) { return h.service == 1; });
    QCOMPARE(quint8(sent.payload.at(0)), quint8(Events::Stop));
}

void TestMcuFirmware::resetIsAcknowledgedOnlyAfterTheConfiguredTime()
{
    // The time counts from the start of the firmware in init(), not from this call.
    firmware->events()->setResetAckAfterMs(400);
    sendEvent(0, Events::Reset);
    // Nothing comes back: no acknowledgement, and the service never saw it.
    QCOMPARE(readUntil([](const Header& h) { return h.messageClass == 3; }, QuietMs).messageClass,
             quint8(0));
    QCOMPARE(firmware->events()->count(Events::Reset), 0);
    QCOMPARE(firmware->events()->state(), quint8(Events::NoRiLink));
    // Together with the quiet time before it, this puts the second RESET past the 400 ms. Its
    // packet number 1 shows that the acknowledgement is for this RESET and not a late one for
    // packet 0.
    QTest::qWait(400);
    sendEvent(1, Events::Reset);
    const Header ack = readUntil([](const Header& h) { return h.messageClass == 3; });
    QCOMPARE(ack.packet, quint8(1));
    QCOMPARE(ack.service, quint8(0));
    QCOMPARE(firmware->events()->state(), quint8(Events::Waiting));
}

// The state column is what follows a request made in Waiting. A failed ARM_REQUEST leads to
// Selected, not back to Waiting, while a request left unanswered changes nothing. ARM_REQUEST and
// DISARM_REQUEST are answered without a SELECT before them, so the service does not enforce an
// order.
void TestMcuFirmware::requestOutcomes_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("reply");
    QTest::addColumn<int>("answer"); // -1: none
    QTest::addColumn<int>("state");
    QTest::newRow("select ok") << int(Events::Select) << int(Events::Reply::Ok)
                               << int(Events::SelectOk) << int(Events::Selected);
    QTest::newRow("select fail") << int(Events::Select) << int(Events::Reply::Fail)
                                 << int(Events::SelectFail) << int(Events::Waiting);
    QTest::newRow("select silent")
        << int(Events::Select) << int(Events::Reply::Silent) << -1 << int(Events::Waiting);
    QTest::newRow("arm ok") << int(Events::ArmRequest) << int(Events::Reply::Ok)
                            << int(Events::ArmOk) << int(Events::Armed);
    QTest::newRow("arm fail") << int(Events::ArmRequest) << int(Events::Reply::Fail)
                              << int(Events::ArmFail) << int(Events::Selected);
    QTest::newRow("unselect") << int(Events::Unselect) << int(Events::Reply::Ok)
                              << int(Events::UnselectDone) << int(Events::Waiting);
    QTest::newRow("disarm") << int(Events::DisarmRequest) << int(Events::Reply::Ok)
                            << int(Events::DisarmDone) << int(Events::Selected);
    QTest::newRow("disarm fail has no answer")
        << int(Events::DisarmRequest) << int(Events::Reply::Fail) << -1 << int(Events::Waiting);
}

void TestMcuFirmware::requestOutcomes()
{
    QFETCH(int, request);
    QFETCH(int, reply);
    QFETCH(int, answer);
    QFETCH(int, state);
    Events* events = firmware->events();
    const auto outcome = Events::Reply(reply);
    // All four replies get the same outcome, so a row need not say which setter belongs to its
    // request.
    events->setSelectReply(outcome);
    events->setArmReply(outcome);
    events->setUnselectReply(outcome);
    events->setDisarmReply(outcome);
    // RESET takes the firmware from NoRiLink to Waiting, the state that the table's rows start
    // from. Waiting for the acknowledgement makes sure it was handled before the request is sent.
    sendEvent(0, Events::Reset);
    QCOMPARE(readUntil([](const Header& h) { return h.messageClass == 3; }).messageClass,
             quint8(3));
    QCOMPARE(events->state(), quint8(Events::Waiting));

    sendEvent(1, quint8(request));
    // The class has to be tested too, because the acknowledgements of RESET and of the request
    // also come from service 0, as class 3.
    auto isEvent = [](const Header& h) { return h.service == 0 && h.messageClass == 1; };
    const Header sent = readUntil(isEvent, answer < 0 ? QuietMs : WaitMs);
    // An unanswered request ends in the empty header of a timeout. The quiet time also lets the
    // firmware read the request before its state and count are checked.
    if (answer < 0)
        QVERIFY(sent.payload.isEmpty());
    else
        QCOMPARE(sent.payload, QByteArray(1, char(answer)));
    QCOMPARE(events->state(), quint8(state));
    QCOMPARE(events->count(quint8(request)), 1);
}

// The first event read is SHUTDOWN, so starting the simulator does not send a RESET by itself;
// restart() does.
void TestMcuFirmware::shutdownAndRestart()
{
    auto isEvent = [](const Header& h) { return h.service == 0 && h.messageClass == 1; };
    firmware->events()->sendShutdown();
    QCOMPARE(readUntil(isEvent).payload, QByteArray(1, char(Events::Shutdown)));
    QCOMPARE(firmware->events()->state(), quint8(Events::PoweringDown));
    firmware->events()->restart();
    QCOMPARE(readUntil(isEvent).payload, QByteArray(1, char(Events::Reset)));
    QCOMPARE(firmware->events()->state(), quint8(Events::NoRiLink));
}

// The answer is as long as the table's entry, from one byte to four. An unknown name is answered
// as well, with four bytes FF, and not met with silence.
void TestMcuFirmware::parameterRequestsAreAnsweredFromTheTable_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("RCSR") << QByteArray("RCSR") << QByteArray::fromHex("04000201");
    QTest::newRow("HWID, two bytes") << QByteArray("HWID") << QByteArray::fromHex("3412");
    QTest::newRow("IENC, one byte") << QByteArray("IENC") << QByteArray::fromHex("31");
    QTest::newRow("unknown name") << QByteArray("XXXX") << QByteArray::fromHex("ffffffff");
}

void TestMcuFirmware::parameterRequestsAreAnsweredFromTheTable()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, answer);
    client->writeMessage(RawClient::wireMessage(2, 17, 2, name));
    // Any frame of service 2 matches, so the first one must already be the answer. It is class 3
    // with the request's packet number 17: it acknowledges the request and carries the value in
    // one message.
    const Header reply = readUntil([](const Header& h) { return h.service == 2; });
    QCOMPARE(reply.messageClass, quint8(3));
    QCOMPARE(reply.packet, quint8(17));
    QCOMPARE(reply.payload, answer);
    QCOMPARE(firmware->configuration()->requestNames(), QStringList { QString::fromLatin1(name) });
}

// Packets 0 and 1 fall to ignoreRequests(2) and packet 2 is answered. The ignored requests are
// still recorded, marked as not answered, so a test can count what the library asked for.
void TestMcuFirmware::ignoredRequestsGetNoAnswer()
{
    McuConfigurationService* parameters = firmware->configuration();
    parameters->ignoreRequests(2);
    for (quint8 packet = 0; packet < 3; ++packet)
        client->writeMessage(RawClient::wireMessage(2, packet, 2, "HWID"));
    const Header reply = readUntil([](const Header& h) { return h.service == 2; });
    QCOMPARE(reply.packet, quint8(2));
    // Listens on after the answer, so that a late one to packet 0 or 1 would be noticed.
    QVERIFY(readUntil([](const Header& h) { return h.service == 2; }, QuietMs).payload.isEmpty());
    QCOMPARE(parameters->requests().size(), 3);
    QVERIFY(!parameters->requests().at(0).answered);
    QVERIFY(parameters->requests().at(2).answered);
}

// Here the firmware asks and the test answers. readUntil() acknowledges only class 1, so this
// class-2 request stays open until the class-3 answer with the packet number from requestKey()
// arrives. That answer settles it and the queue is empty again.
void TestMcuFirmware::asksTheLibraryForKeys()
{
    McuConfigurationService* parameters = firmware->configuration();
    QSignalSpy answered(parameters, &McuConfigurationService::keyAnswered);
    const quint8 packet = parameters->requestKey(QStringLiteral("BUID"));
    const Header request = readUntil([](const Header& h) { return h.service == 2; });
    QCOMPARE(request.messageClass, quint8(2));
    QCOMPARE(request.packet, packet);
    QCOMPARE(request.payload, QByteArray("BUID"));
    client->writeMessage(RawClient::wireMessage(3, packet, 2, QByteArray::fromHex("0c000000")));
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, WaitMs);
    QCOMPARE(answered.at(0).at(0).toString(), QStringLiteral("BUID"));
    QCOMPARE(answered.at(0).at(1).toByteArray(), QByteArray::fromHex("0c000000"));
    QCOMPARE(mcu->pendingCount(), 0);
}

void TestMcuFirmware::decodesTheLibrarysProcessFields()
{
    McuProcessDataService* data = firmware->processData();
    // Sixteen bytes fill the layout: 01 02 is ru_identity, low byte first (0x0201 = 513), 03 is
    // rc_state, 0B is ru_battery (11), FE is ru_charge_state, and the last eight are the LED
    // field.
    client->writeMessage(RawClient::wireMessage(1, 4, 1,
                                                QByteArray::fromHex("0102030405060bfe"
                                                                    "01000000000000ff")));
    // Two bytes do not fill the layout. The message is still recorded, with fitsLayout false.
    client->writeMessage(RawClient::wireMessage(1, 5, 1, QByteArray::fromHex("0102")));
    QTRY_COMPARE_WITH_TIMEOUT(data->outputs().size(), 2, WaitMs);
    const McuProcessDataService::Output full = data->outputs().at(0);
    QVERIFY(full.fitsLayout);
    QCOMPARE(full.number(QStringLiteral("ru_identity")), 513);
    QCOMPARE(full.number(QStringLiteral("rc_state")), 3);
    QCOMPARE(full.number(QStringLiteral("ru_battery")), 11);
    QCOMPARE(full.number(QStringLiteral("ru_charge_state")), -2); // INT in the output table
    QCOMPARE(full.fields.value(QStringLiteral("led_control_1_to_8")),
             QByteArray::fromHex("01000000000000ff"));
    QVERIFY(!data->outputs().at(1).fitsLayout);
}

// A command file as the demo's tour drives it: lines run in order as they
// are appended, a field goes out at once, a notification waits for the
// unit's SELECT, a line still being written waits for its newline and a
// refused line is skipped.
void TestMcuFirmware::commandFileIsFollowedInOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("tour.commands")));
    // Unbuffered, so that each append is in the file at once for the runner, which reads it by its
    // path.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    auto append
        = [&file](const QByteArray& text) { QCOMPARE(file.write(text), qint64(text.size())); };
    append("# the tour\nset encoder_value=5\nnotify 3:1:2:2:Hi\nset encoder_switch=1\n");
    // Notifications are service 3, which the test adds itself.
    auto* notifications = new McuNotificationService(mcu.get());
    McuCommandRunner runner(file.fileName(), firmware, notifications);
    // Both spies have to exist before start(), or the signals of the first lines could be missed.
    // They carry the line's number in the file and its text.
    QSignalSpy ran(&runner, &McuCommandRunner::ran);
    QSignalSpy refused(&runner, &McuCommandRunner::refused);
    QVERIFY(runner.start());

    auto isImage = [](const Header& h) { return h.service == 1 && h.messageClass == 1; };
    // encoder_value is at offset 10 of the image, low byte first.
    QCOMPARE(readUntil(isImage).payload.mid(10, 2), QByteArray::fromHex("0500"));
    QCOMPARE(ran.count(), 1);
    // The comment counts as a line but is not reported as run, so the first command is number 2.
    QCOMPARE(ran.at(0).at(0).toInt(), 2);
    // Nobody has selected the system: the notification, and what follows it, wait.
    auto isNotification = [](const Header& h) { return h.service == 3; };
    QCOMPARE(readUntil(isNotification, QuietMs).service, quint8(0));
    QCOMPARE(ran.count(), 1);

    // RESET leads to Waiting and SELECT to Selected, which releases the notification and the line
    // held up behind it.
    sendEvent(0, Events::Reset);
    sendEvent(1, Events::Select);
    const Header notification = readUntil(isNotification);
    QCOMPARE(notification.payload.left(3), QByteArray::fromHex("000300"));
    QTRY_COMPARE(ran.count(), 3);
    // encoder_switch is bit 0 of byte 12.
    QCOMPARE(quint8(firmware->processData()->image().at(12)) & 1, 1);

    append("set joystick_01=");
    append("7\nhop 3\nwait 0\nset no_such_field=1\nwithdraw 3\n");
    QTRY_COMPARE(ran.count(), 6);
    QCOMPARE(ran.at(3).at(1).toString(), QStringLiteral("set joystick_01=7"));
    QCOMPARE(ran.at(4).at(1).toString(), QStringLiteral("wait 0"));
    QCOMPARE(ran.at(5).at(1).toString(), QStringLiteral("withdraw 3"));
    QCOMPARE(refused.count(), 2);
    QCOMPARE(refused.at(0).at(0).toInt(), 6);
    QCOMPARE(refused.at(1).at(1).toString(), QStringLiteral("set no_such_field=1"));
    QCOMPARE(firmware->processData()->image().mid(1, 2), QByteArray::fromHex("0700"));
}

void TestMcuFirmware::program()
{
    // The simulator from init() uses the same device root. It has to go first, so that the link
    // waited for below is the one the program creates.
    cleanup();
    QProcess program;
    program.start(TestEnv::binaryDir() + QStringLiteral("/sim/mcu/mcusim"),
                  { QStringLiteral("--firmware"), TestEnv::fixtureApplicationsDir(),
                    QStringLiteral("--set"), QStringLiteral("encoder_value=0x4d2"),
                    QStringLiteral("--answer"), QStringLiteral("HWID=0100"),
                    QStringLiteral("--state-at"), QStringLiteral("300:4"),
                    QStringLiteral("--ask-key"), QStringLiteral("600:BUID"),
                    QStringLiteral("--exit-after"), QStringLiteral("20000") });
    QVERIFY(program.waitForStarted());
    const QString link = TestEnv::deviceRoot() + QStringLiteral("/dev/ttymxc0");
    QTRY_VERIFY(QFileInfo(link).isSymLink());
    client = std::make_unique<RawClient>(link);
    QVERIFY(client->isOpen());

    // The first image must already show Stop, so setting encoder_value at the start did not send
    // one by itself.
    const Header image = readUntil([](const Header& h) { return h.service == 1; });
    QCOMPARE(image.payload.size(), 18);
    QCOMPARE(quint8(image.payload.at(0)), quint8(Events::Stop));
    QCOMPARE(image.payload.mid(10, 2), QByteArray::fromHex("d204"));
    const Header ask = readUntil([](const Header& h) { return h.service == 2; });
    QCOMPARE(ask.payload, QByteArray("BUID"));
    // The answer repeats the packet number of the question, which ties the two together.
    client->writeMessage(RawClient::wireMessage(3, ask.packet, 2, QByteArray::fromHex("0c000000")));
    client->writeMessage(RawClient::wireMessage(2, 9, 2, "HWID"));
    // On a busy machine the firmware may have asked for BUID again before the
    // answer reached it: that repeat is not the answer looked for.
    QCOMPARE(readUntil([](const Header& h) {
                 return h.service == 2 && h.payload != QByteArray("BUID");
             }).payload,
             QByteArray::fromHex("0100"));

    program.terminate();
    QVERIFY(program.waitForFinished(WaitMs));
    QCOMPARE(program.exitCode(), 0);
    // Read after the program has ended, so the output is complete and needs no polling.
    const QString output = QString::fromLocal8Bit(program.readAllStandardOutput());
    QVERIFY2(output.contains(QStringLiteral("mcusim: state 4")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("mcusim: key BUID answered 0c 00 00 00")),
             qPrintable(output));
}

// Three kinds of refusal: a firmware option without --firmware, a value outside the allowed
// replies, and a field that can only be found unknown by looking into the loaded tables.
void TestMcuFirmware::programRefusesFirmwareOptionsWithoutFirmware_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--select without --firmware")
        << QStringList { QStringLiteral("--select"), QStringLiteral("fail") };
    QTest::newRow("bad reply") << QStringList { QStringLiteral("--firmware"),
                                                TestEnv::fixtureApplicationsDir(),
                                                QStringLiteral("--arm"), QStringLiteral("maybe") };
    QTest::newRow("unknown image field")
        << QStringList { QStringLiteral("--firmware"), TestEnv::fixtureApplicationsDir(),
                         QStringLiteral("--set"), QStringLiteral("nope=1") };
}

void TestMcuFirmware::programRefusesFirmwareOptionsWithoutFirmware()
{
    QFETCH(QStringList, arguments);
    // Frees the device root, as in program().
    cleanup();
    QProcess program;
    program.start(TestEnv::binaryDir() + QStringLiteral("/sim/mcu/mcusim"),
                  arguments << QStringLiteral("--exit-after") << QStringLiteral("5000"));
    QVERIFY(program.waitForFinished(WaitMs));
    // A refused command line ends with 2, distinct from the 0 of an orderly end.
    QCOMPARE(program.exitCode(), 2);
}

ORVANE_TEST_MAIN(TestMcuFirmware)
#include "tst_mcufirmware.moc"
