#include "i2chandler.h"

#include "i2clinux.h"

#include <QThread>

namespace {
// How long the destructor waits for the worker thread. Its loop never
// returns, so this is only a courtesy before the process ends.
constexpr unsigned long ThreadQuitWaitMs = 500;
} // namespace

i2cHandler::i2cHandler(QObject* parent, QString deviceName)
    : QObject(parent)
{
    myi2c = new i2cLinux(nullptr, deviceName);
    i2cThread = new QThread();
    myi2c->moveToThread(i2cThread);

    connect(myi2c, SIGNAL(I2CreadyRead(quint8, quint8, QByteArray)), this,
            SLOT(I2CreadyReadSlot(quint8, quint8, QByteArray)));
    connect(i2cThread, SIGNAL(finished()), myi2c, SLOT(deleteLater()));
    connect(this, SIGNAL(startI2C()), myi2c, SLOT(handler()));

    i2cThread->start(QThread::InheritPriority);
    emit startI2C();
}

i2cHandler::~i2cHandler()
{
    // The worker loop never returns, so the thread does not finish: it and
    // the worker are left to the end of the process, never deleted running.
    i2cThread->quit();
    i2cThread->wait(ThreadQuitWaitMs);
}

void i2cHandler::i2cRead(quint8 address, quint8 reg, quint8 bytesToRead)
{
    myi2c->i2cRead(address, reg, bytesToRead);
}

void i2cHandler::i2cWrite(quint8 address, quint8 reg, QByteArray data)
{
    myi2c->i2cWrite(address, reg, data);
}

void i2cHandler::I2CreadyReadSlot(quint8 address, quint8 registerRead, QByteArray data)
{
    emit readyReadFromI2C(address, registerRead, data);
}

void i2cHandler::I2CWriteSlot(quint8 address, quint8 registerWrite, QByteArray data)
{
    i2cWrite(address, registerWrite, data);
}
