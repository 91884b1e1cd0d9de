#include "stmtarget.h"

#include "mcuseam.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr const char* GpioExportPath = "/sys/class/gpio/export";
constexpr const char* GpioDirectionPath = "/sys/class/gpio/gpio%1/direction";
constexpr const char* GpioValuePath = "/sys/class/gpio/gpio%1/value";

// READ MEMORY's count for a two-byte probe read (n - 1).
constexpr quint8 ProbeReadCount = 0x01;
constexpr int ProbeReadSize = 2;
constexpr int ProductIdSize = 2;

QString gpioPath(const char* pattern, int pin)
{
    return McuSeam::devicePath(QString::fromLatin1(pattern).arg(pin));
}

// Which descriptor flag each command code of the GET reply sets.
struct CommandFlag
{
    quint8 code;
    bool StmTargetDescriptor::*flag;
};

const CommandFlag CommandFlags[] = {
    { StmTarget::CmdGet, &StmTargetDescriptor::getCmd },
    { StmTarget::CmdGetVersionAndReadProtection, &StmTargetDescriptor::getVerRopsCmd },
    { StmTarget::CmdGetId, &StmTargetDescriptor::getIdCmd },
    { StmTarget::CmdReadMemory, &StmTargetDescriptor::readCmd },
    { StmTarget::CmdGo, &StmTargetDescriptor::goCmd },
    { StmTarget::CmdWriteMemory, &StmTargetDescriptor::writeCmd },
    { StmTarget::CmdErase, &StmTargetDescriptor::eraseCmd },
    { StmTarget::CmdExtendedErase, &StmTargetDescriptor::eraseExtCmd },
    { StmTarget::CmdWriteProtect, &StmTargetDescriptor::writeProtectCmd },
    { StmTarget::CmdWriteTempUnprotect, &StmTargetDescriptor::writeTempUnprotectCmd },
    { StmTarget::CmdWriteUnprotect, &StmTargetDescriptor::writePermUnprotectCmd },
    { StmTarget::CmdReadoutProtect, &StmTargetDescriptor::readoutPermProtectCmd },
    { StmTarget::CmdReadoutTempUnprotect, &StmTargetDescriptor::readoutTempUnprotectCmd },
    { StmTarget::CmdReadoutUnprotect, &StmTargetDescriptor::readoutPermUnprotectCmd },
};

quint8 complement(quint8 byte)
{
    return quint8(~byte);
}

} // namespace

StmTarget::StmTarget()
{
    closePort();
}

// ---- GPIO -----------------------------------------------------------------

bool StmTarget::writeSysfs(const QString& path, const QByteArray& text, bool* opened)
{
    *opened = false;
    if (path.isEmpty())
        return false;
    // No O_CREAT: like the real sysfs files, these must already exist.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    *opened = true;
    const ssize_t written = ::write(fd, text.constData(), size_t(text.size()));
    ::close(fd);
    return written == text.size();
}

void StmTarget::setPinModeOutput(int pin)
{
    bool opened = false;
    const bool exported = writeSysfs(McuSeam::devicePath(QLatin1String(GpioExportPath)),
                                     QByteArray::number(pin), &opened);
    if (!opened)
        qFatal("Unable to open GPIO exports");
    if (!exported)
        qDebug("GPIO %d already exported", pin);

    const bool directionSet = writeSysfs(gpioPath(GpioDirectionPath, pin), "out", &opened);
    if (!opened)
        qFatal("Unable to configure GPIO pin %d", pin);
    if (!directionSet)
        qFatal("Not able to set GPIO direction for pin %d", pin);
}

void StmTarget::setPinState(int pin, bool high)
{
    bool opened = false;
    if (!writeSysfs(gpioPath(GpioValuePath, pin), high ? "1" : "0", &opened))
        qFatal("Failed to write GPIO pin %d", pin);
}

