#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

// How a simulated boot loader presents itself, and the faults it is scripted
// to show. Plain record; parse() reads the simulator's command-line forms.
struct BootloaderConfig
{
    enum class EraseForm {
        Extended, // announces 0x44 (both real devices)
        Legacy, // announces 0x43 instead
        None // announces neither
    };

    struct Faults
    {
        int silentSyncs = 0; // ignore this many synchronisation bytes
        int earlyZeros = 0; // send this many 0x00 before the sync ACK
        int syncReply = -1; // answer synchronisation with this byte instead of ACK
        int silentCommand = -1; // never answer this command code
        int replyCommand = -1; // answer this command code with replyByte only
        int replyByte = 0x1F;
        int nackWriteBlock = 0; // NACK the Nth WRITE MEMORY data block (from 1)
        qint64 corruptReadAddress = -1; // flip the bits of this byte in READ MEMORY replies
        int eraseDelayMs = 0; // before the ACK of an erase or a readout unprotect
        int writeDelayMs = 0; // before the ACK of each write block
    };

    // Erases and writes take the chip's datasheet times (the ACK comes that
    // much later) and their log lines say how long: "... in 22130 us".
    bool timed = false;
    quint8 version = 0x31;
    int productId = -1; // -1: the chip's own
    EraseForm eraseForm = EraseForm::Extended;
    QVector<quint8> extraCommands; // announced in GET besides the usual ones
    Faults faults;

    // One fault in the form "name=value" (numbers decimal or 0x-hex), e.g.
    // "silent-syncs=2", "nack-write-block=3", "corrupt-read=0x08000010".
    bool parseFault(const QString& spec, QString* error);
    static QStringList faultNames();
};
