#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QThread;
class SerialPortReadThreadWorker;

// Opens and configures the internal link's tty with termios, writes frames to
// it and starts the serial read thread. Lives in the service thread (writes
// happen there); reads happen in the read thread it creates, which runs until
// the process ends.
//
// The tty runs in canonical mode with every special character disabled, so
// the kernel ends a line only at 0x0A, the frame end byte: each read returns
// one whole frame.
class SerialPort : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultStartBit = 1;
    static constexpr int DefaultDataBits = 8;
    static constexpr int DefaultStopBit = 1;
    static constexpr int DefaultEndOfLineByte = 0x83;
    static constexpr unsigned long ThreadQuitWaitMs = 30;

    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    // The tty by name under /dev ("ttymxc0"), resolved through the host seam.
    bool setPort(const char* name);
    // Opens, configures and starts reading; on failure nothing reads.
    void start();
    bool connect();
    bool configure();
    // One write of `length` bytes; short writes and errors are covered by the
    // transport layer's retransmission.
    void sendData(const char* data, quint32 length);

    // Stored only; the line settings that configure applies are fixed.
    bool setBaudRate(int baudRate);
    bool setStartBit(int startBit);
    bool setDataBits(int dataBits);
    bool setStopBit(int stopBit);
    bool setEndOfLineByte(int endOfLineByte);

    int getBaudRate() const { return baudRate; }
    int getStartBit() const { return startBit; }
    int getDataBits() const { return dataBits; }
    int getStopBit() const { return stopBit; }
    int getEndOfLineByte() const { return endOfLineByte; }
    // The open tty's descriptor, or -1 while none is open.
    int getFileHandle() const { return fileHandle; }

signals:
    void readyRead(QByteArray data);
    void startReading(int fileHandle);

private:
    QThread* readThread = nullptr;
    // Gone once its thread has ended (at the latest as the application goes).
    QPointer<SerialPortReadThreadWorker> readWorker;
    const char* portName = "";
    QByteArray unixPort;
    int baudRate;
    int startBit = DefaultStartBit;
    int dataBits = DefaultDataBits;
    int stopBit = DefaultStopBit;
    int endOfLineByte = DefaultEndOfLineByte;
    int fileHandle = -1; // -1: not open; 0 is a valid descriptor
};
