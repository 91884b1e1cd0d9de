/*
 * Feeds raw byte fields and ready-made values into a Tag and checks the resulting value, its
 * variant type, the stored bytes, the change signal and the warnings. The two overloads of
 * setValue work on shared state: the QByteArray one stores the bytes and decodes them if they
 * differ from the last ones, the QVariant one sets the value directly and leaves the bytes alone.
 * Both signal a change only if the new value differs from the old by comparison, numbers being
 * compared across types. The data type and the bit field must be set before the bytes arrive,
 * since decoding happens inside that call. The last test covers what the meta-object offers to
 * QML.
 */
#include "logcapture.h"
#include "tag.h"
#include "testmain.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QtTest>

// A tag decodes raw bytes by data type, byte order and bit field, and
// announces only real changes of its value.
class TestTag : public QObject
{
    Q_OBJECT
private slots:
    void newTagHoldsIntegerZero();
    void decode_data();
    void decode();
    void sameBytesDecodeAndSignalOnce();
    void bytesOutsideTheBitFieldChangeNothingVisible();
    void failedDecodeStillStoresTheBytes();
    void typeErrorWarningNamesTagBytesValueAndType();
    void setValueComparesNumbersAcrossTypes_data();
    void setValueComparesNumbersAcrossTypes();
    void setValueLeavesRawBytes();
    void statesMatchValuesAcrossTypes();
    void qmlSurface();
};

void TestTag::newTagHoldsIntegerZero()
{
    Tag tag(QStringLiteral("fresh"));
    QCOMPARE(tag.getTag(), QStringLiteral("fresh"));
    // The start value is a valid integer 0 and not an empty variant. A first decoded 0 or false
    // therefore equals it and is not signalled.
    QCOMPARE(tag.getValue().userType(), int(QMetaType::Int));
    QCOMPARE(tag.getValue().toInt(), 0);
    QVERIFY(tag.getRawData().isEmpty());
    QCOMPARE(tag.getDataType(), TDBT_NOT_SET);
    QCOMPARE(tag.getHostLink(), Tag::NOLK);
    QCOMPARE(tag.getStartByte(), quint16(0));
    QCOMPARE(tag.getByteSize(), quint16(0));
    QCOMPARE(tag.getPriority(), qint16(0));
    QCOMPARE(tag.getMaximumAlarmValue(), 0.0f);
    QVERIFY(!tag.getRelatedTags());
    QVERIFY(tag.getState().isEmpty());
}

