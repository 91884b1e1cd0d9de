#pragma once

#include <QString>

#include <functional>

class QCommandLineOption;
class QCommandLineParser;

// Output and option handling that the simulator programs share.
namespace SimCommandLine {

// One line on stdout, flushed at once: scripts read the output as it comes.
void printLine(const QString& line);
// One line on stderr.
void printError(const QString& line);

// Hands each value of a repeatable option to `take`, in order. At the first
// value it refuses: "<program>: bad --<option> <value>" on stderr, and false.
bool takeEach(const QCommandLineParser& parser, const QCommandLineOption& option,
              const QString& program, const std::function<bool(const QString&)>& take);

} // namespace SimCommandLine
