#include "tagdatabase.h"

#include "configfile.h"
#include "system/hostseam.h"

#include <QDebug>
#include <QFileInfo>
#include <QVariant>

namespace {
struct TagTable
{
    const char* path; // appended to the program's directory
    Tag::HostLinkType hostLink;
};

// The tag tables in load order: five shared by every installed program in
// the ".config" directory beside the application directories, two in the
// application's own "config" directory.
constexpr TagTable TagTables[] = {
    { "/../.config/remoteInternalInputTags.csv", Tag::RIIT },
    { "/../.config/remoteInternalOutputTags.csv", Tag::RIOT },
    { "/../.config/baseToRemoteStatusTags.csv", Tag::BTRS },
    { "/../.config/remoteInternalTags.csv", Tag::NOLK },
    { "/../.config/remoteInternalConfigTags.csv", Tag::RICT },
    { "/config/ECOutputTags.csv", Tag::ECOT },
    { "/config/EGOutputTags.csv", Tag::EGOT },
};

constexpr quint64 Low16Bits = 0xFFFF;

// A decimal unsigned cell of which only the low 16 bits count; 0 when the
// cell holds no such number.
quint16 low16Bits(const QString& cell)
{
    bool ok = false;
    const qulonglong number = cell.toULongLong(&ok, 10);
    return ok ? quint16(number & Low16Bits) : 0;
}

// A floating-point cell with "." as decimal point; 0 when it holds none.
float floatCell(const QString& cell)
{
    bool ok = false;
    const float number = cell.toFloat(&ok);
    return ok ? number : 0.0f;
}

struct TypeWord
{
    const char* word;
    tagDataType type;
    QVariant::Type initialType; // Invalid: no initial value (RAW has its own)
};

constexpr TypeWord TypeWords[] = {
    { "UINT", TDBT_UINT, QVariant::UInt },       { "BE_UINT", TDBT_BE_UINT, QVariant::UInt },
    { "INT", TDBT_INT, QVariant::Int },          { "BE_INT", TDBT_BE_INT, QVariant::Int },
    { "REAL", TDBT_REAL, QVariant::Double },     { "BE_REAL", TDBT_BE_REAL, QVariant::Double },
    { "STRING", TDBT_STRING, QVariant::String }, { "RAW", TDBT_RAW, QVariant::Invalid },
    { "BOOLEAN", TDBT_BOOLEAN, QVariant::Bool }, { "BE_BOOLEAN", TDBT_BE_BOOLEAN, QVariant::Bool },
};

// Sets the data type named by the "dataType" cell (exact, case-sensitive)
// and its initial value; any other word leaves TDBT_NOT_SET and the integer 0.
void setTypeAndInitialValue(Tag* tag, const QString& word)
{
    for (const TypeWord& entry : TypeWords) {
        if (word != QLatin1String(entry.word))
            continue;
        tag->setDataType(entry.type);
        if (entry.type == TDBT_RAW)
            tag->setValue(QByteArray(tag->getByteSize(), '\0'));
        else
            tag->setValue(QVariant(entry.initialType));
        return;
    }
}
} // namespace

TagDatabase::TagDatabase(QObject* parent)
    : Database(parent)
{
    qRegisterMetaType<Tag*>("Tag*");
    qRegisterMetaType<tagDataType>("tagDataType");
}

void TagDatabase::prePopulate()
{
    const QString programDirectory = HostSeam::programDirectory();
    for (const TagTable& table : TagTables)
        loadTable(programDirectory + QLatin1String(table.path), table.hostLink);
}

void TagDatabase::loadTable(const QString& path, Tag::HostLinkType hostLink)
{
    qDebug() << "loading" << path;
    if (!QFileInfo::exists(path)) {
        qWarning() << "Could not find the configuration file: " << path;
        return;
    }
    auto* file = new ConfigFile(path, this);
    for (const QString& name : file->getAllTags()) {
        const auto cell
            = [&](const char* column) { return file->getValue(name, QLatin1String(column)); };
        auto* tag = new Tag(name, this);
        tag->setLabel(cell("label"));
        tag->setStartByte(low16Bits(cell("startByte")));
        tag->setByteSize(low16Bits(cell("byteSize")));
        tag->setStartBit(low16Bits(cell("startBit")));
        tag->setBitSize(low16Bits(cell("bitSize")));
        tag->setMinimumValue(floatCell(cell("minValue")));
        tag->setMaximumValue(floatCell(cell("maxValue")));
        tag->setMinimumWarningValue(floatCell(cell("minWarningValue")));
        tag->setMaximumWarningValue(floatCell(cell("maxWarningValue")));
        tag->setMinimumAlarmValue(floatCell(cell("minAlarmValue")));
        tag->setMaximumAlarmValue(floatCell(cell("maxAlarmValue")));
        tag->setUnitLabel(cell("unitLabel"));
        tag->setHostLink(hostLink);
        setTypeAndInitialValue(tag, cell("dataType"));
        append(tag);
    }
}

Tag* TagDatabase::at(int index) const
{
    const int count = size();
    if (index < 0 || index >= count) {
        qWarning() << "TagDatabase: index is out of range, index =" << index << "size =" << count;
        return nullptr;
    }
    // Tags are never removed, so an index below an earlier size stays valid.
    return qobject_cast<Tag*>(Database::at(index));
}

Tag* TagDatabase::get(QString tag) const
{
    return qobject_cast<Tag*>(Database::get(tag));
}

void TagDatabase::processProsessData(QByteArray data)
{
    const QVector<Data*> records = getAll();
    for (Data* record : records) {
        auto* tag = qobject_cast<Tag*>(record);
        if (!tag || tag->getHostLink() != Tag::RIIT)
            continue;
        const int byteSize = tag->getByteSize();
        QByteArray field = data.mid(tag->getStartByte(), byteSize);
        if (field.size() < byteSize)
            field.append(QByteArray(byteSize - field.size(), '\0'));
        tag->setValue(field);
    }
}

void TagDatabase::setValueSlot(QString tagName, quint16 value)
{
    Tag* tag = get(tagName);
    if (!tag) {
        qDebug() << "Tagdatabase - undefined tag" << tagName;
        return;
    }
    tag->setValue(QVariant(int(value)));
}