void TestTag::decode_data()
{
    // `before` is the value held when the bytes arrive. The expected variant type has a column of
    // its own because variants holding equal numbers of different types compare as equal.
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("startBit");
    QTest::addColumn<int>("bitSize");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<int>("expectedType");
    QTest::addColumn<QString>("warning"); // empty: none
    QTest::addColumn<int>("signalCount");

    // A start value that no decoded row arrives at, so a successful decode shows up as a change,
    // and a refused one shows up as the 9 still being there.
    const QVariant nine(9);
    const QString none;
    // Only the beginning of this message is compared, unlike the "Unsupported" texts, which must
    // match in full.
    const QString bitWarning = QStringLiteral("Tag::setValue: bit field outside");
    const auto uintOf = [](quint32 v) { return QVariant(v); };

    QTest::newRow("uint 1 byte") << int(TDBT_UINT) << QByteArray("\x7f", 1) << 0 << 0 << nine
                                 << uintOf(0x7f) << int(QMetaType::UInt) << none << 1;
    // The first byte is the lowest: 0x34 + 0x12 * 256 = 0x1234.
    QTest::newRow("uint 2 bytes little-endian")
        << int(TDBT_UINT) << QByteArray("\x34\x12", 2) << 0 << 0 << nine << uintOf(0x1234)
        << int(QMetaType::UInt) << none << 1;
    QTest::newRow("uint 4 bytes little-endian")
        << int(TDBT_UINT) << QByteArray("\x78\x56\x34\x12", 4) << 0 << 0 << nine
        << uintOf(0x12345678) << int(QMetaType::UInt) << none << 1;
    // The same two bytes as in the little-endian row, now with the first one highest, give 0x3412.
    QTest::newRow("be uint 2 bytes") << int(TDBT_BE_UINT) << QByteArray("\x34\x12", 2) << 0 << 0
                                     << nine << uintOf(0x3412) << int(QMetaType::UInt) << none << 1;
    QTest::newRow("be uint 4 bytes")
        << int(TDBT_BE_UINT) << QByteArray("\x12\x34\x56\x78", 4) << 0 << 0 << nine
        << uintOf(0x12345678) << int(QMetaType::UInt) << none << 1;
    QTest::newRow("be uint 1 byte") << int(TDBT_BE_UINT) << QByteArray("\xff", 1) << 0 << 0 << nine
                                    << uintOf(255) << int(QMetaType::UInt) << none << 1;
    // The field is cut out of the assembled number: 0x1234 shifted right by 4 is 0x123, and its
    // lowest four bits are 3.
    QTest::newRow("uint bit field 4 bits from bit 4")
        << int(TDBT_UINT) << QByteArray("\x34\x12", 2) << 4 << 4 << nine << uintOf(3)
        << int(QMetaType::UInt) << none << 1;
    // The byte order is applied before the bit field. The number is 0x1234, shifted right by 8 it
    // is 0x12, and four bits of that are 2. Taken from the little-endian number 0x3412 the result
    // would be 4.
    QTest::newRow("be uint bit field of the big-endian number")
        << int(TDBT_BE_UINT) << QByteArray("\x12\x34", 2) << 8 << 4 << nine << uintOf(2)
        << int(QMetaType::UInt) << none << 1;
    // Shifting a 32-bit number by 32 or more is undefined in C++, so this start needs a case of
    // its own. Unsigned types answer with 0 and no warning, where signed ones refuse the field.
    QTest::newRow("uint bit field starting past bit 31 gives 0")
        << int(TDBT_UINT) << QByteArray("\xff\xff\xff\xff", 4) << 40 << 4 << nine << uintOf(0)
        << int(QMetaType::UInt) << none << 1;
    // An unsupported size sets the unsigned types to 0, which is a change from 9 and is signalled.
    // The signed and real types keep their old value in the same situation.
    QTest::newRow("uint 3 bytes resets to unsigned 0")
        << int(TDBT_UINT) << QByteArray("\x01\x02\x03", 3) << 0 << 0 << nine << uintOf(0)
        << int(QMetaType::UInt) << QStringLiteral("Unsupported tag size for data type UINT") << 1;
    QTest::newRow("be uint 8 bytes resets to unsigned 0")
        << int(TDBT_BE_UINT) << QByteArray(8, '\x01') << 0 << 0 << nine << uintOf(0)
        << int(QMetaType::UInt) << QStringLiteral("Unsupported tag size for data type BE_UINT")
        << 1;
    // No signal is sent because 0 equals 0, yet the stored variant changes its type from int to
    // unsigned. Setting an equal value through the QVariant overload keeps the old type instead.
    QTest::newRow("first unsigned 0 equals the integer 0: no signal")
        << int(TDBT_UINT) << QByteArray("\x00", 1) << 0 << 0 << QVariant(0) << uintOf(0)
        << int(QMetaType::UInt) << none << 0;

    QTest::newRow("int 1 byte 0xFF is -1")
        << int(TDBT_INT) << QByteArray("\xff", 1) << 0 << 0 << nine << QVariant(-1)
        << int(QMetaType::Int) << none << 1;
    QTest::newRow("int 2 bytes") << int(TDBT_INT) << QByteArray("\xfe\xff", 2) << 0 << 0 << nine
                                 << QVariant(-2) << int(QMetaType::Int) << none << 1;
    // The last byte carries the sign bit, so the number is 0x80000000, the smallest 32-bit
    // integer.
    QTest::newRow("int 4 bytes") << int(TDBT_INT) << QByteArray("\x00\x00\x00\x80", 4) << 0 << 0
                                 << nine << QVariant(INT_MIN) << int(QMetaType::Int) << none << 1;
    QTest::newRow("be int 2 bytes") << int(TDBT_BE_INT) << QByteArray("\xff\xfe", 2) << 0 << 0
                                    << nine << QVariant(-2) << int(QMetaType::Int) << none << 1;
    QTest::newRow("be int 4 bytes")
        << int(TDBT_BE_INT) << QByteArray("\x00\x00\x01\x00", 4) << 0 << 0 << nine << QVariant(256)
        << int(QMetaType::Int) << none << 1;
    // The topmost bit of the field is its sign: the upper half of 0xA5 is 0xA or 10, and 10 - 16 =
    // -6.
    QTest::newRow("int bit field 0xA5 bits 4-7 is -6")
        << int(TDBT_INT) << QByteArray("\xa5", 1) << 4 << 4 << nine << QVariant(-6)
        << int(QMetaType::Int) << none << 1;
    // The lower half is 0x5, whose top bit is clear, so the value stays positive.
    QTest::newRow("int bit field 0xA5 bits 0-3 is 5")
        << int(TDBT_INT) << QByteArray("\xa5", 1) << 0 << 4 << nine << QVariant(5)
        << int(QMetaType::Int) << none << 1;
    // With a bit field a signed number may have three bytes, a size that is refused without one.
    // 0x800001 is 8388609, and less 2^24 that gives -8388607.
    QTest::newRow("int 3 bytes as a 24-bit field")
        << int(TDBT_INT) << QByteArray("\x01\x00\x80", 3) << 0 << 24 << nine << QVariant(-8388607)
        << int(QMetaType::Int) << none << 1;
    // The bytes form 0xFF7F, which is 65407, and less 65536 that gives -129. Read as little-endian
    // they would give 32767.
    QTest::newRow("be int bit field") << int(TDBT_BE_INT) << QByteArray("\xff\x7f", 2) << 0 << 16
                                      << nine << QVariant(-129) << int(QMetaType::Int) << none << 1;
    QTest::newRow("int 3 bytes without bit field: unchanged")
        << int(TDBT_INT) << QByteArray("\x01\x02\x03", 3) << 0 << 0 << nine << nine
        << int(QMetaType::Int) << QStringLiteral("Unsupported tag size for data type INT") << 0;
    QTest::newRow("be int 8 bytes: unchanged")
        << int(TDBT_BE_INT) << QByteArray(8, '\x01') << 0 << 0 << nine << nine
        << int(QMetaType::Int) << QStringLiteral("Unsupported tag size for data type BE_INT") << 0;
    // The requested 8 bits would fit, but a signed field is limited to four bytes as a whole, so
    // the size is refused before the bits matter.
    QTest::newRow("int bit field of 5 bytes: unchanged")
        << int(TDBT_INT) << QByteArray(5, '\x01') << 0 << 8 << nine << nine << int(QMetaType::Int)
        << QStringLiteral("Unsupported tag size for data type INT") << 0;
    // One byte has the bits 0 to 7, so a field that starts at bit 8 lies completely outside.
    QTest::newRow("int bit field starting past the field: refused")
        << int(TDBT_INT) << QByteArray("\xff", 1) << 8 << 1 << nine << nine << int(QMetaType::Int)
        << bitWarning << 0;
    // The start is valid, but 4 + 5 = 9 bits are more than the 8 available. The field is refused
    // as a whole and not cut short.
    QTest::newRow("int bit field ending past the field: refused")
        << int(TDBT_INT) << QByteArray("\xff", 1) << 4 << 5 << nine << nine << int(QMetaType::Int)
        << bitWarning << 0;
    // The largest values the 16-bit setters accept. Start and size add up to 131070, far beyond
    // the 16 bits present.
    QTest::newRow("int bit field huge start: refused")
        << int(TDBT_INT) << QByteArray("\xff\xff", 2) << 65535 << 65535 << nine << nine
        << int(QMetaType::Int) << bitWarning << 0;

    // The bytes form 0x3F800000, which is 1.0 in IEEE 754 single precision. Four bytes give a
    // float and eight a double; the number is not widened.
    QTest::newRow("real 4 bytes is a float")
        << int(TDBT_REAL) << QByteArray("\x00\x00\x80\x3f", 4) << 0 << 0 << nine << QVariant(1.0f)
        << int(QMetaType::Float) << none << 1;
    QTest::newRow("real 8 bytes is a double")
        << int(TDBT_REAL) << QByteArray("\x00\x00\x00\x00\x00\x00\xf0\x3f", 8) << 0 << 0 << nine
        << QVariant(1.0) << int(QMetaType::Double) << none << 1;
    QTest::newRow("be real 4 bytes")
        << int(TDBT_BE_REAL) << QByteArray("\x3f\x80\x00\x00", 4) << 0 << 0 << nine
        << QVariant(1.0f) << int(QMetaType::Float) << none << 1;
    QTest::newRow("be real 8 bytes")
        << int(TDBT_BE_REAL) << QByteArray("\xc0\x00\x00\x00\x00\x00\x00\x00", 8) << 0 << 0 << nine
        << QVariant(-2.0) << int(QMetaType::Double) << none << 1;
    QTest::newRow("real 2 bytes: unchanged")
        << int(TDBT_REAL) << QByteArray("\x00\x00", 2) << 0 << 0 << nine << nine
        << int(QMetaType::Int) << QStringLiteral("Unsupported tag size for data type REAL") << 0;
    QTest::newRow("be real 3 bytes: unchanged")
        << int(TDBT_BE_REAL) << QByteArray("\x00\x00\x00", 3) << 0 << 0 << nine << nine
        << int(QMetaType::Int) << QStringLiteral("Unsupported tag size for data type BE_REAL") << 0;
    // A bit field like this one would yield 0 for an unsigned type. Real numbers are decoded
    // whole, so it causes neither a different value nor a warning.
    QTest::newRow("real ignores the bit field")
        << int(TDBT_REAL) << QByteArray("\x00\x00\x80\x3f", 4) << 40 << 3 << nine << QVariant(1.0f)
        << int(QMetaType::Float) << none << 1;

    // The length is given explicitly, as the constructor would otherwise stop at the first NUL
    // itself. The value ends there, while the raw data must still hold all six bytes.
    QTest::newRow("string up to the first NUL")
        << int(TDBT_STRING) << QByteArray("abc\0\0\0", 6) << 0 << 0 << nine
        << QVariant(QStringLiteral("abc")) << int(QMetaType::QString) << none << 1;
    // Three bytes decode to two characters: C2 B0 is the degree sign and 43 is "C". Decoding as
    // Latin-1 would give three.
    QTest::newRow("string is UTF-8")
        << int(TDBT_STRING) << QByteArray("\xc2\xb0\x43") << 0 << 0 << nine
        << QVariant(QString::fromUtf8("\xc2\xb0\x43")) << int(QMetaType::QString) << none << 1;
    QTest::newRow("raw keeps the bytes")
        << int(TDBT_RAW) << QByteArray("\x00\x01\xff", 3) << 0 << 0 << nine
        << QVariant(QByteArray("\x00\x01\xff", 3)) << int(QMetaType::QByteArray) << none << 1;

    QTest::newRow("boolean bit 3 set")
        << int(TDBT_BOOLEAN) << QByteArray("\x08", 1) << 3 << 0 << nine << QVariant(true)
        << int(QMetaType::Bool) << none << 1;
    // 0xF7 has all bits set except bit 3, so looking at a neighbouring bit would give true.
    QTest::newRow("boolean bit 3 clear")
        << int(TDBT_BOOLEAN) << QByteArray("\xf7", 1) << 3 << 0 << nine << QVariant(false)
        << int(QMetaType::Bool) << none << 1;
    // False equals the integer 0 and is not signalled, but the stored variant becomes a bool.
    QTest::newRow("boolean false equals the integer 0: no signal")
        << int(TDBT_BOOLEAN) << QByteArray("\xf7", 1) << 3 << 0 << QVariant(0) << QVariant(false)
        << int(QMetaType::Bool) << none << 0;
    // The number is 0x8000 and has bit 15 set. The start bit alone selects the bit, so a size of 7
    // that would reach past the end does no harm.
    QTest::newRow("boolean ignores the bit size")
        << int(TDBT_BOOLEAN) << QByteArray("\x00\x80", 2) << 15 << 7 << nine << QVariant(true)
        << int(QMetaType::Bool) << none << 1;
    // A start outside the bytes is refused with a warning and does not read as false, so 9 stays.
    QTest::newRow("boolean bit 8 of 1 byte: refused")
        << int(TDBT_BOOLEAN) << QByteArray("\xff", 1) << 8 << 0 << nine << nine
        << int(QMetaType::Int) << bitWarning << 0;
    QTest::newRow("boolean 3 bytes: unchanged")
        << int(TDBT_BOOLEAN) << QByteArray("\xff\xff\xff", 3) << 0 << 0 << nine << nine
        << int(QMetaType::Int) << QStringLiteral("Unsupported tag size for data type TDBT_BOOLEAN")
        << 0;
    QTest::newRow("be boolean 00 01 bit 0")
        << int(TDBT_BE_BOOLEAN) << QByteArray("\x00\x01", 2) << 0 << 0 << nine << QVariant(true)
        << int(QMetaType::Bool) << none << 1;
    // Bits are numbered in the assembled number: 01 00 is 0x0100, so its set bit is number 8
    // although it sits in the first byte.
    QTest::newRow("be boolean 01 00 bit 8")
        << int(TDBT_BE_BOOLEAN) << QByteArray("\x01\x00", 2) << 8 << 0 << nine << QVariant(true)
        << int(QMetaType::Bool) << none << 1;
    // This text says "Unsupported size" where the others say "Unsupported tag size". It is
    // compared in full, so the difference matters.
    QTest::newRow("be boolean 5 bytes: unchanged")
        << int(TDBT_BE_BOOLEAN) << QByteArray(5, '\x01') << 0 << 0 << nine << nine
        << int(QMetaType::Int) << QStringLiteral("Unsupported size for data type TDBT_BE_BOOLEAN")
        << 0;

    // Without a usable type the bytes are stored but not decoded. The warning is the general type
    // error, which names the tag and is therefore compared by its beginning.
    QTest::newRow("not set: unchanged")
        << int(TDBT_NOT_SET) << QByteArray("\x01", 1) << 0 << 0 << nine << nine
        << int(QMetaType::Int) << QStringLiteral("setTagValue - type error for") << 0;
    QTest::newRow("end marker: unchanged")
        << int(TDBT_ENDOFENUMMARKER) << QByteArray("\x01", 1) << 0 << 0 << nine << nine
        << int(QMetaType::Int) << QStringLiteral("setTagValue - type error for") << 0;
    // Not an enumerator at all. The column is an int so that such a number can be passed.
    QTest::newRow("unknown type number: unchanged")
        << 42 << QByteArray("\x01", 1) << 0 << 0 << nine << nine << int(QMetaType::Int)
        << QStringLiteral("setTagValue - type error for") << 0;
}

