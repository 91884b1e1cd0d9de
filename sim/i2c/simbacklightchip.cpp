/*
 * Hands address, name and byte order to SimI2cChip, which does the rest.
 */
#include "simbacklightchip.h"

SimBacklightChip::SimBacklightChip()
    : SimI2cChip(Address, QStringLiteral("backlight"), ByteOrder::MostSignificantFirst)
{
}
