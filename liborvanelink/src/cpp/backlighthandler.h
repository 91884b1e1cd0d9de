#pragma once

#include <QByteArray>
#include <QObject>
#include <QVariant>

class QTimer;
class Tag;
class TagDatabase;
class i2cHandler;

// Drives the display backlight (chip 0x2D) from an intensity between 0 and 1,
// kept in tag `backlightIntensity`, and reads the ambient-light sensor (0x44)
// every 200 ms into tag `light_sensor_value`, both over the I2C bus worker.
// Lives in the main thread.
class BacklightHandler : public QObject
{
    Q_OBJECT
public:
    // The two 16-bit words for the backlight chip's registers 0 and 2.
    struct BacklightWords
    {
        quint16 brightness;
        quint16 current;
    };

    static constexpr double StartIntensity = 0.5;

    // `tags` must not be null.
    BacklightHandler(QObject* parent, TagDatabase* tags, i2cHandler* bus);

    // The register words for an intensity in [0, 1].
    static BacklightWords backlightWords(double intensity);
    // The light sensor's result word (exponent above mantissa, most
    // significant byte first) as the unit scales it.
    static float lightSensorValue(quint8 high, quint8 low);

signals:
    // Every register write of the handler.
    void writeToI2C(quint8 address, quint8 registerWrite, QByteArray data);

public slots:
    // Sets the backlight from a number in [0, 1]. The value comes from
    // outside (JSON clients): numbers beyond the range are clamped to it,
    // anything that is not a finite number is logged and refused.
    void setBacklightIntesity(QVariant intensity);
    void recieveLightSensorResult(quint8 address, quint8 registerRead, QByteArray data);

private slots:
    void readLightSensor();

private:
    static constexpr quint8 BrightnessRegister = 0;
    static constexpr quint8 CurrentRegister = 2;
    static constexpr quint8 SensorResultRegister = 0;
    static constexpr quint8 SensorConfigurationRegister = 1;
    static constexpr quint16 SensorConfiguration = 0xC610;
    static constexpr quint8 WordBytes = 2;

    const quint8 backlightI2CAddress = 0x2D;
    const quint8 lighSensorI2CAddress = 0x44;
    const int readIntervalMs = 200;
    TagDatabase* tagDatabasePtr = nullptr;
    Tag* m_backlightIntensity = nullptr;
    i2cHandler* myI2CHandler = nullptr;
    QTimer* periodicLightSensorReadTimer = nullptr;
};
