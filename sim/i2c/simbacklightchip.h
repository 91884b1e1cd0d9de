#pragma once

#include "simi2cchip.h"

// The display's backlight chip at 0x2D: two 16-bit registers, most
// significant byte first, that the unit only writes: register 0 sets the
// brightness, register 2 the drive current (at most 4095 counts).
class SimBacklightChip : public SimI2cChip
{
public:
    static constexpr quint8 Address = 0x2D;
    static constexpr quint8 BrightnessRegister = 0;
    static constexpr quint8 CurrentRegister = 2;

    SimBacklightChip();

    quint16 brightness() const { return registerValue(BrightnessRegister); }
    quint16 current() const { return registerValue(CurrentRegister); }
};
