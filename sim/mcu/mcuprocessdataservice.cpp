/*
 * Keeps the firmware's process image as a byte array and decodes the output data the library
 * sends. loadTables() reads two tag tables: the input table places the fields that setValue() and
 * setRaw() write into currentImage, and the output layout tells decode() how to cut a payload.
 * Changing a value sends nothing by itself; sendImage() does, called directly or by imageTimer.
 * That timer runs only with a positive period and after started().
 */
#include "mcuprocessdataservice.h"

#include "mcusimulator.h"

#include <QFile>
#include <QTimer>

namespace {
constexpr int BitsPerByte = 8;
const QString InputTable = QStringLiteral("/.config/remoteInternalInputTags.csv");
const QString OutputTable = QStringLiteral("/.config/remoteInternalOutputTags.csv");
constexpr int TableHeaderLines = 2; // column keys, then labels
} // namespace

// The order is part of the format: decode() cuts payloads in this sequence, and the constructor
// takes the first name as the identity and the last as the LED field.
const QStringList McuProcessDataService::OutputFieldNames = {
    QStringLiteral("ru_identity"),     QStringLiteral("rc_state"),
    QStringLiteral("g_link_status"),   QStringLiteral("g_link_rssi"),
    QStringLiteral("g_link_cable"),    QStringLiteral("ru_battery"),
    QStringLiteral("ru_charge_state"), QStringLiteral("led_control_1_to_8"),
};

qint64 McuProcessDataService::Output::number(const QString& name) const
{
    const QByteArray bytes = fields.value(name);
    // The first byte is the lowest: 34 12 gives 0x1234, or 4660. An unknown or empty field gives
    // 0, and bytes after the eighth are ignored.
    quint64 value = 0;
    for (int i = 0; i < bytes.size() && i < 8; ++i)
        value |= quint64(quint8(bytes.at(i))) << (BitsPerByte * i);
    // Sign extension for short fields: a one-byte INT of FE has its top bit set, gets ones in all
    // higher bits and becomes -2. Eight bytes already carry their sign, and a shift by 64 would be
    // undefined.
    if (signedFields.contains(name) && !bytes.isEmpty() && bytes.size() < 8
        && (quint8(bytes.back()) & 0x80))
        value |= ~quint64(0) << (BitsPerByte * bytes.size());
    return qint64(value);
}

McuProcessDataService::McuProcessDataService(McuSimulator* mcu)
    : McuService(1, mcu)
{
    clock.start();
    imageTimer = new QTimer(this);
    connect(imageTimer, &QTimer::timeout, this, [this] { sendImage(); });
    // Until tables are loaded: the fields with the sizes of a usual installation.
    for (const QString& name : OutputFieldNames) {
        // Only the output layout has defaults. Input fields stay empty until tables are loaded, so
        // setValue() and setRaw() return false until then.
        Field field;
        field.name = name;
        field.byteSize = name == OutputFieldNames.first()
            ? DefaultIdentityBytes
            : (name == OutputFieldNames.last() ? DefaultLedBytes : 1);
        field.dataType
            = name == OutputFieldNames.last() ? QStringLiteral("RAW") : QStringLiteral("UINT");
        outputFields.append(field);
    }
}

// Reads a ";"-separated tag table: line 1 the column keys, line 2 labels.
bool McuProcessDataService::readTable(const QString& path, QVector<Field>* fields, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    // A carriage return before the line feed stays in the line and is removed by the trimming
    // further down.
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.size() < TableHeaderLines) {
        *error = QStringLiteral("%1 has no header").arg(path);
        return false;
    }
    QStringList keys;
    for (const QByteArray& key : lines.first().split(';'))
        keys << QString::fromUtf8(key).trimmed();
    // Columns are found by key, so their order is free and extra columns do no harm.
    const int name = keys.indexOf(QStringLiteral("name"));
    const int startByte = keys.indexOf(QStringLiteral("startByte"));
    const int byteSize = keys.indexOf(QStringLiteral("byteSize"));
    const int startBit = keys.indexOf(QStringLiteral("startBit"));
    const int dataType = keys.indexOf(QStringLiteral("dataType"));
    if (name < 0 || startByte < 0 || byteSize < 0 || startBit < 0 || dataType < 0) {
        *error = QStringLiteral("%1 lacks a column").arg(path);
        return false;
    }
    fields->clear();
    for (int i = TableHeaderLines; i < lines.size(); ++i) {
        const QList<QByteArray> cells = lines.at(i).trimmed().split(';');
        // Skips rows that do not reach the furthest needed column, including the blank one after a
        // final line feed. If that column has index 6, a row needs seven cells.
        if (cells.size() <= qMax(qMax(name, startByte), qMax(qMax(byteSize, startBit), dataType)))
            continue;
        Field field;
        field.name = QString::fromUtf8(cells.at(name)).trimmed();
        // toInt() gives 0 for text that is no number, so such a row is kept with a zero.
        field.startByte = cells.at(startByte).trimmed().toInt();
        field.byteSize = cells.at(byteSize).trimmed().toInt();
        field.startBit = cells.at(startBit).trimmed().toInt();
        field.dataType = QString::fromUtf8(cells.at(dataType)).trimmed();
        if (!field.name.isEmpty())
            fields->append(field);
    }
    return true;
}

