#include "processdataelement.h"

#include "bytehelpers.h"
#include "tagdatabase.h"

#include <QDebug>

namespace {
constexpr int OneByte = 1;
constexpr int TwoBytes = 2;
constexpr int FourBytes = 4;
} // namespace

ProcessdataElement::ProcessdataElement(QObject* parent, QString tagName, TagDatabase* tagDatabase)
    : QObject(parent)
    , tagName(tagName)
{
    if (tagDatabase)
        tag = tagDatabase->get(tagName);
    if (!tag)
        qDebug() << "Tag " << tagName << " could not be found...";
}

QByteArray ProcessdataElement::getValue(bool* ok) const
{
    bool encoded = false;
    QByteArray bytes;
    if (!tag) {
        qDebug() << "ProcessdataElement::getValue( void ) no tag" << tagName;
    } else {
        const tagDataType type = tag->getDataType();
        const int size = tag->getByteSize();
        const QVariant value = tag->getValue();
        if (type == TDBT_RAW) {
            bytes = value.toByteArray();
            encoded = true;
        } else if (type == TDBT_INT || type == TDBT_UINT) {
            if (size != OneByte && size != TwoBytes && size != FourBytes) {
                qDebug() << "ProcessdataElement::getValue( void ) Illegal size in tag: " << tagName;
            } else if (type == TDBT_INT) {
                const int number = value.toInt(&encoded);
                if (encoded && size == OneByte)
                    bytes.append(char(quint8(number)));
                else if (encoded && size == TwoBytes)
                    appendInt16(bytes, qint16(number));
                else if (encoded)
                    appendInt32(bytes, qint32(number));
            } else {
                const uint number = value.toUInt(&encoded);
                if (encoded && size == OneByte)
                    bytes.append(char(quint8(number)));
                else if (encoded && size == TwoBytes)
                    appendUint16(bytes, quint16(number));
                else if (encoded)
                    appendUint32(bytes, quint32(number));
            }
            if (!encoded && (size == OneByte || size == TwoBytes || size == FourBytes))
                qDebug() << "ProcessdataElement::getValue( void ) value of tag" << tagName
                         << "is not a number:" << value;
        } else {
            qDebug() << "ProcessdataElement::getValue( void ) Unrecognized data type";
        }
    }
    if (ok)
        *ok = encoded;
    return encoded ? bytes : QByteArray();
}
