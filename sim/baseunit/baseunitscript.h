#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What the simulated base unit does on its own, shared by every session of a
// server (and a tunnel given the same script): faults that hold until they
// are changed, and the INITACK answers. Plain class; sessions read it each
// time they act, so a test may change it at any moment.
class BaseUnitScript
{
public:
    enum class AckForm {
        Correct, // same stream and msgId as the message
        WrongMsgId, // msgId + 1
        WrongStream // stream with its low bit flipped
    };

    struct Faults
    {
        bool silent = false; // writes nothing by itself: no acks, no heartbeat acks, no INITACK
        bool ackHeartbeats = true; // false: heartbeats go unanswered
        int ackDelayMs = 0; // acks of messages other than heartbeats go out this late
        int withholdAcks = 0; // the next n messages (not heartbeats) get no ack; -1: none ever
        AckForm ackForm = AckForm::Correct;
        int heartbeatIntervalMs = 0; // > 0: send a HEARTBEAT after this long without sending
        bool closeOnCrcError = true; // a corrupt frame or header ends the connection
        int splitGapMs = 20; // pause between the writes of a split frame
    };

    // One answer to one INIT. `answer` false: the INIT is acknowledged only.
    struct InitAckReply
    {
        bool answer = true;
        quint16 code = 0;
        QByteArray text;
        int delayMs = 0; // after the INIT's acknowledgement
    };
    static constexpr quint16 NoError = 0;
    static constexpr quint16 BuNotReady = 3;
    static constexpr quint16 AppChecksumError = 4;

    Faults faults;

    // The answers to the coming INITs, in order, over all connections and
    // the tunnel; the last one stays and answers every later INIT. The
    // default is one answer, code 0 with no text.
    void setInitAckSequence(const QList<InitAckReply>& replies);
    void setInitAck(quint16 code, const QByteArray& text = QByteArray());
    void setNoInitAck();
    InitAckReply takeInitAck();
    int initCount() const { return inits; } // INITs answered (or not) so far

    // Parses "CODE[:TEXT]" or "none" (the command line's form).
    static bool parseInitAck(const QString& spec, InitAckReply* reply);
    // Parses "correct", "msgid" or "stream".
    static bool parseAckForm(const QString& name, AckForm* form);

private:
    QList<InitAckReply> initAcks { InitAckReply() };
    int inits = 0;
};
