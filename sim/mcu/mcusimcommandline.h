#pragma once

#include "mcusimoptions.h"
#include "simcommandline.h"

#include <QStringList>

// mcusim's command line, read into McuSimOptions without touching anything:
// every value is checked here, so a refused option ends the program before
// the pseudo-terminal exists. Only what needs the tag tables (the names of
// --set) is checked when the options are applied.
namespace McuSimCommandLine {

// `arguments` with the program first; `environmentRoot` is
// $ORVANE_DEVICE_ROOT, the device root when --root is not given. On Run,
// `options` holds the result; otherwise it is left as it was.
SimCommandLine::ParseResult parse(const QStringList& arguments, const QString& environmentRoot,
                                  McuSimOptions* options);

// One line of a --commands file (without its newline). Skip for a blank
// line or a comment ("#" first); Refused for anything else that is not a
// command, `command` then left as it was.
enum class CommandLine { Command, Skip, Refused };
CommandLine parseCommand(const QString& line, McuSimOptions::Command* command);

} // namespace McuSimCommandLine
