#pragma once

#include "simi2cchip.h"

// The ambient-light sensor at 0x44: register 1 is its configuration, register
// 0 its result, both 16 bits, most significant byte first. The result holds a
// 4-bit exponent above a 12-bit mantissa.
class SimLightSensor : public SimI2cChip
{
public:
    static constexpr quint8 Address = 0x44;
    static constexpr quint8 ResultRegister = 0;
    static constexpr quint8 ConfigurationRegister = 1;

    SimLightSensor();

    void setResult(int exponent, int mantissa);
    void setRawResult(quint16 raw) { setRegisterValue(ResultRegister, raw); }
    quint16 configuration() const { return registerValue(ConfigurationRegister); }
    bool isConfigured() const { return writeCount(ConfigurationRegister) > 0; }
};
