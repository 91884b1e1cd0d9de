#pragma once

#include "baseunitcodec.h"
#include "baseunitcommandline.h"
#include "baseunitscript.h"
#include "simcommandline.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVector>

// What baseunit-sim is asked to do, as its command line gives it: a plain
// record that BaseUnitSimCommandLine::parse() fills and main applies. Times
// are ms after the start.
struct BaseUnitSimOptions
{
    // --fault MS:KIND[:ID[:HEX]]
    struct Fault
    {
        enum class Kind {
            BadCrc, // the message sent with one bit of the frame CRC flipped
            BadHeaderCrc, // ... of the header CRC
            Bytewise, // the message sent one byte per write
            Joined, // two copies of the message in one write
            Close, // the newest connection closed
            Abort, // ... aborted
            Refuse, // no more connections accepted
            Accept // connections accepted again
        };
        int atMs = 0;
        Kind kind = Kind::BadCrc;
        // The message the first four kinds send (CMD 01 unless given).
        quint8 msgId = BaseUnitCodec::Cmd;
        QByteArray body = QByteArray(1, '\x01');
    };

    BaseUnitCommandLine::Listen listen;
    // --ack-delay, --withhold-acks, --wrong-ack, --no-heartbeat-ack, --silent,
    // --heartbeat, --keep-on-crc-error
    BaseUnitScript::Faults faults;
    // The answers to the INITs in order, --initack-delay in each; never
    // empty (code 0 when none is given).
    QList<BaseUnitScript::InitAckReply> initAcks { BaseUnitScript::InitAckReply() };
    QVector<BaseUnitCommandLine::TimedMessage> sends; // to the newest open connection
    QVector<BaseUnitCommandLine::TimedMessage> repeats; // every `ms`, to every open connection
    QVector<Fault> scheduledFaults;
    bool quiet = false;
};

// baseunit-sim's command line, read into BaseUnitSimOptions without touching
// anything: every value is checked here, so a refused option ends the program
// before it listens.
namespace BaseUnitSimCommandLine {

// `arguments` with the program first. On Run, `options` holds the result;
// otherwise it is left as it was.
SimCommandLine::ParseResult parse(const QStringList& arguments, BaseUnitSimOptions* options);

// "MS:KIND[:ID[:HEX]]", as --fault gives it.
bool parseFault(const QString& spec, BaseUnitSimOptions::Fault* fault);

} // namespace BaseUnitSimCommandLine