void StmTarget::resetDevice(bool bootloader)
{
    if (!pinsConfigured())
        return;
    // The boot-mode line is sampled when reset is released.
    setPinState(int(bootPin), bootloader);
    QThread::msleep(ResetStepMs);
    setPinState(int(resetPin), true);
    QThread::msleep(ResetStepMs);
    setPinState(int(resetPin), false);
}

// ---- Port -----------------------------------------------------------------

void StmTarget::openPort(const QString& port, quint32 reset, quint32 boot)
{
    resetPin = reset;
    bootPin = boot;
    if (comPort.isOpen())
        comPort.close();

    const QString path = McuSeam::serialPortPath(port);
    comPort.setPortName(path);
    comPort.setBaudRate(BaudRate);
    comPort.setDataBits(QSerialPort::Data8);
    comPort.setParity(McuSeam::serialParity());
    comPort.setStopBits(QSerialPort::OneStop);
    comPort.setFlowControl(QSerialPort::NoFlowControl);
    comPort.setReadBufferSize(ReadBufferSize);
    if (path.isEmpty() || !comPort.open(QIODevice::ReadWrite))
        qFatal("Unable to open serialport \"%s\"", qPrintable(port));

    // Ports without modem lines (USB bridges without them, pseudo-terminals)
    // refuse DTR and RTS; the boot loader does not need them.
    const bool breakOff = comPort.setBreakEnabled(false);
    const bool dtrOn = comPort.setDataTerminalReady(true);
    const bool rtsOn = comPort.setRequestToSend(true);
    if (!breakOff || !dtrOn || !rtsOn) {
        qDebug("StmTarget::openPort: cannot set break, DTR or RTS (%s), going on without",
               qPrintable(comPort.errorString()));
        comPort.clearError();
    }
    qDebug("Opened serial port: %s", qPrintable(port));

    if (!pinsConfigured()) {
        qWarning("IO pins not specified, automatic reset not possible");
        resetPin = 0;
        bootPin = 0;
        return;
    }
    qDebug("Configuring GPIO %d and %d", int(resetPin), int(bootPin));
    setPinModeOutput(int(bootPin));
    setPinModeOutput(int(resetPin));
    qDebug("Resetting target to start bootloader");
    resetDevice(true);
}

void StmTarget::closePort()
{
    if (comPort.isOpen()) {
        if (pinsConfigured()) {
            resetDevice(false);
            qDebug("Resetting target to start application");
        }
        qDebug("Close serial port");
        comPort.close();
    }
    bootloaderVersion = 0;
    target = StmTargetDescriptor();
}

void StmTarget::releasePort()
{
    if (comPort.isOpen())
        comPort.close();
}

// ---- Byte I/O -------------------------------------------------------------

void StmTarget::requireOpen()
{
    if (!comPort.isOpen())
        qFatal("Port not connected");
}

void StmTarget::put(quint8 byte)
{
    put(QByteArray(1, char(byte)));
}

void StmTarget::put(const QByteArray& bytes)
{
    requireOpen();
    // Straight to the port's descriptor, one system call for a whole request
    // as a blocking write would make it; the port's own write buffer stays
    // empty, so nothing can overtake. Only bytes the driver cannot take yet
    // make us wait for the port to become writable.
    const int fd = int(comPort.handle());
    const char* next = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written > 0) {
            next += written;
            left -= size_t(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable = { fd, POLLOUT, 0 };
            int ready = 0;
            do {
                ready = ::poll(&writable, 1, WriteTimeoutMs);
            } while (ready < 0 && errno == EINTR);
            if (ready > 0 && (writable.revents & POLLOUT))
                continue;
        }
        qFatal("Error writing to serial port");
    }
}

bool StmTarget::waitForData(int timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (comPort.bytesAvailable() == 0) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            return false;
        comPort.clearError();
        if (!comPort.waitForReadyRead(int(remaining))) {
            const QSerialPort::SerialPortError error = comPort.error();
            // A broken port will not deliver anything, however long we wait.
            if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError)
                return false;
        }
    }
    return true;
}