void TestTag::decode()
{
    QFETCH(int, type);
    QFETCH(QByteArray, bytes);
    QFETCH(int, startBit);
    QFETCH(int, bitSize);
    QFETCH(QVariant, before);
    QFETCH(QVariant, expected);
    QFETCH(int, expectedType);
    QFETCH(QString, warning);
    QFETCH(int, signalCount);

    Tag tag(QStringLiteral("t"));
    // Type, sizes and start value are set before the log capture and the spy begin, so what is
    // recorded below comes from decoding the bytes.
    tag.setDataType(tagDataType(type));
    tag.setByteSize(quint16(bytes.size()));
    tag.setStartBit(quint16(startBit));
    tag.setBitSize(quint16(bitSize));
    // Picks the QVariant overload, which sets the value without touching the raw bytes.
    tag.setValue(before);

    LogCapture log;
    QSignalSpy updated(&tag, &Tag::valueUpdated);
    // Picks the QByteArray overload, the one that decodes.
    tag.setValue(bytes);

    QCOMPARE(tag.getValue(), expected);
    // Checked separately, since the comparison above would also accept an int 5 where an unsigned
    // 5 is expected.
    QCOMPARE(tag.getValue().userType(), expectedType);
    // Holds in the rows with a refused decode too, because the bytes are stored whether or not
    // they can be decoded.
    QCOMPARE(tag.getRawData(), bytes);
    QCOMPARE(updated.count(), signalCount);
    if (signalCount > 0)
        QCOMPARE(updated.last().at(0).value<QVariant>(), expected);
    const QStringList warnings = log.messages(QtWarningMsg);
    if (warning.isEmpty()) {
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    } else {
        // A refused decode must warn once and not once per step that notices it.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith(warning), qPrintable(warnings.first()));
        // Messages beginning with "Tag::" or "set" carry details of the tag after the given text,
        // so the prefix check has to do for them.
        if (!warning.startsWith(QLatin1String("Tag::"))
            && !warning.startsWith(QLatin1String("set")))
            QCOMPARE(warnings.first(), warning); // the exact text
    }
}

