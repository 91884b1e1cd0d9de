#include "librarysimcommandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

using SimCommandLine::firstRefusal;
using SimCommandLine::parseNumber;
using SimCommandLine::ParseResult;
using SimCommandLine::takeEachInto;

namespace LibrarySimCommandLine {

namespace {

const QString Program = QStringLiteral("baseunit-sim-library");

// Every option of baseunit-sim-library, in the order of its help text.
struct Options
{
    const BaseUnitCommandLine::ListenOptions listen {};
    const QCommandLineOption initAck {
        QStringLiteral("initack"), QStringLiteral("Answer to every INIT: CODE[:TEXT]. Default 0."),
        QStringLiteral("answer")
    };
    const QCommandLineOption send {
        QStringLiteral("send"),
        QStringLiteral("MS after the first INIT, send a message to every remote that has\n"
                       "sent INIT: MS:ID[:HEX] (repeatable)."),
        QStringLiteral("spec")
    };

    void addTo(QCommandLineParser* parser) const
    {
        parser->addOptions({ listen.address, listen.port, initAck, send, listen.exitAfter });
    }
};

// "CODE[:TEXT]"; the last --initack given counts.
QString readInitAck(const QCommandLineParser& parser, const Options& o, LibrarySimOptions* options)
{
    if (!parser.isSet(o.initAck))
        return QString();
    const QString spec = parser.value(o.initAck);
    const int colon = spec.indexOf(QLatin1Char(':'));
    int code = 0;
    if (!parseNumber(colon < 0 ? spec : spec.left(colon), &code, 0xFFFF))
        return Program + QStringLiteral(": bad --initack ") + spec;
    options->initAckCode = quint16(code);
    options->initAckText = colon < 0 ? QByteArray() : spec.mid(colon + 1).toLatin1();
    return QString();
}

} // namespace

ParseResult parse(const QStringList& arguments, LibrarySimOptions* options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated base unit in library mode: the link library's accepting TCP\n"
        "transport and base-side connection serve the G-link on a loopback address."));
    parser.addHelpOption();
    const Options o;
    o.addTo(&parser);
    return SimCommandLine::parseInto(
        &parser, arguments, Program, options, [&](LibrarySimOptions* parsed) {
            return firstRefusal({
                [&] {
                    return BaseUnitCommandLine::readListenAddress(parser, o.listen, Program,
                                                                  &parsed->listen);
                },
                [&] { return readInitAck(parser, o, parsed); },
                [&] {
                    return takeEachInto(parser, o.send, Program, &parsed->sends,
                                        &BaseUnitCommandLine::parseTimedMessage);
                },
                [&] {
                    return BaseUnitCommandLine::readExitAfter(parser, o.listen, Program,
                                                              &parsed->listen);
                },
            });
        });
}

} // namespace LibrarySimCommandLine
