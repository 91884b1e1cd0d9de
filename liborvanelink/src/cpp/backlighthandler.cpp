/*
 * Turns an intensity into the two register words of the backlight chip and scales the light
 * sensor's answer into a tag. Writes leave through the writeToI2C signal, which the constructor
 * connects to the bus handler before it emits the first one. Reads are started by a timer and
 * answered separately through recieveLightSensorResult, so a request and its result share no state
 * here.
 */
#include "backlighthandler.h"

#include "i2chandler.h"
#include "system/myassert.h"
#include "tag.h"
#include "tagdatabase.h"

#include <QDebug>
#include <QTimer>

#include <cmath>

namespace {
constexpr const char* SourceName = "src/cpp/backlighthandler";
constexpr const char* IntensityTagName = "backlightIntensity";
constexpr const char* LightSensorTagName = "light_sensor_value";

// Brightness word: 3000 at intensity 0 up to 65535 at 1.
constexpr double BrightnessOffset = 3000.0;
constexpr double BrightnessSpan = 62535.0;
// Current word: grows with the square of the intensity, full (4095) from
// about 0.3162 on.
constexpr double CurrentScale = 10.0 * 4095.0;
constexpr quint16 CurrentLimit = 4095;

constexpr int ExponentShift = 4;
constexpr int MantissaHighMask = 0x0F;
constexpr int ExponentXor = 2;
constexpr double LightScale = 0.1;

// The shift fixes the byte order whatever the host's own is: 0xC610 becomes the bytes 0xC6, 0x10.
QByteArray wordMostSignificantFirst(quint16 word)
{
    QByteArray bytes;
    bytes.append(char(word >> 8));
    bytes.append(char(word & 0xFF));
    return bytes;
}
} // namespace

BacklightHandler::BacklightHandler(QObject* parent, TagDatabase* tags, i2cHandler* bus)
    : QObject(parent)
    , tagDatabasePtr(tags)
    , myI2CHandler(bus)
{
    if (!tagDatabasePtr)
        myAssertFunc(SourceName, __LINE__);

    m_backlightIntensity = tagDatabasePtr->get(QLatin1String(IntensityTagName));
    // A tag already in the table is reused; a new one is made only when the name is absent.
    if (!m_backlightIntensity) {
        m_backlightIntensity = new Tag(QLatin1String(IntensityTagName), this);
        m_backlightIntensity->setLabel(QStringLiteral("Backlight Intensity"));
        tagDatabasePtr->append(m_backlightIntensity);
    }

    // Both connections must stand before the first emit below, since a signal without a receiver
    // is lost.
    connect(this, SIGNAL(writeToI2C(quint8, quint8, QByteArray)), myI2CHandler,
            SLOT(I2CWriteSlot(quint8, quint8, QByteArray)));
    connect(myI2CHandler, SIGNAL(readyReadFromI2C(quint8, quint8, QByteArray)), this,
            SLOT(recieveLightSensorResult(quint8, quint8, QByteArray)));

    emit writeToI2C(lighSensorI2CAddress, SensorConfigurationRegister,
                    wordMostSignificantFirst(SensorConfiguration));

    periodicLightSensorReadTimer = new QTimer(this);
    connect(periodicLightSensorReadTimer, SIGNAL(timeout()), this, SLOT(readLightSensor()));
    periodicLightSensorReadTimer->start(readIntervalMs);

    // Needs the tag and the write connection from above. 0.5 gives brightness 34267, sent as 0x85
    // 0xDB, and the full current 4095.
    setBacklightIntesity(StartIntensity);
}

BacklightHandler::BacklightWords BacklightHandler::backlightWords(double intensity)
{
    // Both conversions truncate and keep the low 16 bits; within [0, 1] the
    // results fit, which is why callers clamp first.
    const quint16 brightness
        = quint16(static_cast<quint32>(BrightnessOffset + intensity * BrightnessSpan) & 0xFFFF);
    // An intensity of 0.1 gives 409; 0.5 gives 10237, which the limit below cuts to 4095.
    quint16 current = quint16(static_cast<quint32>(intensity * intensity * CurrentScale) & 0xFFFF);
    if (current > CurrentLimit)
        current = CurrentLimit;
    return { brightness, current };
}

float BacklightHandler::lightSensorValue(quint8 high, quint8 low)
{
    // The high byte's lower four bits extend the low byte to a 12-bit mantissa: 0x35 and 0x20 give
    // exponent 3 and mantissa 5 * 256 + 32 = 1312.
    const int exponent = high >> ExponentShift;
    const int mantissa = (high & MantissaHighMask) * 256 + low;
    // The exponent is combined by exclusive or, as the unit always has.
    return static_cast<float>((exponent ^ ExponentXor) * LightScale * mantissa);
}

void BacklightHandler::setBacklightIntesity(QVariant intensity)
{
    bool isNumber = false;
    double value = intensity.toDouble(&isNumber);
    // The finite check is needed as well: a NaN would pass both range comparisons below and reach
    // the integer conversion.
    if (!isNumber || !std::isfinite(value)) {
        qWarning() << "BacklightHandler::setBacklightIntesity: refusing intensity" << intensity;
        return;
    }
    // Without the clamp 1.5 would give 96802, whose low 16 bits are 31266, darker than full
    // intensity.
    if (value < 0.0 || value > 1.0) {
        const double clamped = value < 0.0 ? 0.0 : 1.0;
        qWarning() << "BacklightHandler::setBacklightIntesity: intensity" << value
                   << "out of range, using" << clamped;
        value = clamped;
    }

    const BacklightWords words = backlightWords(value);
    emit writeToI2C(backlightI2CAddress, BrightnessRegister,
                    wordMostSignificantFirst(words.brightness));
    emit writeToI2C(backlightI2CAddress, CurrentRegister, wordMostSignificantFirst(words.current));
    // The tag gets the clamped value, so it shows what was written and not what was asked for.
    m_backlightIntensity->setValue(QVariant(value));
}

void BacklightHandler::readLightSensor()
{
    myI2CHandler->i2cRead(lighSensorI2CAddress, SensorResultRegister, WordBytes);
}

void BacklightHandler::recieveLightSensorResult(quint8 address, quint8 registerRead,
                                                QByteArray data)
{
    // Results for other chips, such as the battery gauge, arrive here too.
    if (address != lighSensorI2CAddress)
        return;
    Tag* lightTag = tagDatabasePtr->get(QLatin1String(LightSensorTagName));
    if (!lightTag)
        return;
    if (registerRead != SensorResultRegister || data.size() < WordBytes)
        return;
    lightTag->setValue(QVariant(lightSensorValue(quint8(data.at(0)), quint8(data.at(1)))));
}