void TestTag::sameBytesDecodeAndSignalOnce()
{
    Tag tag(QStringLiteral("t"));
    tag.setDataType(TDBT_UINT);
    tag.setByteSize(2);
    QSignalSpy updated(&tag, &Tag::valueUpdated);
    tag.setValue(QByteArray("\x34\x12", 2));
    // Equal bytes are recognised before decoding, and the value would be equal anyway, so no
    // second signal follows.
    tag.setValue(QByteArray("\x34\x12", 2));
    QCOMPARE(updated.count(), 1);
    QCOMPARE(tag.getValue(), QVariant(0x1234u));
}

// Bits outside the field change the raw bytes and are decoded, but the value
// stays equal: nothing is announced.
void TestTag::bytesOutsideTheBitFieldChangeNothingVisible()
{
    Tag tag(QStringLiteral("t"));
    tag.setDataType(TDBT_UINT);
    tag.setByteSize(1);
    tag.setStartBit(4);
    tag.setBitSize(4);
    QSignalSpy updated(&tag, &Tag::valueUpdated);
    // The upper four bits are 3. The next payload, 0x3F, differs in the lower four alone, so it
    // decodes to 3 again while the raw data takes the new bytes.
    tag.setValue(QByteArray("\x30", 1));
    QCOMPARE(updated.count(), 1);
    tag.setValue(QByteArray("\x3f", 1));
    QCOMPARE(updated.count(), 1);
    QCOMPARE(tag.getRawData(), QByteArray("\x3f", 1));
    QCOMPARE(tag.getValue(), QVariant(3u));
}

