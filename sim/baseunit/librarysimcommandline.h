#pragma once

#include "baseunitcommandline.h"
#include "simcommandline.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>

// What baseunit-sim-library is asked to do, as its command line gives it: a
// plain record that LibrarySimCommandLine::parse() fills and main applies.
struct LibrarySimOptions
{
    BaseUnitCommandLine::Listen listen;
    // The INITACK that answers every INIT.
    quint16 initAckCode = 0;
    QByteArray initAckText;
    // Sent to every remote that has sent INIT, `ms` after the first INIT.
    QVector<BaseUnitCommandLine::TimedMessage> sends;
};

// baseunit-sim-library's command line, read into LibrarySimOptions without
// touching anything: a refused option ends the program before it listens.
namespace LibrarySimCommandLine {

// `arguments` with the program first. On Run, `options` holds the result;
// otherwise it is left as it was.
SimCommandLine::ParseResult parse(const QStringList& arguments, LibrarySimOptions* options);

} // namespace LibrarySimCommandLine
