/*
 * Keeps the gauge's figures as 16-bit words in SimI2cChip's registers, so a setter here changes
 * what the next bus read of that register returns.
 */
#include "simfuelgauge.h"

namespace {
constexpr int DefaultStateOfCharge = 80;
constexpr int DefaultAverageCurrent = -350;
constexpr int DefaultDesignCapacity = 3400;
} // namespace

SimFuelGauge::SimFuelGauge()
    : SimI2cChip(Address, QStringLiteral("fuel gauge"), ByteOrder::LeastSignificantFirst)
{
    setStateOfCharge(DefaultStateOfCharge);
    setAverageCurrent(DefaultAverageCurrent);
    setDesignCapacity(DefaultDesignCapacity);
}

void SimFuelGauge::setStateOfCharge(int percent)
{
    setRegisterValue(RelativeStateOfChargeRegister, quint16(qBound(0, percent, 100)));
}

int SimFuelGauge::stateOfCharge() const
{
    return registerValue(RelativeStateOfChargeRegister);
}

// Currents beyond 16 bits are clamped, then stored as two's complement: -350 becomes 0xFEA2, sent
// as A2 FE.
void SimFuelGauge::setAverageCurrent(int milliampere)
{
    setRegisterValue(AverageCurrentRegister, quint16(qint16(qBound(-32768, milliampere, 32767))));
}

int SimFuelGauge::averageCurrent() const
{
    // The cast restores the sign; without it 0xFEA2 would come back as 65186.
    return qint16(registerValue(AverageCurrentRegister));
}

// Takes 0 to 65535; the cast keeps only the low 16 bits.
void SimFuelGauge::setDesignCapacity(int milliampereHours)
{
    setRegisterValue(DesignCapacityRegister, quint16(milliampereHours));
}

int SimFuelGauge::designCapacity() const
{
    return registerValue(DesignCapacityRegister);
}