bool McuProcessDataService::loadTables(const QString& applicationsDir)
{
    // Both tables are read into locals first, so an unreadable file leaves the fields and the
    // image as they were.
    QVector<Field> input;
    QVector<Field> output;
    if (!readTable(applicationsDir + InputTable, &input, &error)
        || !readTable(applicationsDir + OutputTable, &output, &error))
        return false;
    inputFields = input;
    int imageBytes = 0;
    // The image reaches to the furthest field end, whatever the row order: a field at byte 10 with
    // 4 bytes asks for at least 14.
    for (const Field& field : qAsConst(inputFields))
        imageBytes = qMax(imageBytes, field.startByte + field.byteSize);
    // Values set earlier are lost here, so callers set them again after loading.
    currentImage = QByteArray(imageBytes, '\0');

    QVector<Field> layout;
    for (const QString& name : OutputFieldNames) {
        // The output table takes precedence, and the input table is searched only for names it
        // lacks.
        auto found = std::find_if(output.cbegin(), output.cend(),
                                  [&](const Field& field) { return field.name == name; });
        if (found == output.cend()) {
            found = std::find_if(input.cbegin(), input.cend(),
                                 [&](const Field& field) { return field.name == name; });
            if (found == input.cend()) {
                error = QStringLiteral("no table defines %1").arg(name);
                return false;
            }
        }
        layout.append(*found);
    }
    outputFields = layout;
    return true;
}

const McuProcessDataService::Field* McuProcessDataService::inputField(const QString& name) const
{
    // The first match wins. The pointer leads into inputFields and is valid only until
    // loadTables() replaces that list.
    for (const Field& field : inputFields) {
        if (field.name == name)
            return &field;
    }
    return nullptr;
}

bool McuProcessDataService::setValue(const QString& name, qint64 value)
{
    const Field* field = inputField(name);
    if (!field)
        return false;
    // At least one byte is reserved, so a BOOLEAN listed with size 0 still has a byte for its bit.
    const int end = field->startByte + qMax(field->byteSize, 1);
    if (currentImage.size() < end)
        currentImage.append(QByteArray(end - currentImage.size(), '\0'));
    if (field->dataType == QLatin1String("BOOLEAN")) {
        // The bit number may pass the first byte: in a two-byte field at byte 4, bit 10 is byte 5
        // with mask 0x04. The other bits of that byte are kept.
        const int byte = field->startByte + field->startBit / BitsPerByte;
        const quint8 mask = quint8(1u << (field->startBit % BitsPerByte));
        quint8 bits = quint8(currentImage.at(byte));
        bits = value ? quint8(bits | mask) : quint8(bits & ~mask);
        currentImage[byte] = char(bits);
        return true;
    }
    // Writes the low bytes first and drops what does not fit: 300 in a one-byte field is stored as
    // 44.
    for (int i = 0; i < field->byteSize; ++i)
        currentImage[field->startByte + i] = char(quint8(quint64(value) >> (BitsPerByte * i)));
    return true;
}

bool McuProcessDataService::setRaw(const QString& name, const QByteArray& bytes)
{
    const Field* field = inputField(name);
    if (!field)
        return false;
    const int end = field->startByte + field->byteSize;
    if (currentImage.size() < end)
        currentImage.append(QByteArray(end - currentImage.size(), '\0'));
    // Short input is filled up with zeros so that no old bytes remain, and longer input is cut at
    // the field size, sparing the neighbours.
    for (int i = 0; i < field->byteSize; ++i)
        currentImage[field->startByte + i] = i < bytes.size() ? bytes.at(i) : '\0';
    return true;
}

quint8 McuProcessDataService::sendImage()
{
    return send(currentImage);
}

void McuProcessDataService::setImagePeriodMs(int ms)
{
    imagePeriodMs = ms;
    // Stopping first makes a period of zero or less switch the sending off. Before started() the
    // period is only remembered.
    imageTimer->stop();
    if (imagePeriodMs > 0 && firmwareRunning)
        imageTimer->start(imagePeriodMs);
}

void McuProcessDataService::started()
{
    clock.restart();
    // Has to be set before the next call, which starts the timer only when this flag is true.
    firmwareRunning = true;
    setImagePeriodMs(imagePeriodMs);
}

McuProcessDataService::Output McuProcessDataService::decode(const QByteArray& payload) const
{
    Output output;
    output.timeMs = clock.elapsed();
    output.payload = payload;
    // Output fields lie back to back in layout order; their startByte from the table plays no part
    // here.
    int at = 0;
    int layoutBytes = 0;
    for (const Field& field : outputFields) {
        // mid() past the end gives an empty array, so a short payload leaves its last fields empty
        // and number() returns 0 for them.
        output.fields.insert(field.name, payload.mid(at, field.byteSize));
        if (field.dataType == QLatin1String("INT"))
            output.signedFields << field.name;
        at += field.byteSize;
        layoutBytes += field.byteSize;
    }
    // A wrong length is only flagged; the payload is still decoded, recorded and signalled.
    output.fitsLayout = payload.size() == layoutBytes;
    return output;
}

void McuProcessDataService::receive(const McuMessage& message)
{
    if (message.messageClass != McuMessage::TransportAck)
        return;
    received.append(decode(message.payload));
    emit outputReceived(received.last());
}
