#pragma once

#include "data.h"

#include <QByteArray>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <mutex>

class TagDatabase;

// How a tag's raw bytes are decoded into its value. The underlying type is
// fixed so that any number stored in it is defined (and refused when decoded).
enum tagDataType : int {
    TDBT_NOT_SET = 0,
    TDBT_UINT = 1,
    TDBT_BE_UINT = 2,
    TDBT_INT = 3,
    TDBT_BE_INT = 4,
    TDBT_REAL = 5,
    TDBT_BE_REAL = 6,
    TDBT_STRING = 7,
    TDBT_RAW = 8,
    TDBT_BOOLEAN = 9,
    TDBT_BE_BOOLEAN = 10,
    TDBT_ENDOFENUMMARKER = 11 // end marker, never a tag's type
};
Q_DECLARE_METATYPE(tagDataType)

// One named process value: its last raw bytes, the value decoded from them (or
// set directly), its place in a byte image and its presentation data.
//
// A tag belongs to the tag store in the main thread but its value and raw
// bytes are read and written from many threads: both are guarded by the tag's
// own lock, getters return copies, each setter compares and stores as one step,
// and valueUpdated() is emitted after the lock is released (queued to
// receivers in other threads). The description fields are set before the tag
// is appended to its store and never change afterwards, so they need no lock.
class Tag : public Data
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ getValue WRITE setValue NOTIFY valueUpdated)
public:
    // The tag table a tag came from, and so the link that fills it.
    enum HostLinkType {
        RIIT = 0,
        RIOT = 1,
        ECOT = 2,
        EGOT = 3,
        BTRS = 4,
        BIIT = 5,
        BIOT = 6,
        NOLK = 7,
        RICT = 8
    };
    Q_ENUM(HostLinkType)

    explicit Tag(QString tag, QObject* parent = nullptr);
    // A tag with an empty name, as QML creates one (`Tag {}`); no store takes
    // it, since stores refuse an empty key.
    explicit Tag(QObject* parent = nullptr);

    Q_INVOKABLE QVariant getValue() const;
    // Counts every assignment of any tag's value in the process. A reader
    // that finds the same count after a look at the tags as before it has
    // seen every tag's current value (the REST API's snapshot of the store).
    static quint64 valueGeneration();
    // Sets the value when it differs under QVariant equality (numbers compare
    // by value across types); the raw bytes are left as they are.
    void setValue(const QVariant& value);
    // Stores a field of raw bytes (exactly the tag's field, cut by the
    // caller) and decodes it by the data type into the value.
    void setValue(QByteArray value);
    Q_INVOKABLE QByteArray getRawData() const;

    Q_INVOKABLE QString getLabel() const;
    void setLabel(const QString& label);
    Q_INVOKABLE quint16 getStartByte() const;
    void setStartByte(const quint16& startByte);
    Q_INVOKABLE quint16 getByteSize() const;
    void setByteSize(const quint16& byteSize);
    Q_INVOKABLE quint16 getStartBit() const;
    void setStartBit(const quint16& startBit);
    Q_INVOKABLE quint16 getBitSize() const;
    void setBitSize(const quint16& bitSize);
    Q_INVOKABLE tagDataType getDataType() const;
    void setDataType(tagDataType dataType);
    Q_INVOKABLE qint16 getPriority() const;
    void setPriority(const qint16& priority);
    Q_INVOKABLE float getMinimumValue() const;
    void setMinimumValue(const float& minimumValue);
    Q_INVOKABLE float getMaximumValue() const;
    void setMaximumValue(const float& maximumValue);
    Q_INVOKABLE float getMinimumWarningValue() const;
    void setMinimumWarningValue(const float& minimumWarningValue);
    Q_INVOKABLE float getMaximumWarningValue() const;
    void setMaximumWarningValue(const float& maximumWarningValue);
    Q_INVOKABLE float getMinimumAlarmValue() const;
    void setMinimumAlarmValue(const float& minimumAlarmValue);
    Q_INVOKABLE float getMaximumAlarmValue() const;
    void setMaximumAlarmValue(const float& maximumAlarmValue);
    Q_INVOKABLE QString getUnitLabel() const;
    void setUnitLabel(const QString& unitLabel);
    Q_INVOKABLE Tag::HostLinkType getHostLink() const;
    void setHostLink(const Tag::HostLinkType& hostLink);
    TagDatabase* getRelatedTags() const;
    void setRelatedTags(TagDatabase* relatedTags);

    // The text kept for the current value; empty when there is none.
    QString getState() const;
    // Keeps `state` as the text of `value`, replacing an earlier text.
    void insertState(const QVariant& value, const QString& state);

signals:
    void valueUpdated(QVariant value);

private:
    // The result of decoding one field; logged by the caller outside the lock.
    struct Decode
    {
        bool decoded = false; // false: the value stays as it was
        QVariant value;
        const char* sizeWarning = nullptr; // the data type's unsupported-size warning
        bool bitsOutsideField = false;
        bool typeError = false;
    };
    Decode decode(const QByteArray& field) const;

    // Guards rawData, value and states.
    mutable std::mutex lock;
    static std::atomic<quint64> generation; // see valueGeneration()
    QByteArray rawData;
    QVariant value;
    QString label;
    quint16 startByte = 0;
    quint16 byteSize = 0;
    quint16 startBit = 0;
    quint16 bitSize = 0;
    tagDataType dataType = TDBT_NOT_SET;
    qint16 priority = 0;
    float minimumValue = 0;
    float maximumValue = 0;
    float minimumWarningValue = 0;
    float maximumWarningValue = 0;
    float minimumAlarmValue = 0;
    float maximumAlarmValue = 0;
    QString unitLabel;
    HostLinkType hostLink = NOLK;
    TagDatabase* relatedTags = nullptr;
    // Texts for particular values, matched under QVariant equality.
    QVector<QPair<QVariant, QString>> states;
};
