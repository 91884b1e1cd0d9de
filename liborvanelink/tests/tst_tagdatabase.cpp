/*
 * Checks how a TagDatabase is filled from semicolon-separated table files and how it then serves
 * its tags. Each test first settles the files on disk, then builds a store and calls
 * prePopulate(), because the store reads its tables from the program directory at that moment.
 * From there the tests look tags up by name or position, feed whole process images or single
 * values in, and compare values, raw bytes, signal counts and log text. The fixture's byte layout
 * is shared knowledge: the images built here only make sense against the offsets in its input
 * table.
 */
#include "logcapture.h"
#include "system/hostseam.h"
#include "tagdatabase.h"
#include "testenv.h"
#include "testmain.h"

#include <QDir>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QtTest>

// The tag store loads the installation's seven tag tables and cuts incoming
// process images into the input tags.
class TestTagDatabase : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fixtureLoadsSevenTablesInOrder();
    void fixtureDefinesTheSharedVocabulary();
    void missingTableIsReportedAndTheOthersLoad();
    void noTablesGiveAnEmptyStore();
    void columns_data();
    void columns();
    void duplicateNames();
    void processImageCutsInputTagsOnly();
    void shortImageIsPaddedWithZeros();
    void unchangedImageSignalsNothing();
    void setValueSlot();
    void positionLookup_data();
    void positionLookup();
    void nameLookupIsExact();
    void qmlSurface();

private:
    // Writes one tag table (the two header lines and the rows given).
    void writeTable(const QString& path, const QStringList& rows);
    // Root of the installed fixture; app is the program directory below it, and table paths are
    // appended to app. init() sets both anew for each test.
    QString apps;
    QString app;
};

namespace {
// The rows follow two header lines, machine names first and then readable titles. A row's cells
// must keep this order of 14 columns, since the test rows below are written by position.
const QString TableHeader = QStringLiteral(
    "name;label;startByte;byteSize;startBit;bitSize;dataType;minValue;maxValue;minWarningValue;"
    "maxWarningValue;minAlarmValue;maxAlarmValue;unitLabel\n"
    "Name;Label;Start byte;Byte size;Start bit;Bit size;Data type;Minimum;Maximum;Minimum "
    "warning;Maximum warning;Minimum alarm;Maximum alarm;Unit\n");

// In loading order. The "/../" parts stay unresolved because the store logs the paths in just this
// form and the log is compared literally.
const QStringList TablePaths = {
    QStringLiteral("/../.config/remoteInternalInputTags.csv"),
    QStringLiteral("/../.config/remoteInternalOutputTags.csv"),
    QStringLiteral("/../.config/baseToRemoteStatusTags.csv"),
    QStringLiteral("/../.config/remoteInternalTags.csv"),
    QStringLiteral("/../.config/remoteInternalConfigTags.csv"),
    QStringLiteral("/config/ECOutputTags.csv"),
    QStringLiteral("/config/EGOutputTags.csv"),
};
// Runs parallel to TablePaths: the entry at an index is the link given to tags from the path at
// the same index. Change both lists together.
const QVector<Tag::HostLinkType> TableLinks
    = { Tag::RIIT, Tag::RIOT, Tag::BTRS, Tag::NOLK, Tag::RICT, Tag::ECOT, Tag::EGOT };

// Collects the tags in store order. The pointers still belong to the store, so the list must not
// outlive it.
QVector<Tag*> tagsOf(const TagDatabase& store)
{
    QVector<Tag*> tags;
    for (int i = 0; i < store.size(); ++i)
        tags.append(store.at(i));
    return tags;
}
} // namespace

// Qt Test runs this before every test function and every data row, so a test may overwrite or
// delete tables without affecting the next one.
void TestTagDatabase::init()
{
    // Clears what an earlier test left behind before the fixture is installed again.
    QDir(TestEnv::deviceRoot() + QStringLiteral("/home")).removeRecursively();
    apps = TestEnv::installFixture();
    QVERIFY(!apps.isEmpty());
    app = apps + QStringLiteral("/controlapp");
    HostSeam::setProgramDirectory(app);
}

