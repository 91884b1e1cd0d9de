#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class i2cLinux;
class QThread;

// The front object of the I2C bus worker: owns an i2cLinux, runs it in the
// I2C worker thread and relays every read result into its own thread (the
// main thread), to every listener. Lives in the thread that creates it.
class i2cHandler : public QObject
{
    Q_OBJECT
public:
    i2cHandler(QObject* parent, QString deviceName);
    ~i2cHandler() override;

    // Enqueue straight into the worker's queue, in the caller's thread.
    void i2cRead(quint8 address, quint8 reg, quint8 bytesToRead);
    void i2cWrite(quint8 address, quint8 reg, QByteArray data);

signals:
    // Every completed read, whoever asked for it; listeners keep what
    // matches their own address and register.
    void readyReadFromI2C(quint8 address, quint8 registerRead, QByteArray data);
    // Emitted once by the constructor to start the worker loop.
    void startI2C();

public slots:
    void I2CreadyReadSlot(quint8 address, quint8 registerRead, QByteArray data);
    void I2CWriteSlot(quint8 address, quint8 registerWrite, QByteArray data);

private:
    i2cLinux* myi2c = nullptr;
    QThread* i2cThread = nullptr;
};
