#pragma once

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <mutex>

// The blocking read loop of the internal link's tty. Lives in the serial read
// thread, which it never leaves: once started, readLoop returns only when it
// is asked to stop. Every chunk read (one frame, as the tty splits lines at
// 0x0A) crosses to the serial port's thread by the queued signal readyRead.
//
// The loop waits on the tty and on a stop descriptor of its own, so stop()
// ends it at once from any thread. Every running loop is also stopped as the
// application object goes (a post routine): after that no read thread logs
// or emits, while the process tears down the Qt state logging uses.
class SerialPortReadThreadWorker : public QObject
{
    Q_OBJECT
public:
    // The most bytes one read returns; a longer line arrives in pieces.
    static constexpr int ReadChunkBytes = 512;
    // Pause after a failed or empty read, so a tty that has gone away costs
    // no processor time.
    static constexpr unsigned long ReadRetryPauseMs = 100;
    // How long stopping every loop at the end waits for each read thread.
    static constexpr unsigned long StopWaitMs = 2000;

    explicit SerialPortReadThreadWorker(QObject* parent = nullptr);
    ~SerialPortReadThreadWorker() override;

    // Ends the read loop (or keeps it from starting); safe from any thread,
    // and returns at once. The loop logs and emits nothing after it has seen
    // the request.
    void stop();
    // Called by the opener right before it emits the handle to readLoop:
    // Qt's queued signal hands the open tty over with locks inside Qt that
    // ThreadSanitizer cannot see; this lock, which readLoop takes too, makes
    // the hand-over visible.
    void handOver();

    // Stops every running read loop, and every one that starts later in the
    // process, and waits until each has returned and its thread has ended.
    // Called as the application object goes.
    static void stopAllReadLoops();

signals:
    void readyRead(QByteArray data);

private slots:
    // Reads `serialPortHandle` until stopped. A negative handle means there
    // is none: logged once, and the loop returns without reading.
    void readLoop(int serialPortHandle);

private:
    enum class ReadTrouble { Error, NoData };
    enum class Wake { Stop, Tty };
    void reportTrouble(ReadTrouble trouble, int error);
    // Waits for the tty to have a line (or trouble) or for a stop request;
    // `timeoutMs` -1 waits without a bound. Stop also on a time-out that
    // finds a stop request.
    Wake waitFor(bool withTty, int timeoutMs);

    int serialPortHandle = -1;
    std::mutex handOverMutex; // see handOver()
    int stopFd = -1; // an eventfd that stop() makes readable
    std::atomic<bool> stopRequested { false };
    bool inTrouble = false;
    quint64 troubledReads = 0;
};
