#pragma once

#include "bootloadersim.h"
#include "simcommandline.h"

#include <QString>
#include <QStringList>

// What bootloader-sim is asked to do, as its command line gives it: a plain
// record that BootloaderSimCommandLine::parse() fills and main applies.
struct BootloaderSimOptions
{
    BootloaderSim::Options sim; // the chip, its boot loader and its faults
    QString logFile; // the command log, written on exit; empty: none
    QString dumpFile; // the flash, written on exit; empty: none
    bool verbose = false; // each command log line on stderr as it happens
};

// bootloader-sim's command line, read into BootloaderSimOptions without
// touching anything: every value is checked here, so a refused option ends
// the program before the pseudo-terminal exists.
namespace BootloaderSimCommandLine {

// `arguments` with the program first. On Run, `options` holds the result;
// otherwise it is left as it was.
SimCommandLine::ParseResult parse(const QStringList& arguments, BootloaderSimOptions* options);

} // namespace BootloaderSimCommandLine
