#pragma once

#include "mcufaults.h"
#include "mcumessage.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

class McuService;
class QSocketNotifier;
class QTimer;

// The remote unit's microcontroller firmware on the far end of the internal
// link, for tests and the demo. Opens a pseudo-terminal, links its slave at
// "<device root>/dev/ttymxc0" and speaks the firmware's side of the link with
// its own codec: acknowledges every class-1 message at once, lets the
// addressed service answer class-2 messages (an empty answer when no service
// is plugged in for the id), numbers and retransmits its own messages, logs
// every frame with a timestamp, and applies scripted faults.
// Lives in the thread that creates it (its notifier and timers run there),
// or the one it is moved to (they are its children and move with it).
class McuSimulator : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* TtyPath = "/dev/ttymxc0";
    static constexpr int RetransmitIntervalMs = 50;
    static constexpr int MaxTransmissions = 3;
    static constexpr int MaxLineBytes = 8192; // longer without an end byte: dropped
    static constexpr int ServiceCount = 6; // ids 0..5 have firmware services
    // A class-1 message that repeats the one before it (service, packet
    // number and payload) within this time is the library's retransmission of
    // a message whose acknowledgement it missed: acknowledged again, but the
    // firmware counts it once. The library sends it again within 100 ms.
    static constexpr qint64 RetransmissionWindowUs = 1000 * 1000;

    // One-shot faults, each written once and never retransmitted. Frames that
    // carry a class-1 message use the next packet number of the simulator.
    enum class Injection {
        GoodFrame, // a correct class-1 message
        BadCrc, // a class-1 message with one CRC bit flipped
        Class0, // a correct message of the reserved class 0
        UnknownService, // a correct class-1 message for a service id without service
        ShortMessage, // a correct CRC over a 1-byte message (no full header)
        EmptyMessage, // a correct CRC over nothing
        NoiseBeforeStart, // noise bytes, then a correct frame, in one write
        OverlongLine, // a correct class-1 frame longer than 512 bytes on the wire
        TwoFramesInOneWrite // two correct class-1 frames in one write
    };
    static bool injectionFromName(const QString& name, Injection* injection);
    static QString injectionName(Injection injection);
    static constexpr int OverlongPayloadBytes = 600;
    static constexpr quint8 DefaultUnknownServiceId = 6;

    // `deviceRoot` is the directory that stands for "/" (never "/" itself).
    explicit McuSimulator(const QString& deviceRoot, QObject* parent = nullptr);
    ~McuSimulator() override;

    // Opens the pseudo-terminal and makes the tty link; false with
    // errorString() on failure.
    bool start();
    QString errorString() const { return error; }
    QString ttyLinkPath() const; // "<device root>/dev/ttymxc0"
    QString slaveName() const { return slave; } // "/dev/pts/N"
    bool isRunning() const; // started, and any late start has passed
    // Now, on the clock of the frame records (McuFrameRecord::timeUs).
    qint64 elapsedUs() const { return clock.nsecsElapsed() / 1000; }

    McuFaults faults() const { return currentFaults; }
    void setFaults(const McuFaults& faults);

    // The service for an id (0..255; ids without a service get the default
    // behaviour). McuService registers itself; nullptr unregisters.
    void setService(quint8 serviceId, McuService* service);
    McuService* service(quint8 serviceId) const { return services.value(serviceId); }

    // The firmware's own transport: class 1 and 2 are numbered, kept until
    // acknowledged (one in flight), retransmitted every 50 ms, three
    // transmissions in all, then dropped with linkFailed(). Returns the
    // packet number. Class 3 goes out at once with packet number 0; use
    // answer() to answer a request.
    quint8 send(quint8 serviceId, const QByteArray& payload,
                quint8 messageClass = McuMessage::TransportAck);
    // Class 3 with the request's packet number and service id.
    void answer(const McuMessage& request, const QByteArray& payload);
    int pendingCount() const { return sendQueue.size(); }

    // Writes bytes as they are, in one write, whatever the faults; logged.
    void writeRaw(const QByteArray& wire, const QString& note = QString());
    // Writes one scripted fault; returns the bytes written.
    QByteArray inject(Injection injection, quint8 serviceId = 1,
                      const QByteArray& payload = QByteArray(1, '\x5A'));

    // The frame log, oldest first.
    QVector<McuFrameRecord> frameLog() const;
    QVector<McuFrameRecord> received() const;
    QVector<McuFrameRecord> sent() const;
    void clearFrameLog();
    // Blocks (without an event loop) reading the tty until a received frame
    // matches, looking at the log first; false after timeoutMs. Only for
    // frames the peer writes without this thread's event loop: a peer living
    // in the same thread cannot answer meanwhile.
    bool waitForReceived(const std::function<bool(const McuFrameRecord&)>& match, int timeoutMs);
    // Reads and handles whatever the tty holds now.
    void processInput();

signals:
    void frameLogged(const McuFrameRecord& record);
    void messageReceived(const McuMessage& message);
    // One of the simulator's own messages was acknowledged.
    void acknowledged(quint8 serviceId, quint8 packetNumber);
    // One of its own messages stayed unacknowledged after three transmissions.
    void linkFailed();
    // The firmware runs (at start(), or when the scripted late start ends).
    void running();

private:
    struct Pending
    {
        QByteArray wire;
        quint8 packetNumber = 0;
        quint8 serviceId = 0;
        int transmissions = 0;
    };

    void handleLine(const QByteArray& line);
    void handleMessage(const McuMessage& message, McuFrameRecord& record);
    void acknowledge(const McuMessage& message);
    void ownMessageAcknowledged(const McuMessage& ack);
    void pump();
    quint8 nextPacketNumber();
    // Writes one frame of the firmware's own; suppressed while silent or not running.
    void writeFrame(const QByteArray& wire, const QString& note);
    void writeAll(const QByteArray& bytes);
    McuFrameRecord makeRecord(McuFrameRecord::Direction direction, const QByteArray& wire) const;
    void log(const McuFrameRecord& record);
    void removeLink();
    // Whether `message` (class 1, read at `timeUs`) repeats the last one passed on.
    bool isRetransmission(const McuMessage& message, qint64 timeUs) const;

    struct LastMessage
    {
        bool valid = false;
        quint8 serviceId = 0;
        quint8 packetNumber = 0;
        QByteArray payload;
        qint64 timeUs = 0;
    };

    QString root;
    QString slave;
    QString error;
    int masterFd = -1;
    int slaveKeepFd = -1; // keeps the pty alive while the library has its side closed
    QSocketNotifier* notifier = nullptr;
    QTimer* retransmitTimer = nullptr;
    QElapsedTimer clock;
    bool startedFlag = false;
    bool runningAnnounced = false;
    McuFaults currentFaults;
    QMap<quint8, McuService*> services;
    QList<Pending> sendQueue;
    quint8 packetCounter = 0;
    QByteArray lineBuffer;
    LastMessage lastClassOne; // the last class-1 message passed on
    mutable QMutex logMutex;
    QVector<McuFrameRecord> records;
};