void TestTagDatabase::cleanup()
{
    // The program directory is process-wide state, so it is reset rather than left pointing at
    // this test's installation.
    HostSeam::setProgramDirectory(QString());
}

void TestTagDatabase::writeTable(const QString& path, const QStringList& rows)
{
    QVERIFY(TestEnv::writeFile(
        path, (TableHeader + rows.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()));
}

void TestTagDatabase::fixtureLoadsSevenTablesInOrder()
{
    // The capture has to exist before prePopulate(), or the loading messages would be missed.
    LogCapture log;
    TagDatabase store;
    QSignalSpy updated(&store, &Database::databaseUpdated);
    store.prePopulate();

    QStringList loading;
    for (const QString& path : TablePaths)
        loading << QStringLiteral("loading \"%1\"").arg(app + path);
    QCOMPARE(log.messages(QtDebugMsg), loading);
    QVERIFY2(log.messages(QtWarningMsg).isEmpty(),
             qPrintable(log.messages(QtWarningMsg).join(QLatin1Char('\n'))));

    // Store order is table order, then row order; each tag has its table's link.
    const QVector<Tag*> tags = tagsOf(store);
    // Loading announces each stored tag once, so the signal count equals the store's size.
    QCOMPARE(updated.count(), tags.size());
    int table = 0;
    for (Tag* tag : tags) {
        // The table index only moves forward. If it has reached 2 (BTRS) and a RIIT tag follows,
        // no later entry matches, the index runs to 7 and the check below fails. A table without
        // tags is simply passed over.
        while (table < TableLinks.size() && tag->getHostLink() != TableLinks.at(table))
            ++table;
        QVERIFY2(table < TableLinks.size(), qPrintable(tag->getTag()));
        QCOMPARE(tag->parent(), &store);
    }
    QCOMPARE(tags.first()->getTag(), QStringLiteral("state"));
    QCOMPARE(store.get(QStringLiteral("joystick_04"))->getStartByte(), quint16(7));
    QCOMPARE(store.get(QStringLiteral("eg_machine_name"))->getHostLink(), Tag::EGOT);
}

// The names other parts of the system look tags up by.
void TestTagDatabase::fixtureDefinesTheSharedVocabulary()
{
    TagDatabase store;
    store.prePopulate();
    const QStringList riit = { QStringLiteral("state"),          QStringLiteral("joystick_01"),
                               QStringLiteral("joystick_02"),    QStringLiteral("joystick_03"),
                               QStringLiteral("joystick_04"),    QStringLiteral("switch_01"),
                               QStringLiteral("switch_08"),      QStringLiteral("encoder_value"),
                               QStringLiteral("encoder_switch"), QStringLiteral("ru_identity"),
                               QStringLiteral("c_link_status"),  QStringLiteral("c_link_rssi"),
                               QStringLiteral("cable") };
    for (const QString& name : riit) {
        // An unknown name gives a null pointer, so this check must come before the tag is used.
        QVERIFY2(store.get(name), qPrintable(name));
        QCOMPARE(store.get(name)->getHostLink(), Tag::RIIT);
    }
    // ru_identity is in both lists: its link is RIIT, yet it also counts towards the outgoing
    // bytes. For that reason the loop below checks presence and size but not the link.
    const QStringList outgoing
        = { QStringLiteral("ru_identity"),     QStringLiteral("rc_state"),
            QStringLiteral("g_link_status"),   QStringLiteral("g_link_rssi"),
            QStringLiteral("g_link_cable"),    QStringLiteral("ru_battery"),
            QStringLiteral("ru_charge_state"), QStringLiteral("led_control_1_to_8") };
    int payload = 0;
    for (const QString& name : outgoing) {
        Tag* tag = store.get(name);
        QVERIFY2(tag, qPrintable(name));
        payload += tag->getByteSize();
    }
    QCOMPARE(payload, 16); // ru_identity 2, six single bytes, eight LED bytes
    QCOMPARE(store.get(QStringLiteral("led_control_1_to_8"))->getValue(),
             QVariant(QByteArray(8, 0)));
    for (const QString& name : { QStringLiteral("bu_identity"), QStringLiteral("eclink_status"),
                                 QStringLiteral("eglink_stat_out") })
        QCOMPARE(store.get(name)->getHostLink(), Tag::BTRS);
    for (const QString& name :
         { QStringLiteral("wlan0ip"), QStringLiteral("eth0ip"), QStringLiteral("touch_mode"),
           QStringLiteral("touch_state"), QStringLiteral("light_sensor_value") })
        QCOMPARE(store.get(name)->getHostLink(), Tag::NOLK);
    for (const QString& name :
         { QStringLiteral("rc_sw_rev"), QStringLiteral("hw_id"), QStringLiteral("clink_radio_type"),
           QStringLiteral("joystick_04_id"), QStringLiteral("switch_08_id"),
           QStringLiteral("encoder_id") })
        QCOMPARE(store.get(name)->getHostLink(), Tag::RICT);
    QCOMPARE(store.get(QStringLiteral("hydraulic_pressure"))->getHostLink(), Tag::ECOT);
    // 300 does not fit in eight bits, so this also shows that start bytes beyond 255 survive
    // loading.
    QCOMPARE(store.get(QStringLiteral("ec_operating_hours"))->getStartByte(), quint16(300));
    // The degree sign is two UTF-8 bytes. The literal is split because C is a hex digit and would
    // otherwise be read as part of the \xb0 escape.
    QCOMPARE(store.get(QStringLiteral("oil_temperature"))->getUnitLabel(),
             QString::fromUtf8("\xc2\xb0"
                               "C"));
}

void TestTagDatabase::missingTableIsReportedAndTheOthersLoad()
{
    const QString missing = app + QStringLiteral("/../.config/remoteInternalTags.csv");
    QVERIFY(QFile::remove(missing));
    LogCapture log;
    TagDatabase store;
    store.prePopulate();
    // Still seven: the loading message is logged for the absent table too, before the warning
    // about it.
    QCOMPARE(log.count(QStringLiteral("loading")), 7);
    QCOMPARE(log.messages(QtWarningMsg),
             QStringList {
                 QStringLiteral("Could not find the configuration file:  \"%1\"").arg(missing) });
    QVERIFY(!store.get(QStringLiteral("wlan0ip")));
    QVERIFY(store.get(QStringLiteral("state")));
    // encoder_id comes from the table straight after the missing one, so loading carries on past
    // the gap.
    QVERIFY(store.get(QStringLiteral("encoder_id")));
    QVERIFY(store.get(QStringLiteral("boom_angle")));
}

void TestTagDatabase::noTablesGiveAnEmptyStore()
{
    // Replaces the directory set by init() with one that has no tables around it, so all seven
    // lookups fail.
    HostSeam::setProgramDirectory(TestEnv::deviceRoot() + QStringLiteral("/elsewhere/program"));
    LogCapture log;
    TagDatabase store;
    store.prePopulate();
    QCOMPARE(store.size(), 0);
    QCOMPARE(log.count(QStringLiteral("Could not find the configuration file: ")), 7);
}

void TestTagDatabase::columns_data()
{
    QTest::addColumn<QString>("row"); // without the name
    QTest::addColumn<int>("startByte");
    QTest::addColumn<int>("byteSize");
    QTest::addColumn<int>("startBit");
    QTest::addColumn<int>("bitSize");
    QTest::addColumn<int>("type");
    QTest::addColumn<float>("minValue");
    QTest::addColumn<float>("maxAlarmValue");
    QTest::addColumn<QString>("unitLabel");
    // Value before any image or setter has touched the tag; columns() compares its type as well.
    QTest::addColumn<QVariant>("initial");

    // The checked cells hold different values, so a column read one place off shows up. In order:
    // start byte 3, size 2, start bit 4, bit size 8, minimum -1.5, maximum 7, three zero limits,
    // maximum alarm 99.25, unit bar.
    QTest::newRow("every column") << "Label;3;2;4;8;UINT;-1.5;7;0;0;0;99.25;bar" << 3 << 2 << 4 << 8
                                  << int(TDBT_UINT) << -1.5f << 99.25f << "bar" << QVariant(0);
    // 65537 is 65536 + 1, which leaves 1 in 16 bits.
    QTest::newRow("start byte keeps its low 16 bits")
        << "L;65537;1;0;0;UINT;0;0;0;0;0;0;" << 1 << 1 << 0 << 0 << int(TDBT_UINT) << 0.0f << 0.0f
        << "" << QVariant(0);
    // Covers a word (x), a negative size (-1), a fraction for a whole number (1.5), an empty cell,
    // and a decimal comma (1,5). None of them rejects the row; the tag is stored with zeros.
    QTest::newRow("numbers that are not numbers read 0")
        << "L;x;-1;1.5;;INT;1,5;abc;0;0;0;;" << 0 << 0 << 0 << 0 << int(TDBT_INT) << 0.0f << 0.0f
        << "" << QVariant(0);
    // Type words are case-sensitive. An unknown one still yields a tag, with TDBT_NOT_SET as its
    // type.
    QTest::newRow("lower-case type word is no type")
        << "L;0;1;0;0;uint;0;0;0;0;0;0;" << 0 << 1 << 0 << 0 << int(TDBT_NOT_SET) << 0.0f << 0.0f
        << "" << QVariant(0);
    // The row ends after the start byte. The tag is kept, with zeros, no type and an empty unit.
    QTest::newRow("missing cells read empty")
        << "L;2" << 2 << 0 << 0 << 0 << int(TDBT_NOT_SET) << 0.0f << 0.0f << "" << QVariant(0);
    QTest::newRow("raw starts with byteSize zero bytes")
        << "L;0;8;0;0;RAW;0;0;0;0;0;0;" << 0 << 8 << 0 << 0 << int(TDBT_RAW) << 0.0f << 0.0f << ""
        << QVariant(QByteArray(8, 0));
    // A null number or boolean equals the integer 0, which stays in place.
    QTest::newRow("real keeps the integer 0")
        << "L;0;4;0;0;BE_REAL;0;0;0;0;0;0;" << 0 << 4 << 0 << 0 << int(TDBT_BE_REAL) << 0.0f << 0.0f
        << "" << QVariant(0);
    QTest::newRow("string starts as a null string")
        << "L;0;4;0;0;STRING;0;0;0;0;0;0;" << 0 << 4 << 0 << 0 << int(TDBT_STRING) << 0.0f << 0.0f
        << "" << QVariant(QString());
    QTest::newRow("boolean keeps the integer 0")
        << "L;0;1;0;0;BE_BOOLEAN;0;0;0;0;0;0;" << 0 << 1 << 0 << 0 << int(TDBT_BE_BOOLEAN) << 0.0f
        << 0.0f << "" << QVariant(0);
}

void TestTagDatabase::columns()
{
    QFETCH(QString, row);
    QFETCH(int, startByte);
    QFETCH(int, byteSize);
    QFETCH(int, startBit);
    QFETCH(int, bitSize);
    QFETCH(int, type);
    QFETCH(float, minValue);
    QFETCH(float, maxAlarmValue);
    QFETCH(QString, unitLabel);
    QFETCH(QVariant, initial);

    // This table is loaded last, so the name probe must not occur in the six fixture tables before
    // it; the earlier tag would win.
    writeTable(app + QStringLiteral("/config/EGOutputTags.csv"),
               { QStringLiteral("probe;") + row });
    TagDatabase store;
    store.prePopulate();
    Tag* tag = store.get(QStringLiteral("probe"));
    QVERIFY(tag);
    // QCOMPARE needs the same type on both sides, hence the casts to the int used in the data
    // columns.
    QCOMPARE(int(tag->getStartByte()), startByte);
    QCOMPARE(int(tag->getByteSize()), byteSize);
    QCOMPARE(int(tag->getStartBit()), startBit);
    QCOMPARE(int(tag->getBitSize()), bitSize);
    QCOMPARE(int(tag->getDataType()), type);
    QCOMPARE(tag->getMinimumValue(), minValue);
    QCOMPARE(tag->getMaximumAlarmValue(), maxAlarmValue);
    QCOMPARE(tag->getUnitLabel(), unitLabel);
    QCOMPARE(tag->getPriority(), qint16(0));
    QCOMPARE(tag->getValue(), initial);
    // QVariant equality can convert between types, so an equal value alone would not prove that
    // the stored type is right.
    QCOMPARE(tag->getValue().userType(), initial.userType());
    // Raw tags have their bytes filled in from the start, byteSize zeros, before any image
    // arrives.
    if (type == TDBT_RAW)
        QCOMPARE(tag->getRawData(), QByteArray(byteSize, 0));
}

void TestTagDatabase::duplicateNames()
{
    // "state" is an input tag; the application's table names it again, and
    // names "twice" on two lines.
    writeTable(app + QStringLiteral("/config/EGOutputTags.csv"),
               { QStringLiteral("state;Again;9;9;0;0;UINT;0;0;0;0;0;0;"),
                 QStringLiteral("twice;First;1;1;0;0;UINT;0;0;0;0;0;0;"),
                 QStringLiteral("twice;Second;2;2;0;0;UINT;0;0;0;0;0;0;") });
    LogCapture log;
    TagDatabase store;
    store.prePopulate();
    // Across tables the first definition stays: byte 0 from the input table, not byte 9 from the
    // later one.
    Tag* state = store.get(QStringLiteral("state"));
    QCOMPARE(state->getHostLink(), Tag::RIIT);
    QCOMPARE(state->getStartByte(), quint16(0));
    // Within one table the last line decides: label Second and byte 2 remain, although the warning
    // is the same as for a repeat across tables.
    Tag* twice = store.get(QStringLiteral("twice"));
    QCOMPARE(twice->getLabel(), QStringLiteral("Second"));
    QCOMPARE(twice->getStartByte(), quint16(2));
    QCOMPARE(log.messages(QtWarningMsg),
             (QStringList { QStringLiteral("Database tag \"state\" exists, not appended"),
                            QStringLiteral("Database tag \"twice\" exists, not appended") }));
    // A lookup by name returns one tag even if two were stored, so the whole store is counted.
    int named = 0;
    for (Tag* tag : tagsOf(store))
        named += tag->getTag() == QLatin1String("twice") ? 1 : 0;
    QCOMPARE(named, 1);
}

void TestTagDatabase::processImageCutsInputTagsOnly()
{
    TagDatabase store;
    store.prePopulate();
    Tag* state = store.get(QStringLiteral("state"));
    Tag* joystick2 = store.get(QStringLiteral("joystick_02"));
    Tag* switch3 = store.get(QStringLiteral("switch_03"));
    Tag* switch4 = store.get(QStringLiteral("switch_04"));
    Tag* identity = store.get(QStringLiteral("ru_identity"));
    Tag* rcState = store.get(QStringLiteral("rc_state")); // output tag at byte 2
    QSignalSpy stateSpy(state, &Tag::valueUpdated);
    QSignalSpy joystickSpy(joystick2, &Tag::valueUpdated);
    QSignalSpy switch4Spy(switch4, &Tag::valueUpdated);
    QSignalSpy rcStateSpy(rcState, &Tag::valueUpdated);

    QByteArray image(18, 0);
    image[0] = 3; // state
    // Low byte first: 0x9c then 0xff is 0xff9c, 65436 unsigned, and 65436 - 65536 = -100 as a
    // signed 16-bit number.
    image[3] = char(0x9c); // joystick_02 = -100
    image[4] = char(0xff);
    // Switches occupy single bits of byte 9, switch_01 at bit 0, so 0x04 is bit 2 and turns on
    // switch_03 alone.
    image[9] = 0x04; // switch_03 on
    image[13] = 0x34; // ru_identity 0x1234
    image[14] = 0x12;
    store.processProsessData(image);

    QCOMPARE(state->getValue(), QVariant(3u));
    QCOMPARE(joystick2->getValue(), QVariant(-100));
    QCOMPARE(switch3->getValue(), QVariant(true));
    QCOMPARE(switch4->getValue(), QVariant(false));
    QCOMPARE(identity->getValue(), QVariant(0x1234u));
    // The raw data keeps the byte order of the image, while the value is the decoded number.
    QCOMPARE(identity->getRawData(), QByteArray("\x34\x12", 2));
    QCOMPARE(stateSpy.count(), 1);
    QCOMPARE(joystickSpy.count(), 1);
    QCOMPARE(switch4Spy.count(), 0); // false equals the initial integer 0
    QCOMPARE(rcStateSpy.count(), 0);
    // Byte 2 of the image is zero and would equal the initial value, so a silent signal proves
    // little. The empty raw data shows that nothing was cut for the output tag.
    QVERIFY(rcState->getRawData().isEmpty());
}

void TestTagDatabase::shortImageIsPaddedWithZeros()
{
    // Against the 4-byte image below, tail (bytes 3 and 4) has one real byte and one padded,
    // beyond (bytes 9 and 10) lies wholly outside, and empty has no bytes at all.
    writeTable(app + QStringLiteral("/../.config/remoteInternalInputTags.csv"),
               { QStringLiteral("tail;;3;2;0;0;RAW;0;0;0;0;0;0;"),
                 QStringLiteral("beyond;;9;2;0;0;RAW;0;0;0;0;0;0;"),
                 QStringLiteral("empty;;0;0;0;0;RAW;0;0;0;0;0;0;") });
    TagDatabase store;
    store.prePopulate();
    Tag* empty = store.get(QStringLiteral("empty"));
    QSignalSpy emptySpy(empty, &Tag::valueUpdated);
    store.processProsessData(QByteArray("\x01\x02\x03\x04", 4));
    // The explicit length keeps the trailing zero byte, which a plain C string would lose.
    QCOMPARE(store.get(QStringLiteral("tail"))->getRawData(), QByteArray("\x04\x00", 2));
    QCOMPARE(store.get(QStringLiteral("beyond"))->getRawData(), QByteArray(2, 0));
    QCOMPARE(empty->getValue(), QVariant(0)); // a zero-byte field never changes
    QCOMPARE(emptySpy.count(), 0);
    // An empty image counts as all zeros: tail goes from 04 00 to 00 00 instead of keeping its old
    // bytes.
    store.processProsessData(QByteArray());
    QCOMPARE(store.get(QStringLiteral("tail"))->getRawData(), QByteArray(2, 0));
}

void TestTagDatabase::unchangedImageSignalsNothing()
{
    TagDatabase store;
    store.prePopulate();
    int signalCount = 0;
    // Listens to all tags, not just inputs, so a stray signal from any other tag would spoil the
    // counts too.
    for (Tag* tag : tagsOf(store))
        connect(tag, &Tag::valueUpdated, this, [&] { ++signalCount; });

    // All zeros equal every input tag's initial value.
    store.processProsessData(QByteArray(18, 0));
    QCOMPARE(signalCount, 0);

    QByteArray image(18, 0);
    image[1] = 10; // joystick_01
    image[9] = char(0x81); // switch_01 and switch_08
    store.processProsessData(image);
    // One signal for joystick_01 and one each for bits 0 and 7 of 0x81. The six switches between
    // them share the byte but stay false.
    QCOMPARE(signalCount, 3);
    store.processProsessData(image);
    QCOMPARE(signalCount, 3);
    image[9] = char(0x83); // switch_02 changes; the others' bytes are the same
    // From 0x81 to 0x83 only bit 1 flips. Change is judged by each tag's own value, so switch_01
    // and switch_08 stay quiet although their byte differs.
    store.processProsessData(image);
    QCOMPARE(signalCount, 4);
}

void TestTagDatabase::setValueSlot()
{
    LogCapture log;
    TagDatabase store;
    store.prePopulate();
    Tag* battery = store.get(QStringLiteral("ru_battery"));
    QSignalSpy updated(battery, &Tag::valueUpdated);
    store.setValueSlot(QStringLiteral("ru_battery"), 300);
    // ru_battery is one byte wide, yet 300 is kept whole: the slot does not trim to the field's
    // size. The stored type is int although the slot takes a quint16.
    QCOMPARE(battery->getValue(), QVariant(300));
    QCOMPARE(battery->getValue().userType(), int(QMetaType::Int));
    // Writing an equal value again is no change, so the count stays at 1.
    store.setValueSlot(QStringLiteral("ru_battery"), 300);
    QCOMPARE(updated.count(), 1);

    // Drops the loading messages so that the next comparison sees the undefined-tag message alone.
    log.clear();
    const int before = store.size();
    store.setValueSlot(QStringLiteral("no_such_tag"), 1);
    QCOMPARE(log.messages(),
             QStringList { QStringLiteral("Tagdatabase - undefined tag \"no_such_tag\"") });
    // An unknown name is reported but never creates a tag.
    QCOMPARE(store.size(), before);
}

void TestTagDatabase::positionLookup_data()
{
    // The size is known only once a store is loaded, so rows give a distance from it. When
    // negative is set, the offset is ignored and the index is -1.
    QTest::addColumn<int>("offset"); // from size()
    QTest::addColumn<bool>("negative");
    QTest::newRow("minus one") << 0 << true;
    QTest::newRow("at size") << 0 << false;
    QTest::newRow("past size") << 5 << false;
}

void TestTagDatabase::positionLookup()
{
    QFETCH(int, offset);
    QFETCH(bool, negative);
    TagDatabase store;
    store.prePopulate();
    const int size = store.size();
    const int index = negative ? -1 : size + offset;
    // Created after loading, so the warning from the lookup is the only one it can hold.
    LogCapture log;
    QVERIFY(!store.at(index));
    QCOMPARE(
        log.messages(QtWarningMsg),
        QStringList { QStringLiteral("TagDatabase: index is out of range, index = %1 size = %2")
                          .arg(index)
                          .arg(size) });
    QCOMPARE(store.at(0)->getTag(), QStringLiteral("state"));
    // Still one warning: the valid lookup just above added none.
    QCOMPARE(log.messages(QtWarningMsg).size(), 1);
}

// Neither letter case nor a trailing space is forgiven. A failed get() returns null without
// logging, unlike at() with a bad index or setValueSlot() with an unknown name.
void TestTagDatabase::nameLookupIsExact()
{
    LogCapture log;
    TagDatabase store;
    store.prePopulate();
    log.clear();
    QVERIFY(store.get(QStringLiteral("state")));
    QVERIFY(!store.get(QStringLiteral("State")));
    QVERIFY(!store.get(QStringLiteral("state ")));
    QVERIFY(log.messages().isEmpty());
}

void TestTagDatabase::qmlSurface()
{
    const QMetaObject& meta = TagDatabase::staticMetaObject;
    // Methods are found by their exact normalized signature. A changed parameter type gives index
    // -1 and an invalid method without parameter names, so the comparison fails.
    const QMetaMethod process = meta.method(meta.indexOfSlot("processProsessData(QByteArray)"));
    QCOMPARE(process.parameterNames(), QList<QByteArray> { "data" });
    const QMetaMethod setter = meta.method(meta.indexOfSlot("setValueSlot(QString,quint16)"));
    QCOMPARE(setter.parameterNames(), (QList<QByteArray> { "tagName", "value" }));
    const QMetaMethod get = meta.method(meta.indexOfMethod("get(QString)"));
    QCOMPARE(get.typeName(), "Tag*");
    QCOMPARE(get.parameterNames(), QList<QByteArray> { "tag" });
    QCOMPARE(meta.method(meta.indexOfMethod("at(int)")).typeName(), "Tag*");
    QVERIFY(meta.indexOfMethod("size()") >= 0);

    // Invoked by name, as QML and queued connections do.
    TagDatabase store;
    store.prePopulate();
    Tag* found = nullptr;
    // The store lives in the calling thread, so the call runs directly and the result is ready on
    // return. The type in Q_RETURN_ARG must match the declared return type by name, or the call is
    // refused.
    QVERIFY(QMetaObject::invokeMethod(&store, "get", Q_RETURN_ARG(Tag*, found),
                                      Q_ARG(QString, QStringLiteral("touch_mode"))));
    QCOMPARE(found, store.get(QStringLiteral("touch_mode")));
}

// The class with Q_OBJECT is defined in this source file, so its moc output is included at the
// end, where the full definition is already visible.
ORVANE_TEST_MAIN(TestTagDatabase)
#include "tst_tagdatabase.moc"