void TestTag::failedDecodeStillStoresTheBytes()
{
    LogCapture log;
    Tag tag(QStringLiteral("t"));
    tag.setDataType(TDBT_REAL);
    // Gives the tag a value that two undecodable bytes must leave in place.
    tag.setValue(QVariant(2.5));
    QSignalSpy updated(&tag, &Tag::valueUpdated);
    tag.setValue(QByteArray("\x01\x02", 2));
    QCOMPARE(tag.getRawData(), QByteArray("\x01\x02", 2));
    QCOMPARE(tag.getValue(), QVariant(2.5));
    // The same bytes again: no second decode, so no second warning.
    tag.setValue(QByteArray("\x01\x02", 2));
    QCOMPARE(log.count(QStringLiteral("Unsupported tag size for data type REAL")), 1);
    QCOMPARE(updated.count(), 0);
    // The next good field decodes as usual.
    tag.setValue(QByteArray("\x00\x00\x80\x3f", 4));
    // No byte size was set on this tag, so it is the number of bytes passed that makes this a
    // float.
    QCOMPARE(tag.getValue(), QVariant(1.0f));
    QCOMPARE(updated.count(), 1);
}

void TestTag::typeErrorWarningNamesTagBytesValueAndType()
{
    LogCapture log;
    Tag tag(QStringLiteral("motor"));
    // A new tag has no data type, so bytes cannot be decoded. The 7 is there to show that the
    // warning reports the value held at that moment.
    tag.setValue(QVariant(7));
    tag.setValue(QByteArray("\x01\x02", 2));
    // The text is compared in full, including the forms QDebug gives to the name, the bytes and
    // the variant. The 0 at the end is the number of the unset type.
    QCOMPARE(log.messages(QtWarningMsg),
             QStringList { QStringLiteral("setTagValue - type error for \"motor\" - setValue: "
                                          "\"\\x01\\x02\" current value: QVariant(int, 7) "
                                          "dataType: 0") });
}

