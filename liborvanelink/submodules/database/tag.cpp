#include "tag.h"

#include "bytehelpers.h"

#include <QDebug>

namespace {
constexpr int BitsPerByte = 8;
constexpr int MaxBitFieldBytes = 4;
constexpr int FloatBytes = 4;
constexpr int DoubleBytes = 8;

bool isWholeNumberSize(int size)
{
    return size == 1 || size == 2 || size == 4;
}

// The unsigned number held by a field of 1, 2 or 4 bytes.
quint32 unsignedNumber(const QByteArray& field, bool bigEndian)
{
    switch (field.size()) {
    case 4:
        return toUint32(field, bigEndian);
    case 2:
        return toUint16(field, bigEndian);
    default:
        return toUint8(field);
    }
}

// The signed number held by a field of 1, 2 or 4 bytes.
qint32 signedNumber(const QByteArray& field, bool bigEndian)
{
    switch (field.size()) {
    case 4:
        return toInt32(field, bigEndian);
    case 2:
        return toInt16(field, bigEndian);
    default:
        return toInt8(field);
    }
}
} // namespace

Tag::Tag(QString tag, QObject* parent)
    : Data(std::move(tag), parent)
    , value(0)
{
}

Tag::Tag(QObject* parent)
    : Tag(QString(), parent)
{
}

std::atomic<quint64> Tag::generation { 0 };

quint64 Tag::valueGeneration()
{
    return generation.load(std::memory_order_acquire);
}

QVariant Tag::getValue() const
{
    std::lock_guard<std::mutex> locker(lock);
    return value;
}

void Tag::setValue(const QVariant& newValue)
{
    {
        std::lock_guard<std::mutex> locker(lock);
        if (newValue == value)
            return;
        value = newValue;
        generation.fetch_add(1, std::memory_order_acq_rel);
    }
    emit valueUpdated(newValue);
}

void Tag::setValue(QByteArray field)
{
    Decode result;
    QVariant valueBefore;
    QByteArray given; // for the warnings
    bool changed = false;
    {
        std::lock_guard<std::mutex> locker(lock);
        if (field == rawData)
            return;
        // Swapped in: the old bytes end with `field`, outside the lock.
        rawData.swap(field);
        given = QByteArray(rawData);
        valueBefore = value;
        result = decode(rawData);
        if (result.decoded) {
            // The decoded variant replaces the old one even when they compare
            // equal, so the value takes the decoded type.
            value = result.value;
            generation.fetch_add(1, std::memory_order_acq_rel);
            changed = value != valueBefore;
        }
    }

    if (result.sizeWarning)
        qWarning() << result.sizeWarning;
    if (result.bitsOutsideField)
        qWarning() << "Tag::setValue: bit field outside the tag's bytes, refused:" << getTag()
                   << "startBit" << startBit << "bitSize" << bitSize << "bytes" << given.size();
    if (result.typeError)
        qWarning() << "setTagValue - type error for" << getTag() << "- setValue:" << given
                   << "current value:" << valueBefore << "dataType:" << int(dataType);
    if (changed)
        emit valueUpdated(result.value);
}

Tag::Decode Tag::decode(const QByteArray& field) const
{
    Decode result;
    const int size = field.size();
    const qint64 fieldBits = qint64(size) * BitsPerByte;
    switch (dataType) {
    case TDBT_UINT:
    case TDBT_BE_UINT: {
        const bool bigEndian = dataType == TDBT_BE_UINT;
        quint32 number = 0;
        if (isWholeNumberSize(size))
            number = unsignedNumber(field, bigEndian);
        else
            result.sizeWarning = bigEndian ? "Unsupported tag size for data type BE_UINT"
                                           : "Unsupported tag size for data type UINT";
        if (bitSize != 0)
            number = getUintFromBits(number, startBit, bitSize);
        // An unsupported size still gives a value: unsigned 0.
        result.decoded = true;
        result.value = QVariant(number);
        break;
    }
    case TDBT_INT:
    case TDBT_BE_INT: {
        const bool bigEndian = dataType == TDBT_BE_INT;
        const char* sizeWarning = bigEndian ? "Unsupported tag size for data type BE_INT"
                                            : "Unsupported tag size for data type INT";
        if (bitSize != 0) {
            if (size < 1 || size > MaxBitFieldBytes) {
                result.sizeWarning = sizeWarning;
            } else if (startBit >= fieldBits || qint64(startBit) + bitSize > fieldBits) {
                result.bitsOutsideField = true;
            } else {
                result.decoded = true;
                result.value
                    = QVariant(qint32(getIntFromBits(field, startBit, bitSize, bigEndian)));
            }
        } else if (isWholeNumberSize(size)) {
            result.decoded = true;
            result.value = QVariant(signedNumber(field, bigEndian));
        } else {
            result.sizeWarning = sizeWarning;
        }
        break;
    }
    case TDBT_REAL:
    case TDBT_BE_REAL: {
        const bool bigEndian = dataType == TDBT_BE_REAL;
        if (size == DoubleBytes) {
            result.decoded = true;
            result.value = QVariant(toDouble(field, bigEndian));
        } else if (size == FloatBytes) {
            result.decoded = true;
            result.value = QVariant(toFloat(field, bigEndian));
        } else {
            result.sizeWarning = bigEndian ? "Unsupported tag size for data type BE_REAL"
                                           : "Unsupported tag size for data type REAL";
        }
        break;
    }
    case TDBT_STRING: {
        const int nul = field.indexOf('\0');
        result.decoded = true;
        result.value = QVariant(QString::fromUtf8(nul < 0 ? field : field.left(nul)));
        break;
    }
    case TDBT_RAW:
        result.decoded = true;
        result.value = QVariant(field);
        break;
    case TDBT_BOOLEAN:
    case TDBT_BE_BOOLEAN: {
        const bool bigEndian = dataType == TDBT_BE_BOOLEAN;
        if (!isWholeNumberSize(size)) {
            result.sizeWarning = bigEndian ? "Unsupported size for data type TDBT_BE_BOOLEAN"
                                           : "Unsupported tag size for data type TDBT_BOOLEAN";
        } else if (startBit >= fieldBits) {
            result.bitsOutsideField = true;
        } else {
            result.decoded = true;
            result.value = QVariant(getBitValue(field, startBit, bigEndian));
        }
        break;
    }
    default:
        result.typeError = true;
        break;
    }
    return result;
}

