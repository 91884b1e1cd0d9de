#pragma once

#include "baseunitcommandline.h"
#include "pairingserver.h"
#include "simcommandline.h"

#include <QStringList>
#include <QVector>

// What pairing-sim is asked to do, as its command line gives it: a plain
// record that PairingSimCommandLine::parse() fills and main applies.
struct PairingSimOptions
{
    BaseUnitCommandLine::Listen listen;
    QVector<PairingServer::ServedApp> offers;
    PairingServer::Faults faults;
    bool quiet = false;
};

// pairing-sim's command line, read into PairingSimOptions before anything
// listens. It reads nothing but the command line, except that an offered
// directory must exist.
namespace PairingSimCommandLine {

// `arguments` with the program first. On Run, `options` holds the result;
// otherwise it is left as it was.
SimCommandLine::ParseResult parse(const QStringList& arguments, PairingSimOptions* options);

// "DIR[:TYPE[:VERSION[:NAME]]]": the entry's pairAppPath is DIR's name.
bool parseOffer(const QString& spec, PairingServer::ServedApp* app);
// "KIND[:ARG[:ARG]]", added to `faults`.
bool parseFault(const QString& spec, PairingServer::Faults* faults);

} // namespace PairingSimCommandLine
