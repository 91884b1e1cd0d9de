#pragma once

// Faults the simulated firmware keeps up until they are changed. One-shot
// faults on single frames are McuSimulator::inject.
struct McuFaults
{
    bool silent = false; // reads and logs every frame, writes nothing
    int startDelayMs = 0; // frames read earlier than this after start() are ignored
    int ackDelayMs = 0; // acknowledgements of class-1 messages go out this late
    int dropAcks = 0; // the next n acknowledgements are not sent; -1: none ever
    // The firmware retransmits every 50 ms. Tests that are not about
    // retransmission set it longer, so a loaded machine does not turn one
    // message into several.
    int retransmitIntervalMs = 50;
};