QByteArray Tag::getRawData() const
{
    std::lock_guard<std::mutex> locker(lock);
    return rawData;
}

QString Tag::getLabel() const
{
    return label;
}
void Tag::setLabel(const QString& newLabel)
{
    label = newLabel;
}
quint16 Tag::getStartByte() const
{
    return startByte;
}
void Tag::setStartByte(const quint16& newStartByte)
{
    startByte = newStartByte;
}
quint16 Tag::getByteSize() const
{
    return byteSize;
}
void Tag::setByteSize(const quint16& newByteSize)
{
    byteSize = newByteSize;
}
quint16 Tag::getStartBit() const
{
    return startBit;
}
void Tag::setStartBit(const quint16& newStartBit)
{
    startBit = newStartBit;
}
quint16 Tag::getBitSize() const
{
    return bitSize;
}
void Tag::setBitSize(const quint16& newBitSize)
{
    bitSize = newBitSize;
}
tagDataType Tag::getDataType() const
{
    return dataType;
}
void Tag::setDataType(tagDataType newDataType)
{
    dataType = newDataType;
}
qint16 Tag::getPriority() const
{
    return priority;
}
void Tag::setPriority(const qint16& newPriority)
{
    priority = newPriority;
}
float Tag::getMinimumValue() const
{
    return minimumValue;
}
void Tag::setMinimumValue(const float& newValue)
{
    minimumValue = newValue;
}
float Tag::getMaximumValue() const
{
    return maximumValue;
}
void Tag::setMaximumValue(const float& newValue)
{
    maximumValue = newValue;
}
float Tag::getMinimumWarningValue() const
{
    return minimumWarningValue;
}
void Tag::setMinimumWarningValue(const float& newValue)
{
    minimumWarningValue = newValue;
}
float Tag::getMaximumWarningValue() const
{
    return maximumWarningValue;
}
void Tag::setMaximumWarningValue(const float& newValue)
{
    maximumWarningValue = newValue;
}
float Tag::getMinimumAlarmValue() const
{
    return minimumAlarmValue;
}
void Tag::setMinimumAlarmValue(const float& newValue)
{
    minimumAlarmValue = newValue;
}
float Tag::getMaximumAlarmValue() const
{
    return maximumAlarmValue;
}
void Tag::setMaximumAlarmValue(const float& newValue)
{
    maximumAlarmValue = newValue;
}
QString Tag::getUnitLabel() const
{
    return unitLabel;
}
void Tag::setUnitLabel(const QString& newUnitLabel)
{
    unitLabel = newUnitLabel;
}
Tag::HostLinkType Tag::getHostLink() const
{
    return hostLink;
}
void Tag::setHostLink(const Tag::HostLinkType& newHostLink)
{
    hostLink = newHostLink;
}
TagDatabase* Tag::getRelatedTags() const
{
    return relatedTags;
}
void Tag::setRelatedTags(TagDatabase* newRelatedTags)
{
    relatedTags = newRelatedTags;
}

QString Tag::getState() const
{
    std::lock_guard<std::mutex> locker(lock);
    for (const auto& entry : states) {
        if (entry.first == value)
            return entry.second;
    }
    return QString();
}

void Tag::insertState(const QVariant& stateValue, const QString& state)
{
    std::lock_guard<std::mutex> locker(lock);
    for (auto& entry : states) {
        if (entry.first == stateValue) {
            entry.second = state;
            return;
        }
    }
    states.append(qMakePair(stateValue, state));
}