quint8 StmTarget::get(int timeout, bool fatalIfTimeout)
{
    requireOpen();
    if (!waitForData(timeout)) {
        if (fatalIfTimeout)
            qFatal("No reply from target");
        throw StmTimeoutException();
    }
    char byte = 0;
    comPort.getChar(&byte);
    return quint8(byte);
}

void StmTarget::get(QByteArray& data, int size, int timeout)
{
    requireOpen();
    while (data.size() < size) {
        if (!waitForData(timeout))
            qFatal("No reply from target");
        // Never take more than asked for: what follows belongs to the next reply.
        data.append(comPort.read(qMin(MaxReadChunk, size - data.size())));
    }
}

void StmTarget::getAck(int timeout)
{
    const quint8 reply = get(timeout, true);
    if (reply == Ack)
        return;
    if (reply == Nack)
        qFatal("Expected ACK, Got NACK");
    qFatal("Expected ACK, Got %02X", reply);
}

void StmTarget::sendRequest(quint8 request)
{
    QByteArray bytes;
    bytes.append(char(request));
    bytes.append(char(complement(request)));
    put(bytes);
    getAck(ReplyTimeoutMs);
}

void StmTarget::sendAddress(quint32 address)
{
    QByteArray bytes;
    quint8 checksum = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const quint8 byte = quint8(address >> shift);
        bytes.append(char(byte));
        checksum ^= byte;
    }
    bytes.append(char(checksum));
    put(bytes);
    getAck(ReplyTimeoutMs);
}

// ---- Synchronisation and commands -----------------------------------------

void StmTarget::open()
{
    for (int attempt = 1;; ++attempt) {
        put(SyncByte);
        try {
            quint8 reply = get(ReplyTimeoutMs, false);
            // Some targets send one 0x00 (a glitch on their transmit line
            // while they start) before the answer.
            if (reply == 0x00)
                reply = get(ReplyTimeoutMs, false);
            if (reply == Ack) {
                qDebug("Target open OK");
                return;
            }
            qFatal("Unrecognized device: 0x%02X, reset and try again", reply);
        } catch (const StmTimeoutException&) {
            if (attempt >= SyncAttempts)
                break;
            qDebug("No ACK on INIT_CON, retrying...");
            resetDevice(true);
            QThread::msleep(SyncRetryPauseMs);
        }
    }
    qFatal("Unrecognized device: 0x%02X, reset and try again", 0);
}

quint8 StmTarget::getBootloaderVersion()
{
    sendRequest(CmdGet);
    const quint8 count = get(ReplyTimeoutMs, true);
    const quint8 version = get(ReplyTimeoutMs, true);
    bootloaderVersion = version;
    target = StmTargetDescriptor();
    for (int i = 0; i < count; ++i) {
        const quint8 code = get(ReplyTimeoutMs, true);
        const CommandFlag* known = nullptr;
        for (const CommandFlag& entry : CommandFlags) {
            if (entry.code == code)
                known = &entry;
        }
        if (!known)
            qFatal("Unsupported command: 0x%02x", code);
        target.*(known->flag) = true;
    }
    getAck(ReplyTimeoutMs);
    qDebug("Get target version: 0x%02X", version);
    return version;
}

quint16 StmTarget::getProductId()
{
    if (!target.getIdCmd)
        qFatal("Get signature command not allowed");
    sendRequest(CmdGetId);
    const int length = get(ReplyTimeoutMs, true) + 1;
    if (length != ProductIdSize)
        qFatal("Unsupported signature length %d", length);
    QByteArray id;
    get(id, ProductIdSize, ReplyTimeoutMs);
    const quint16 productId = quint16(quint8(id.at(0)) * 256 + quint8(id.at(1)));
    getAck(ReplyTimeoutMs);
    qDebug("Get signature: 0x%04X", productId);
    return productId;
}

void StmTarget::removeReadProtection()
{
    if (!target.readoutPermUnprotectCmd)
        qFatal("Remove readout protection command not allowed");
    sendRequest(CmdReadoutUnprotect);
    // The boot loader mass-erases the flash before this second ACK, then restarts.
    getAck(LongTimeoutMs);
    qDebug("Removed read protect");
}

