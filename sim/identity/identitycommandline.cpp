#include "identitycommandline.h"

#include "identityserver.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

using SimCommandLine::ParseResult;

namespace IdentityCommandLine {

namespace {
const QString Program = QStringLiteral("identity-sim");

// "MS:TEXT", the text escaped as unescape() reads it and not empty.
bool parseTimedText(const QString& spec, int* atMs, QByteArray* text)
{
    const int colon = spec.indexOf(QLatin1Char(':'));
    return colon > 0 && SimCommandLine::parseNumber(spec.left(colon), atMs)
        && unescape(spec.mid(colon + 1), text) && !text->isEmpty();
}
} // namespace

bool unescape(const QString& written, QByteArray* text)
{
    const QByteArray utf8 = written.toUtf8();
    QByteArray result;
    for (int i = 0; i < utf8.size(); ++i) {
        if (utf8.at(i) != '\\') {
            result += utf8.at(i);
            continue;
        }
        if (++i == utf8.size())
            return false;
        switch (utf8.at(i)) {
        case 'n':
            result += '\n';
            break;
        case 'r':
            result += '\r';
            break;
        case 't':
            result += '\t';
            break;
        case '0':
            result += '\0';
            break;
        case '\\':
            result += '\\';
            break;
        default:
            return false;
        }
    }
    *text = result;
    return true;
}

QString escape(const QByteArray& text)
{
    QString escaped;
    for (const char byte : text) {
        switch (byte) {
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        case '\0':
            escaped += QLatin1String("\\0");
            break;
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        default:
            if (quint8(byte) < 0x20 || byte == 0x7F)
                escaped += QStringLiteral("\\x%1").arg(quint8(byte), 2, 16, QLatin1Char('0'));
            else
                escaped += QLatin1Char(byte);
        }
    }
    // Bytes of UTF-8 texts were taken one by one: decode them as a whole.
    return QString::fromUtf8(escaped.toLatin1());
}

ParseResult parse(const QStringList& arguments, IdentitySimOptions* options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated identity server on a local socket (under TMPDIR, user-only access).\n"
        "Prints every text it receives. Sends and closes are timed from the first\n"
        "client's connection, --exit-after from the start. In TEXT, \\n, \\r, \\t, \\0 and \\\\ "
        "stand for\n"
        "their bytes: \"ping\\nping\\n\" sends two lines in one write."));
    parser.addHelpOption();
    const QCommandLineOption nameOption(
        QStringLiteral("name"), QStringLiteral("Local socket name (default orvane_id_server)."),
        QStringLiteral("name"), QString::fromLatin1(IdentityServer::DefaultName));
    const QCommandLineOption sendOption(
        QStringLiteral("send"),
        QStringLiteral("Send a text to every client, in one write: MS:TEXT (repeatable)."),
        QStringLiteral("spec"));
    const QCommandLineOption everyOption(QStringLiteral("every"),
                                         QStringLiteral("Send a text every MS: MS:TEXT."),
                                         QStringLiteral("spec"));
    const QCommandLineOption closeOption(
        QStringLiteral("close-at"), QStringLiteral("Close every connection at MS (repeatable)."),
        QStringLiteral("ms"));
    const QCommandLineOption exitOption(QStringLiteral("exit-after"),
                                        QStringLiteral("End after ms."), QStringLiteral("ms"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
                                         QStringLiteral("Do not print the texts received."));
    parser.addOptions(
        { nameOption, sendOption, everyOption, closeOption, exitOption, quietOption });

    ParseResult result = SimCommandLine::parseArguments(&parser, arguments, Program);
    if (!result.isRun())
        return result;

    IdentitySimOptions parsed;
    parsed.name = parser.value(nameOption);
    if (parsed.name.isEmpty() || parsed.name.contains(QLatin1Char('/')))
        return ParseResult::refused(Program + QStringLiteral(": --name takes a plain name"));
    QString refusal
        = SimCommandLine::refusalOfEach(parser, sendOption, Program, [&](const QString& spec) {
              IdentitySimOptions::TimedText send;
              if (!parseTimedText(spec, &send.atMs, &send.text))
                  return false;
              parsed.sends.append(send);
              return true;
          });
    if (refusal.isEmpty() && parser.isSet(everyOption)
        && (!parseTimedText(parser.value(everyOption), &parsed.repeatPeriodMs, &parsed.repeatText)
            || parsed.repeatPeriodMs == 0))
        refusal = Program + QStringLiteral(": bad --every ") + parser.value(everyOption);
    if (refusal.isEmpty())
        refusal
            = SimCommandLine::refusalOfEach(parser, closeOption, Program, [&](const QString& ms) {
                  int at = 0;
                  if (!SimCommandLine::parseNumber(ms, &at))
                      return false;
                  parsed.closeAtMs.append(at);
                  return true;
              });
    if (refusal.isEmpty() && parser.isSet(exitOption)
        && !SimCommandLine::parseNumber(parser.value(exitOption), &parsed.exitAfterMs))
        refusal = Program + QStringLiteral(": --exit-after takes ms");
    if (!refusal.isEmpty())
        return ParseResult::refused(refusal);
    parsed.quiet = parser.isSet(quietOption);
    *options = parsed;
    return result;
}

} // namespace IdentityCommandLine
