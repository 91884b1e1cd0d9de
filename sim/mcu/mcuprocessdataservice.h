#pragma once

#include "mcuservice.h"

#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

class QTimer;

// Firmware service 1: process data. Sends the firmware's process image
// (joysticks, switches, encoder, its own state ...) laid out as the
// installation's input tag table says, on demand or periodically; reads the
// library's outgoing process fields (every 500 ms, class 1) and decodes them
// by the sizes the tag tables give. The tables are read with a small parser
// of the simulator's own.
// Lives in the simulator's thread.
class McuProcessDataService : public McuService
{
    Q_OBJECT
public:
    // One field of a tag table row, as far as the firmware needs it.
    struct Field
    {
        QString name;
        int startByte = 0;
        int byteSize = 0;
        int startBit = 0;
        QString dataType; // "INT", "UINT", "BOOLEAN", "RAW", ...
    };

    // One outgoing process message from the library, cut into its fields.
    struct Output
    {
        qint64 timeMs = 0; // since the firmware started
        QByteArray payload;
        QMap<QString, QByteArray> fields;
        bool fitsLayout = false; // the payload is exactly as long as the layout

        // A field read as a little-endian number (signed for INT fields).
        qint64 number(const QString& name) const;
        QStringList signedFields;
    };

    // The library's outgoing fields, in send order.
    static const QStringList OutputFieldNames;
    static constexpr int DefaultIdentityBytes = 2;
    static constexpr int DefaultLedBytes = 8;

    explicit McuProcessDataService(McuSimulator* mcu);

    // Reads the installation's shared tag tables ("<dir>/.config/...") of an
    // "Applications" directory: the input table gives the image's layout,
    // the input and output tables the outgoing fields' sizes. False, with
    // errorString(), when a table cannot be read.
    bool loadTables(const QString& applicationsDir);
    QString errorString() const { return error; }
    QVector<Field> imageLayout() const { return inputFields; }
    QVector<Field> outputLayout() const { return outputFields; }

    // Sets a field of the image by its tag name: numbers little-endian in the
    // field's bytes, BOOLEAN as its bit. False for an unknown name.
    bool setValue(const QString& name, qint64 value);
    bool setRaw(const QString& name, const QByteArray& bytes);
    QByteArray image() const { return currentImage; }
    void setImage(const QByteArray& image) { currentImage = image; }

    // Sends the current image (class 1); returns the packet number.
    quint8 sendImage();
    // Sends the image every ms once the firmware runs (0: only on demand).
    void setImagePeriodMs(int ms);

    QVector<Output> outputs() const { return received; }
    void clearOutputs() { received.clear(); }

    void receive(const McuMessage& message) override;
    void started() override;

signals:
    void outputReceived(const McuProcessDataService::Output& output);

private:
    static bool readTable(const QString& path, QVector<Field>* fields, QString* error);
    const Field* inputField(const QString& name) const;
    Output decode(const QByteArray& payload) const;

    QVector<Field> inputFields;
    QVector<Field> outputFields;
    QByteArray currentImage;
    QTimer* imageTimer = nullptr;
    int imagePeriodMs = 0;
    bool firmwareRunning = false;
    QElapsedTimer clock;
    QVector<Output> received;
    QString error;
};