void StmTarget::removeWriteProtection()
{
    if (!target.writePermUnprotectCmd)
        qFatal("Remove write protect command not allowed");
    sendRequest(CmdWriteUnprotect);
    getAck(LongTimeoutMs);
}

void StmTarget::eraseDevice()
{
    if (target.eraseCmd) {
        sendRequest(CmdErase);
        put(QByteArray::fromHex("ff00")); // global erase, checksum
    } else if (target.eraseExtCmd) {
        sendRequest(CmdExtendedErase);
        put(QByteArray::fromHex("ffff00")); // mass erase 0xFFFF, checksum
    } else {
        qFatal("Erase device command not allowed");
    }
    getAck(LongTimeoutMs);
    qDebug("Erase device");
}

void StmTarget::write(quint32 address, const QByteArray& data)
{
    if (!target.writeCmd)
        qFatal("Write command not allowed");
    qDebug("Write data at 0x%08X, size %d", address, data.size());
    for (int offset = 0; offset < data.size(); offset += MaxBlockSize) {
        const int length = qMin(MaxBlockSize, data.size() - offset);
        sendRequest(CmdWriteMemory);
        sendAddress(address + quint32(offset));
        QByteArray block;
        block.reserve(length + 2);
        block.append(char(length - 1));
        block.append(data.constData() + offset, length);
        quint8 checksum = 0;
        for (const char byte : block)
            checksum ^= quint8(byte);
        block.append(char(checksum));
        put(block);
        getAck(LongTimeoutMs);
    }
    qDebug("Write done");
}

QByteArray StmTarget::readBlock(quint32 address, int n)
{
    sendRequest(CmdReadMemory);
    sendAddress(address);
    sendRequest(quint8(n - 1));
    QByteArray block;
    get(block, n, ReplyTimeoutMs);
    return block;
}

void StmTarget::read(quint32 address, QByteArray& data, qint32 size)
{
    if (!target.readCmd)
        qFatal("Read command not allowed");
    qDebug("Read data at 0x%08X, size %d", address, size);
    data.clear();
    while (data.size() < size) {
        const int length = qMin(MaxBlockSize, size - data.size());
        data.append(readBlock(address + quint32(data.size()), length));
    }
    qDebug("Read done");
}

void StmTarget::verify(quint32 address, const QByteArray& data)
{
    if (!target.readCmd)
        qFatal("Read command not allowed");
    qDebug("Verify data at 0x%08X, size %d", address, data.size());
    for (int offset = 0; offset < data.size(); offset += MaxBlockSize) {
        const int length = qMin(MaxBlockSize, data.size() - offset);
        const QByteArray block = readBlock(address + quint32(offset), length);
        for (int i = 0; i < length; ++i) {
            if (block.at(i) != data.at(offset + i))
                qFatal("Verify error at address 0x%08X", address + quint32(offset + i));
        }
    }
    qDebug("Verify OK");
}

bool StmTarget::isReadEnabled(quint32 address)
{
    qDebug("Checking read enabled on address 0x%08X", address);
    bool enabled = false;
    if (target.readCmd) {
        QByteArray request;
        request.append(char(CmdReadMemory));
        request.append(char(complement(CmdReadMemory)));
        put(request);
        const quint8 reply = get(ReplyTimeoutMs, true);
        if (reply == Ack) {
            // Finish the read the boot loader now expects.
            sendAddress(address);
            sendRequest(ProbeReadCount);
            QByteArray probe;
            get(probe, ProbeReadSize, ReplyTimeoutMs);
            enabled = true;
        } else if (reply != Nack) {
            qFatal("Expected ACK or NACK, got %02X", reply);
        }
    }
    qDebug("Read enabled: %s", enabled ? "Yes" : "No");
    return enabled;
}

void StmTarget::execute(quint32 address)
{
    if (!target.goCmd)
        qFatal("Execute command not allowed");
    sendRequest(CmdGo);
    sendAddress(address);
    qDebug("Execute at 0x%08x", address);
}
