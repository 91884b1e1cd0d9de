#pragma once

#include <QByteArray>
#include <QObject>

class SerialPort;

// The internal link's byte pipe to the microcontroller: names the tty, owns
// the serial port and relays every chunk read from it. Created by the
// transport layer in the service thread; lives until the process ends.
// Constructing it opens the tty and starts the serial read thread.
class InternalLink : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* DefaultPortName = "ttymxc0";

    explicit InternalLink(QObject* parent = nullptr);
    ~InternalLink() override;

    void start(const char* portName);
    // Nothing to do: the tty stays open until the process ends.
    void close();

    SerialPort* getSerialPort() const { return serialPort; }

signals:
    // One chunk read from the tty, normally one whole frame.
    void readyRead(QByteArray data);

public slots:
    // Writes all bytes of `data` to the tty.
    void sendData(QByteArray data);

private slots:
    void readData(char* data, int data_length);

private:
    const char* portName = DefaultPortName;
    SerialPort* serialPort = nullptr;
};
