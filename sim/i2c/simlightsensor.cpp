/*
 * Sets up the sensor's address and word order and packs results into its 16-bit result word.
 */
#include "simlightsensor.h"

namespace {
constexpr int ExponentShift = 12;
constexpr int MantissaMask = 0x0FFF;
constexpr int ExponentMask = 0x0F;
} // namespace

SimLightSensor::SimLightSensor()
    : SimI2cChip(Address, QStringLiteral("light sensor"), ByteOrder::MostSignificantFirst)
{
}

// Each field is cut to its width: 3 and 0x123 make 0x3123, and an exponent of 16 becomes 0.
void SimLightSensor::setResult(int exponent, int mantissa)
{
    setRawResult(quint16((exponent & ExponentMask) << ExponentShift | (mantissa & MantissaMask)));
}
