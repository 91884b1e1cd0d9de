#include "simcommandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>

namespace SimCommandLine {

bool parseNumber(const QString& text, qint64* value, qint64 min, qint64 max)
{
    bool ok = false;
    qint64 number = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = text.mid(2);
        if (!digits.startsWith(QLatin1Char('-')) && !digits.startsWith(QLatin1Char('+')))
            number = digits.toLongLong(&ok, 16);
    } else {
        number = text.toLongLong(&ok, 10);
    }
    if (!ok || number < min || number > max)
        return false;
    *value = number;
    return true;
}

bool parseNumber(const QString& text, int* value, int max)
{
    qint64 number = 0;
    if (!parseNumber(text, &number, 0, max))
        return false;
    *value = int(number);
    return true;
}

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
    const QString refusal = refusalOfEach(parser, option, program, take);
    if (refusal.isEmpty())
        return true;
    printError(refusal);
    return false;
}

QString refusalOfEach(const QCommandLineParser& parser, const QCommandLineOption& option,
                      const QString& program, const std::function<bool(const QString&)>& take)
{
    for (const QString& value : parser.values(option)) {
        if (!take(value))
            return QStringLiteral("%1: bad --%2 %3").arg(program, option.names().first(), value);
    }
    return QString();
}

QString firstRefusal(std::initializer_list<std::function<QString()>> readers)
{
    for (const std::function<QString()>& read : readers) {
        const QString refused = read();
        if (!refused.isEmpty())
            return refused;
    }
    return QString();
}

ParseResult ParseResult::refused(const QString& line, int exitCode)
{
    ParseResult result;
    result.outcome = Outcome::Refused;
    result.message = line;
    result.exitCode = exitCode;
    return result;
}

ParseResult parseArguments(QCommandLineParser* parser, const QStringList& arguments,
                           const QString& program)
{
    if (!parser->parse(arguments))
        return ParseResult::refused(program + QStringLiteral(": ") + parser->errorText(), 1);
    if (parser->isSet(QStringLiteral("help")) || parser->isSet(QStringLiteral("help-all"))) {
        ParseResult help;
        help.outcome = ParseResult::Outcome::Help;
        help.message = parser->helpText();
        return help;
    }
    return ParseResult();
}

int report(const ParseResult& result)
{
    switch (result.outcome) {
    case ParseResult::Outcome::Run:
        return -1;
    case ParseResult::Outcome::Help:
        std::fputs(qPrintable(result.message), stdout);
        std::fflush(stdout);
        return 0;
    case ParseResult::Outcome::Refused:
        printError(result.message);
        return result.exitCode;
    }
    return -1;
}

} // namespace SimCommandLine
