#pragma once

// The microcontroller classes the programmer knows.
enum StmDeviceType {
    STM_UNKNOWN = 0,
    STM32L47XXX = 1, // STM32L47x/48x
    STM32F76XXX = 2 // STM32F76x/77x
};
