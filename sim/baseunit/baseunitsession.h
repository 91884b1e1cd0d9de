#pragma once

#include "baseunitcodec.h"
#include "baseunitframereader.h"
#include "baseunitscript.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class QTimer;

// One G-link connection seen from the base unit, whatever carries it: the
// carrier adapter feeds received bytes to receiveBytes() and writes every
// writeRequested() chunk as one write (BaseUnitTcpAdapter on a TCP socket,
// BaseUnitTunnel as tunnel frames). The session acknowledges messages,
// answers INIT with the script's INITACK, sends what a test asks for, applies
// the script's faults, and records and logs everything it receives with
// monotonic times. Lives in the thread that creates it.
class BaseUnitSession : public QObject
{
    Q_OBJECT
public:
    enum class Carrier { Tcp, Tunnel };

    // One received frame (good or not), with the process-monotonic time it
    // was taken from the stream.
    struct Record
    {
        enum class Kind { Message, Ack, OtherType, HeaderCrcError, FrameCrcError };
        qint64 atMs = 0;
        Kind kind = Kind::Message;
        BaseUnitHeader header; // meaningless for the two errors
        QByteArray body;
        QByteArray raw;
    };

    // Ways to put a message frame on the carrier.
    enum class WriteForm {
        Whole, // one write
        BadFrameCrc, // one write, one bit of the frame CRC flipped
        BadHeaderCrc, // one write, one bit of the header CRC flipped
        ByteByByte // one write per byte, `splitGapMs` apart
    };

    // `name` goes in front of every log line ("tcp 127.0.0.1:40000", "tunnel").
    BaseUnitSession(Carrier carrier, std::shared_ptr<BaseUnitScript> script, const QString& name,
                    QObject* parent = nullptr);
    ~BaseUnitSession() override;

    // The process-monotonic clock of records and log lines, in ms.
    static qint64 clockMs();

    // Carrier side.
    void open(); // the carrier is up: connected()
    void receiveBytes(const QByteArray& bytes);
    void carrierClosed(); // the carrier is gone: disconnected() (once); nothing is written any more
    void end(); // the remote left (tunnel): disconnected() (once); writes still go out

    Carrier carrier() const { return kind; }
    QString name() const { return label; }
    bool isOpen() const { return opened && !ended; }
    BaseUnitScript* script() const { return shared.get(); }

    // What was received.
    bool hasInit() const { return initSeen; }
    BaseUnitInit lastInit() const { return init; }
    QVector<Record> records() const { return history; }
    QList<QByteArray> bodies(quint8 msgId) const; // received messages with this id, in order
    int messageCount(quint8 msgId) const;
    int ackCount(quint8 msgId) const; // acknowledgements received for this msgId
    QStringList log() const { return lines; }

    // Sending. Messages carry the stream byte of their id and the current time.
    QByteArray frameFor(quint8 msgId, const QByteArray& body) const;
    void send(quint8 msgId, const QByteArray& body, WriteForm form = WriteForm::Whole);
    void sendCmd(const QByteArray& body) { send(BaseUnitCodec::Cmd, body); }
    void sendPeriodicData(const QByteArray& body) { send(BaseUnitCodec::PeriodicData, body); }
    void sendServiceForward(const QByteArray& body) { send(BaseUnitCodec::ServiceForward, body); }
    void sendBaseStatus(const QByteArray& body) { send(BaseUnitCodec::BaseStatus, body); }
    void sendInitAck(quint16 code, const QByteArray& text = QByteArray());
    void sendHeartbeat();
    // `bytes` cut at the given offsets (ascending, inside the bytes), one
    // write per piece, `splitGapMs` apart.
    void sendSplit(const QByteArray& bytes, const QVector<int>& cutPoints);
    // Several frames in one write.
    void sendJoined(const QList<QByteArray>& frames);
    // Any bytes, in one write.
    void sendRaw(const QByteArray& bytes);

    // Ends the carrier from this side: an orderly close or an abort (TCP: RST).
    void close();
    void abort();

signals:
    void writeRequested(const QByteArray& bytes);
    void closeRequested(bool abort);
    void connected();
    void disconnected();
    // Every received message (type MSG with good CRCs), heartbeats included.
    void messageReceived(quint8 msgId, const QByteArray& body);
    void ackReceived(quint8 msgId, quint8 stream);
    void initReceived(const BaseUnitInit& init);
    void fallbackDeinitReceived();
    void frameError(const QString& what);
    void logLine(const QString& line);

private:
    struct PendingWrite
    {
        QByteArray bytes;
        int gapMs = 0; // wait this long after the previous write
        QString note; // for the log; empty: not logged
    };

    void handleFrame(const BaseUnitFrameReader::Frame& frame);
    void handleMessage(const BaseUnitHeader& header, const QByteArray& body);
    void acknowledge(const BaseUnitHeader& header, const std::function<void()>& then);
    void answerInit();
    void record(Record::Kind kind, const BaseUnitFrameReader::Frame& frame);
    void queueWrite(const QByteArray& bytes, int gapMs, const QString& note);
    void pumpWrites();
    void restartHeartbeat();
    void heartbeatDue();
    void say(const QString& text);
    static QString describe(const BaseUnitHeader& header, const QByteArray& body);

    const Carrier kind;
    const std::shared_ptr<BaseUnitScript> shared;
    const QString label;
    BaseUnitFrameReader reader;
    bool opened = false;
    bool ended = false;
    bool writable = true;
    bool initSeen = false;
    BaseUnitInit init;
    QVector<Record> history;
    QStringList lines;
    QList<PendingWrite> writes;
    bool pumping = false;
    bool frontWaited = false; // the gap before the first pending write has passed
    QTimer* writeTimer = nullptr;
    QTimer* heartbeatTimer = nullptr;
};
