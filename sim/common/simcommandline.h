#pragma once

#include <QString>
#include <QVector>

#include <functional>
#include <initializer_list>
#include <limits>

class QCommandLineOption;
class QCommandLineParser;

// Output and option handling that the simulator programs share.
namespace SimCommandLine {

// A whole number written in decimal or, after "0x", in hexadecimal, from min
// to max. False for anything else (signs inside a hexadecimal number, trailing
// text, out of range).
bool parseNumber(const QString& text, qint64* value, qint64 min, qint64 max);
// The same for counts, times in ms and ids: an int from 0 to max.
bool parseNumber(const QString& text, int* value, int max = std::numeric_limits<int>::max());

// One line on stdout, flushed at once: scripts read the output as it comes.
void printLine(const QString& line);
// One line on stderr.
void printError(const QString& line);

// Hands each value of a repeatable option to `take`, in order. At the first
// value it refuses: "<program>: bad --<option> <value>" on stderr, and false.
bool takeEach(const QCommandLineParser& parser, const QCommandLineOption& option,
              const QString& program, const std::function<bool(const QString&)>& take);
// The same without printing: the refusal's line, or an empty string when
// `take` took every value.
QString refusalOfEach(const QCommandLineParser& parser, const QCommandLineOption& option,
                      const QString& program, const std::function<bool(const QString&)>& take);

// Takes each value of a repeatable option into `list`, each read by
// `parseOne` (bool(const QString&, T*)); the refusal's line for the first
// value refused, or an empty string.
template<typename T, typename Parse>
QString takeEachInto(const QCommandLineParser& parser, const QCommandLineOption& option,
                     const QString& program, QVector<T>* list, Parse parseOne)
{
    return refusalOfEach(parser, option, program, [list, parseOne](const QString& spec) {
        T item;
        if (!parseOne(spec, &item))
            return false;
        list->append(item);
        return true;
    });
}

// Runs the readers in order: the first refusal's line, or an empty string
// when none refuses.
QString firstRefusal(std::initializer_list<std::function<QString()>> readers);

// What a simulator's command-line parser decided, for main to act on.
struct ParseResult
{
    enum class Outcome { Run, Help, Refused };
    Outcome outcome = Outcome::Run;
    // The help text, or the refusal's line ("<program>: ...").
    QString message;
    // A refusal's exit code: 1 when the command line does not parse (as
    // QCommandLineParser::process() ends), 2 for a value that is refused.
    int exitCode = 0;

    static ParseResult refused(const QString& line, int exitCode = 2);
    bool isRun() const { return outcome == Outcome::Run; }
};

// Reads `arguments` (the program first) into `parser` as
// QCommandLineParser::process() does, without ending the process: Help for
// --help, Refused (exit code 1, Qt's message) for an unknown option or a
// missing value, else Run.
ParseResult parseArguments(QCommandLineParser* parser, const QStringList& arguments,
                           const QString& program);
// Prints a help text on stdout or a refusal on stderr and returns the exit
// code, as QCommandLineParser::process() would; -1 for Run.
int report(const ParseResult& result);

// What every simulator's parser does once `parser` holds its options: reads
// `arguments` as parseArguments() does and, on Run, lets `read` fill a fresh
// record from the parser (QString(Options*): the refusal's line, or an empty
// string). A refusal is Refused with exit code 2 and leaves `*options` as it
// was; otherwise the record replaces it.
template<typename Options, typename Read>
ParseResult parseInto(QCommandLineParser* parser, const QStringList& arguments,
                      const QString& program, Options* options, Read read)
{
    const ParseResult result = parseArguments(parser, arguments, program);
    if (!result.isRun())
        return result;
    Options parsed;
    const QString refused = read(&parsed);
    if (!refused.isEmpty())
        return ParseResult::refused(refused);
    *options = parsed;
    return result;
}

} // namespace SimCommandLine