void TestTag::setValueComparesNumbersAcrossTypes_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("given");
    QTest::addColumn<bool>("changes");
    // `changes` tells whether the given value counts as different from the stored one. Numbers and
    // bools are compared by value, not by variant type.
    QTest::newRow("signed 5 on unsigned 5") << QVariant(5u) << QVariant(5) << false;
    QTest::newRow("double 5.0 on int 5") << QVariant(5) << QVariant(5.0) << false;
    QTest::newRow("bool true on int 1") << QVariant(1) << QVariant(true) << false;
    QTest::newRow("int 6 on unsigned 5") << QVariant(5u) << QVariant(6) << true;
    // Text that is no number converts to 0, so comparing both sides as integers would wrongly find
    // them equal.
    QTest::newRow("text on int 0") << QVariant(0) << QVariant(QStringLiteral("x")) << true;
    QTest::newRow("same text") << QVariant(QStringLiteral("x")) << QVariant(QStringLiteral("x"))
                               << false;
    // An empty variant converts to 0 as well, and must still count as a change.
    QTest::newRow("invalid on int 0") << QVariant(0) << QVariant() << true;
}

void TestTag::setValueComparesNumbersAcrossTypes()
{
    QFETCH(QVariant, stored);
    QFETCH(QVariant, given);
    QFETCH(bool, changes);
    Tag tag(QStringLiteral("t"));
    // Set before the spy is attached, so that this first change is not counted.
    tag.setValue(stored);
    QSignalSpy updated(&tag, &Tag::valueUpdated);
    tag.setValue(given);
    QCOMPARE(updated.count(), changes ? 1 : 0);
    // Unchanged keeps the stored variant and its type; a change stores the given one.
    const QVariant expected = changes ? given : stored;
    // Types are compared because the values alone cannot show which of two equal variants was
    // kept.
    QCOMPARE(tag.getValue().userType(), expected.userType());
    if (changes)
        QCOMPARE(updated.first().at(0).value<QVariant>().userType(), given.userType());
}

