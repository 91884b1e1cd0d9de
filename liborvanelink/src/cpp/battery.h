#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTimer;
class Tag;
class TagDatabase;
class i2cHandler;

// Reads the battery's fuel gauge (SBS registers at 0x0B) over the I2C bus
// worker every 2500 ms into the tags `ru_battery` (charge, percent),
// `ru_charge_state` (average current against design capacity, percent) and
// `bat_cap` (design capacity, created here). A gauge silent for 7600 ms turns
// all three to 0. Lives in the main thread.
class battery : public QObject
{
    Q_OBJECT
public:
    battery(QObject* parent, TagDatabase* tags, i2cHandler* bus);

    // The gauge's signed 16-bit word, least significant byte first; 0 when
    // fewer than two bytes are given.
    static qint16 gaugeWord(const QByteArray& data);
    // Average current against design capacity in percent, truncated toward zero.
    static int chargeStatePercent(qint16 averageCurrent, double designCapacity);

public slots:
    // Queues one poll of reads and arms the watchdog.
    void doBatteryReading();
    // One read result of the bus worker (every listener gets every result).
    void recieveBatteryData(quint8 address, quint8 registerRead, QByteArray data);
    // The gauge has been silent for 7600 ms.
    void batteryWatchDogTimeout();

private:
    static constexpr quint8 AverageCurrentRegister = 0x0B;
    static constexpr quint8 RelativeStateOfChargeRegister = 0x0D;
    static constexpr quint8 DesignCapacityRegister = 0x18;
    static constexpr quint8 WordBytes = 2;

    const quint8 batteryI2CAddress = 0x0B;
    const int batteryReadInterval = 2500; // ms
    const int batteryWatchDogTimeoutDuration = 7600; // ms
    i2cHandler* i2cHandlerPtr = nullptr;
    TagDatabase* tagDatabasePtr = nullptr;
    QTimer* periodicBatteryReadTimer = nullptr;
    QTimer* batteryReadWatchDog = nullptr;
    Tag* batteryDesignCapacityTag = nullptr;
    Tag* chargeStateTag = nullptr;
    Tag* ruBatteryTag = nullptr;
    const QString batteryDesignCapacityName = QStringLiteral("bat_cap");
};
