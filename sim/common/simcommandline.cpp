#include "simcommandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>

namespace SimCommandLine {

void printLine(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

void printError(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stderr);
}

bool takeEach(const QCommandLineParser& parser, const QCommandLineOption& option,
              const QString& program, const std::function<bool(const QString&)>& take)
{
    for (const QString& value : parser.values(option)) {
        if (!take(value)) {
            printError(
                QStringLiteral("%1: bad --%2 %3").arg(program, option.names().first(), value));
            return false;
        }
    }
    return true;
}

} // namespace SimCommandLine
