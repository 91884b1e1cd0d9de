#pragma once

#include "mcufaults.h"
#include "mcunotificationservice.h"
#include "mcusimulator.h"
#include "mcusystemeventservice.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

// What mcusim is asked to do, as its command line gives it: a plain record
// that McuSimCommandLine::parse() fills and main applies. Times ("at") are ms
// after the start; an empty optional is an option not given.
struct McuSimOptions
{
    struct Injection // --at MS:KIND[:SERVICE[:HEX]]
    {
        int atMs = 0;
        McuSimulator::Injection kind = McuSimulator::Injection::GoodFrame;
        quint8 serviceId = 1;
        QByteArray payload = QByteArray(1, '\x5A');
    };
    struct Send // --send MS:SERVICE:CLASS[:HEX]
    {
        int atMs = 0;
        quint8 serviceId = 0;
        quint8 messageClass = 0;
        QByteArray payload;
    };
    struct TimedBytes // --tunnel-frame, --forward: MS:HEX
    {
        int atMs = 0;
        QByteArray bytes;
    };
    struct TimedNotification // --notify MS:REF:KIND:TARGET:SEVERITY[:TEXT]
    {
        int atMs = 0;
        McuNotificationService::Notification notification;
    };
    struct TimedWithdrawal // --withdraw MS:REF
    {
        int atMs = 0;
        quint16 reference = 0;
    };
    struct FieldValue // --set NAME=VALUE; the name is checked against the tables
    {
        QString spec; // as given, for the refusal
        QString name;
        qlonglong value = 0;
    };
    struct Answer // --answer NAME=HEX
    {
        QString name;
        QByteArray value;
    };
    struct TimedState // --state-at MS:VALUE
    {
        int atMs = 0;
        quint8 state = 0;
    };
    struct KeyRequest // --ask-key MS:NAME
    {
        int atMs = 0;
        QString name;
    };
    // One line of the --commands file: "set NAME=VALUE",
    // "notify REF:KIND:TARGET:SEVERITY[:TEXT]", "withdraw REF" or "wait MS".
    struct Command
    {
        enum class Kind { Set, Notify, Withdraw, Wait };
        Kind kind = Kind::Set;
        FieldValue field; // set
        McuNotificationService::Notification notification; // notify
        quint16 reference = 0; // withdraw
        int waitMs = 0; // wait
    };

    QString root; // the device root: --root, else $ORVANE_DEVICE_ROOT
    McuFaults faults; // --silent, --start-delay, --ack-delay, --drop-acks
    bool quiet = false;
    QVector<quint8> echoServices;
    std::optional<int> withholdRequests; // -1: never ask
    QVector<Injection> injections;
    QVector<Send> sends;
    QVector<TimedNotification> notifications;
    QVector<TimedWithdrawal> withdrawals;
    QVector<TimedBytes> tunnelFrames;
    QVector<TimedBytes> forwards;
    std::optional<int> exitAfterMs;
    // Followed while the simulator runs: its lines run in order, those
    // appended later too (McuCommandRunner). Empty: none.
    QString commandsFile;

    // The firmware's services 0, 1 and 2, with the tag tables of this
    // Applications directory; empty: no firmware, and none of the options
    // below may be given.
    QString firmwareDir;
    std::optional<McuSystemEventService::Reply> selectReply;
    std::optional<McuSystemEventService::Reply> armReply;
    std::optional<int> resetAckAfterMs;
    std::optional<int> imagePeriodMs;
    std::optional<int> ignoreRequests;
    QVector<FieldValue> fieldValues;
    QVector<Answer> answers;
    QVector<TimedState> states;
    std::optional<int> shutdownAtMs;
    std::optional<int> restartAtMs;
    QVector<KeyRequest> keyRequests;
};
