#pragma once

#include "simi2cchip.h"

// The battery's fuel gauge at 0x0B: a Smart Battery Data gauge whose word
// registers answer least significant byte first. Only the registers the unit
// reads carry values.
class SimFuelGauge : public SimI2cChip
{
public:
    static constexpr quint8 Address = 0x0B;
    static constexpr quint8 AverageCurrentRegister = 0x0B; // mA, signed
    static constexpr quint8 RelativeStateOfChargeRegister = 0x0D; // percent
    static constexpr quint8 DesignCapacityRegister = 0x18; // mAh

    SimFuelGauge();

    void setStateOfCharge(int percent);
    int stateOfCharge() const;
    void setAverageCurrent(int milliampere);
    int averageCurrent() const;
    void setDesignCapacity(int milliampereHours);
    int designCapacity() const;
};