void TestTag::setValueLeavesRawBytes()
{
    Tag tag(QStringLiteral("t"));
    tag.setDataType(TDBT_UINT);
    tag.setValue(QByteArray("\x05", 1));
    // Replaces the decoded 5 while the raw data stays at 05. From here on the value and the bytes
    // no longer belong together, until different bytes arrive.
    tag.setValue(QVariant(300));
    QCOMPARE(tag.getRawData(), QByteArray("\x05", 1));
    QCOMPARE(tag.getValue(), QVariant(300));
    // The same raw bytes again are not decoded: the set value stays.
    tag.setValue(QByteArray("\x05", 1));
    QCOMPARE(tag.getValue(), QVariant(300));
}

void TestTag::statesMatchValuesAcrossTypes()
{
    Tag tag(QStringLiteral("t"));
    tag.insertState(QVariant(1), QStringLiteral("one"));
    tag.insertState(QVariant(2), QStringLiteral("two"));
    // A state is found by the number and not by the variant type, so 2 and 2u share one entry and
    // the later text wins.
    tag.insertState(QVariant(2u), QStringLiteral("zwei")); // replaces "two"
    tag.setValue(QVariant(1u));
    QCOMPARE(tag.getState(), QStringLiteral("one"));
    tag.setValue(QVariant(2));
    QCOMPARE(tag.getState(), QStringLiteral("zwei"));
    tag.setValue(QVariant(3));
    // A value without a state gives an empty text and not the text of the previous value.
    QVERIFY(tag.getState().isEmpty());
}

