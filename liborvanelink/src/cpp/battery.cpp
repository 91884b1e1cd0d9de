/*
 * Polls the fuel gauge and turns its answers into tags. Each poll only requests registers; the
 * answers come back one by one through recieveBatteryData, which picks the tag by register. The
 * design capacity tag doubles as state: 0 means not known, which makes the next poll ask for it
 * and holds back the charge state. A watchdog armed by the polls and stopped by an answer sets the
 * values to 0.
 */
#include "battery.h"

#include "i2chandler.h"
#include "tag.h"
#include "tagdatabase.h"

#include <QDebug>
#include <QTimer>

battery::battery(QObject* parent, TagDatabase* tags, i2cHandler* bus)
    : QObject(parent)
    , i2cHandlerPtr(bus)
    , tagDatabasePtr(tags)
{
    // A missing tag is only reported; the later writes check the pointer and skip it.
    chargeStateTag = tagDatabasePtr->get(QStringLiteral("ru_charge_state"));
    if (!chargeStateTag)
        qWarning()
            << "batteryHandler: 'ru_charge_state' tag don't exists. Please check the config file.";
    ruBatteryTag = tagDatabasePtr->get(QStringLiteral("ru_battery"));
    if (!ruBatteryTag)
        qWarning()
            << "batteryHandler: 'ru_battery' tag don't exists. Please check the config file.";

    periodicBatteryReadTimer = new QTimer(this);
    connect(periodicBatteryReadTimer, SIGNAL(timeout()), this, SLOT(doBatteryReading()));
    periodicBatteryReadTimer->start(batteryReadInterval);

    batteryReadWatchDog = new QTimer(this);
    // The timer repeats until an answer stops it. Armed at 0 ms, it sees polls at 2500, 5000 and
    // 7500 ms go unanswered before it fires at about 7600 ms.
    connect(batteryReadWatchDog, SIGNAL(timeout()), this, SLOT(batteryWatchDogTimeout()));

    connect(i2cHandlerPtr, SIGNAL(readyReadFromI2C(quint8, quint8, QByteArray)), this,
            SLOT(recieveBatteryData(quint8, quint8, QByteArray)));

    // A table that defines `bat_cap` itself keeps its tag (the store refuses
    // this one); the handler goes on writing its own.
    batteryDesignCapacityTag = new Tag(batteryDesignCapacityName, this);
    batteryDesignCapacityTag->setLabel(QStringLiteral("Battery capasity"));
    tagDatabasePtr->append(batteryDesignCapacityTag);

    // Comes last because it uses the capacity tag and the watchdog made above.
    doBatteryReading();
}

qint16 battery::gaugeWord(const QByteArray& data)
{
    if (data.size() < WordBytes)
        return 0;
    // The quint8 casts keep a byte above 0x7F from being sign-extended over the other: 0x18, 0xFC
    // gives 0xFC18, which is -1000.
    return qint16(quint16(quint8(data.at(0)) | quint8(data.at(1)) << 8));
}

int battery::chargeStatePercent(qint16 averageCurrent, double designCapacity)
{
    // The capacity must not be 0. A current of -1000 against 3000 gives -33.
    return static_cast<int>(averageCurrent / designCapacity * 100.0);
}

void battery::doBatteryReading()
{
    // Requested ahead of the current, which cannot be turned into a percentage before the capacity
    // is known.
    if (batteryDesignCapacityTag->getValue() == QVariant(0))
        i2cHandlerPtr->i2cRead(batteryI2CAddress, DesignCapacityRegister, WordBytes);
    i2cHandlerPtr->i2cRead(batteryI2CAddress, AverageCurrentRegister, WordBytes);
    i2cHandlerPtr->i2cRead(batteryI2CAddress, RelativeStateOfChargeRegister, WordBytes);

    // Measures from the first unanswered poll: a running watchdog is left alone.
    if (!batteryReadWatchDog->isActive())
        batteryReadWatchDog->start(batteryWatchDogTimeoutDuration);
}

void battery::recieveBatteryData(quint8 address, quint8 registerRead, QByteArray data)
{
    if (address != batteryI2CAddress)
        return;
    batteryReadWatchDog->stop(); // any answer of the gauge counts

    // Without this check gaugeWord's 0 for short data would be stored as a reading.
    if (data.size() < WordBytes)
        return; // the bus worker always delivers the two bytes asked for
    const qint16 value = gaugeWord(data);

    switch (registerRead) {
    case RelativeStateOfChargeRegister:
        if (ruBatteryTag)
            ruBatteryTag->setValue(QVariant(int(value)));
        break;
    case DesignCapacityRegister:
        batteryDesignCapacityTag->setValue(QVariant(int(value)));
        break;
    case AverageCurrentRegister: {
        const double designCapacity = batteryDesignCapacityTag->getValue().toDouble();
        // Avoids dividing by 0 and drops currents that arrive before the capacity.
        if (designCapacity > 0 && chargeStateTag)
            chargeStateTag->setValue(QVariant(chargeStatePercent(value, designCapacity)));
        break;
    }
    default:
        break;
    }
}

void battery::batteryWatchDogTimeout()
{
    // The 0 also makes the next poll ask for the capacity again.
    batteryDesignCapacityTag->setValue(QVariant(0));
    if (ruBatteryTag)
        ruBatteryTag->setValue(QVariant(0));
    if (chargeStateTag)
        chargeStateTag->setValue(QVariant(0));
}