// What QML sees: the property, its change signal with the parameter "value",
// the getters as invokables and no other setters.
void TestTag::qmlSurface()
{
    Tag tag(QStringLiteral("t"));
    const QMetaObject* meta = tag.metaObject();
    // An unknown name gives index -1 and an invalid property, which the next check catches.
    const QMetaProperty value = meta->property(meta->indexOfProperty("value"));
    QVERIFY(value.isValid() && value.isWritable() && value.hasNotifySignal());
    QCOMPARE(value.notifySignal().methodSignature(), QByteArray("valueUpdated(QVariant)"));
    // QML handlers refer to a signal argument by its parameter name, so renaming the parameter
    // would break them.
    QCOMPARE(value.notifySignal().parameterNames(), QList<QByteArray> { "value" });

    QSignalSpy updated(&tag, &Tag::valueUpdated);
    // Writes by property name as QML does; the change must arrive at the same setter and be
    // signalled once.
    QVERIFY(tag.setProperty("value", 3));
    QCOMPARE(tag.property("value"), QVariant(3));
    QCOMPARE(updated.count(), 1);

    // indexOfMethod expects the normalised signature without spaces and returns -1 if the
    // meta-object does not know the method.
    for (const char* getter :
         { "getRawData()", "getValue()", "getLabel()", "getStartByte()", "getByteSize()",
           "getStartBit()", "getBitSize()", "getDataType()", "getPriority()", "getMinimumValue()",
           "getMaximumValue()", "getMinimumWarningValue()", "getMaximumWarningValue()",
           "getMinimumAlarmValue()", "getMaximumAlarmValue()", "getUnitLabel()", "getHostLink()" })
        QVERIFY2(meta->indexOfMethod(getter) >= 0, getter);
    // These exist for C++ alone. The decoding overload of setValue is among them, so QML changes a
    // tag through the value property.
    for (const char* setter :
         { "setValue(QByteArray)", "setLabel(QString)", "setStartByte(quint16)",
           "setHostLink(Tag::HostLinkType)", "insertState(QVariant,QString)" })
        QVERIFY2(meta->indexOfMethod(setter) < 0, setter);
    // The enum has to be known to the meta-object for its names to be available at run time;
    // valueToKey would return null for an unknown value.
    QVERIFY(meta->indexOfEnumerator("HostLinkType") >= 0);
    QCOMPARE(meta->enumerator(meta->indexOfEnumerator("HostLinkType")).valueToKey(Tag::RICT),
             "RICT");
}

ORVANE_TEST_MAIN(TestTag)
#include "tst_tag.moc"
