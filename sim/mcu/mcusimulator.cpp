#include "mcusimulator.h"

#include "mcucodec.h"
#include "mcuservice.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr int ReadBufferBytes = 4096;
constexpr int WriteStallTimeoutMs = 1000;
const QByteArray NoiseBytes = QByteArray::fromHex("112233");

struct InjectionName
{
    McuSimulator::Injection injection;
    const char* name;
};
constexpr InjectionName InjectionNames[] = {
    { McuSimulator::Injection::GoodFrame, "good" },
    { McuSimulator::Injection::BadCrc, "bad-crc" },
    { McuSimulator::Injection::Class0, "class0" },
    { McuSimulator::Injection::UnknownService, "unknown-service" },
    { McuSimulator::Injection::ShortMessage, "short" },
    { McuSimulator::Injection::EmptyMessage, "empty" },
    { McuSimulator::Injection::NoiseBeforeStart, "noise" },
    { McuSimulator::Injection::OverlongLine, "overlong" },
    { McuSimulator::Injection::TwoFramesInOneWrite, "two-frames" },
};
} // namespace

bool McuSimulator::injectionFromName(const QString& name, Injection* injection)
{
    for (const InjectionName& entry : InjectionNames) {
        if (name == QLatin1String(entry.name)) {
            *injection = entry.injection;
            return true;
        }
    }
    return false;
}

QString McuSimulator::injectionName(Injection injection)
{
    for (const InjectionName& entry : InjectionNames) {
        if (entry.injection == injection)
            return QLatin1String(entry.name);
    }
    return QStringLiteral("unknown");
}

McuSimulator::McuSimulator(const QString& deviceRoot, QObject* parent)
    : QObject(parent)
    , root(QDir::cleanPath(deviceRoot))
{
    retransmitTimer = new QTimer(this);
    retransmitTimer->setSingleShot(true);
    retransmitTimer->setTimerType(Qt::PreciseTimer);
    connect(retransmitTimer, &QTimer::timeout, this, &McuSimulator::pump);
    clock.start();
}

McuSimulator::~McuSimulator()
{
    // Services are children; they must not reach back into a half-destroyed
    // simulator.
    services.clear();
    qDeleteAll(findChildren<McuService*>(QString(), Qt::FindDirectChildrenOnly));
    delete notifier;
    notifier = nullptr;
    removeLink();
    if (masterFd >= 0)
        ::close(masterFd);
    if (slaveKeepFd >= 0)
        ::close(slaveKeepFd);
}

QString McuSimulator::ttyLinkPath() const
{
    return root + QLatin1String(TtyPath);
}

bool McuSimulator::start()
{
    if (startedFlag)
        return true;
    if (root.isEmpty() || root == QLatin1String("/")) {
        error = QStringLiteral("refusing device root \"%1\": it must be a directory other than /")
                    .arg(root);
        return false;
    }

    masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd < 0 || ::grantpt(masterFd) != 0 || ::unlockpt(masterFd) != 0) {
        error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(qt_error_string(errno));
        return false;
    }
    char name[PATH_MAX];
    if (::ptsname_r(masterFd, name, sizeof name) != 0) {
        error = QStringLiteral("cannot name the pseudo-terminal: %1").arg(qt_error_string(errno));
        return false;
    }
    slave = QString::fromLocal8Bit(name);
    slaveKeepFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveKeepFd < 0) {
        error = QStringLiteral("cannot open %1: %2").arg(slave, qt_error_string(errno));
        return false;
    }
    // Raw until the library sets the line up its own way.
    termios raw;
    if (::tcgetattr(slaveKeepFd, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(slaveKeepFd, TCSANOW, &raw);
    }
    ::fcntl(masterFd, F_SETFL, ::fcntl(masterFd, F_GETFL) | O_NONBLOCK);

    const QString link = ttyLinkPath();
    if (!QDir().mkpath(QFileInfo(link).absolutePath())) {
        error = QStringLiteral("cannot create %1").arg(QFileInfo(link).absolutePath());
        return false;
    }
    const QString temporary = link + QStringLiteral(".%1.tmp").arg(::getpid());
    ::unlink(QFile::encodeName(temporary).constData());
    if (::symlink(name, QFile::encodeName(temporary).constData()) != 0
        || ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(link).constData())
            != 0) {
        error = QStringLiteral("cannot link %1 to %2: %3").arg(link, slave, qt_error_string(errno));
        return false;
    }

    notifier = new QSocketNotifier(masterFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &McuSimulator::processInput);
    clock.restart();
    startedFlag = true;
    setFaults(currentFaults); // schedules the end of a late start
    return true;
}

bool McuSimulator::isRunning() const
{
    return startedFlag && clock.elapsed() >= qint64(currentFaults.startDelayMs);
}

void McuSimulator::setFaults(const McuFaults& faults)
{
    currentFaults = faults;
    if (!startedFlag || runningAnnounced)
        return;
    const qint64 remaining = qint64(currentFaults.startDelayMs) - clock.elapsed();
    QTimer::singleShot(int(qMax<qint64>(0, remaining)), this, [this] {
        if (runningAnnounced || !isRunning())
            return;
        runningAnnounced = true;
        for (McuService* service : qAsConst(services))
            service->started();
        emit running();
    });
}

void McuSimulator::setService(quint8 serviceId, McuService* service)
{
    if (service)
        services.insert(serviceId, service);
    else
        services.remove(serviceId);
}

quint8 McuSimulator::nextPacketNumber()
{
    const quint8 number = packetCounter & McuCodec::PacketNumberMask;
    ++packetCounter;
    return number;
}

quint8 McuSimulator::send(quint8 serviceId, const QByteArray& payload, quint8 messageClass)
{
    if (messageClass == McuMessage::Ack) {
        writeFrame(McuCodec::frame(McuCodec::message(McuMessage::Ack, 0, serviceId, payload)),
                   QString());
        return 0;
    }
    Pending pending;
    pending.packetNumber = nextPacketNumber();
    pending.serviceId = serviceId;
    pending.wire = McuCodec::frame(
        McuCodec::message(messageClass, pending.packetNumber, serviceId, payload));
    sendQueue.append(pending);
    pump();
    return pending.packetNumber;
}

void McuSimulator::answer(const McuMessage& request, const QByteArray& payload)
{
    writeFrame(McuCodec::frame(McuCodec::message(McuMessage::Ack, request.packetNumber,
                                                 request.serviceId, payload)),
               QStringLiteral("answer to packet %1").arg(request.packetNumber));
}

// One message in flight; the step after its third time-out gives up.
void McuSimulator::pump()
{
    if (sendQueue.isEmpty() || retransmitTimer->isActive())
        return;
    Pending& pending = sendQueue.first();
    if (pending.transmissions >= MaxTransmissions) {
        qDebug() << "McuSimulator: packet" << pending.packetNumber << "for service"
                 << pending.serviceId << "unacknowledged after" << MaxTransmissions
                 << "transmissions, dropping" << sendQueue.size() << "messages";
        sendQueue.clear();
        emit linkFailed();
        return;
    }
    ++pending.transmissions;
    retransmitTimer->start(currentFaults.retransmitIntervalMs > 0
                               ? currentFaults.retransmitIntervalMs
                               : RetransmitIntervalMs);
    const QByteArray wire = pending.wire;
    writeFrame(wire,
               pending.transmissions > 1
                   ? QStringLiteral("transmission %1").arg(pending.transmissions)
                   : QString());
}

void McuSimulator::ownMessageAcknowledged(const McuMessage& ack)
{
    for (int i = 0; i < sendQueue.size(); ++i) {
        if (sendQueue.at(i).packetNumber != ack.packetNumber)
            continue;
        if (i == 0)
            retransmitTimer->stop();
        const Pending done = sendQueue.takeAt(i);
        emit acknowledged(done.serviceId, done.packetNumber);
        break;
    }
    pump();
}

void McuSimulator::processInput()
{
    if (masterFd < 0)
        return;
    char buffer[ReadBufferBytes];
    for (;;) {
        const ssize_t count = ::read(masterFd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && notifier) {
                qWarning() << "McuSimulator: reading the pseudo-terminal failed:"
                           << qt_error_string(errno);
                notifier->setEnabled(false);
            }
            return;
        }
        lineBuffer.append(buffer, int(count));
        int end;
        while ((end = lineBuffer.indexOf(char(McuCodec::End))) >= 0) {
            const QByteArray line = lineBuffer.left(end + 1);
            lineBuffer.remove(0, end + 1);
            handleLine(line);
        }
        if (lineBuffer.size() > MaxLineBytes) {
            McuFrameRecord record = makeRecord(McuFrameRecord::Received, lineBuffer);
            record.note = QStringLiteral("dropped: no end byte within %1 bytes").arg(MaxLineBytes);
            lineBuffer.clear();
            log(record);
        }
    }
}

bool McuSimulator::waitForReceived(const std::function<bool(const McuFrameRecord&)>& match,
                                   int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    int checked = 0;
    for (;;) {
        {
            QMutexLocker locker(&logMutex);
            for (; checked < records.size(); ++checked) {
                const McuFrameRecord& record = records.at(checked);
                if (record.isReceived() && match(record))
                    return true;
            }
        }
        const qint64 remaining = qint64(timeoutMs) - waited.elapsed();
        if (remaining <= 0 || masterFd < 0)
            return false;
        pollfd descriptor { masterFd, POLLIN, 0 };
        if (::poll(&descriptor, 1, int(remaining)) > 0)
            processInput();
    }
}

void McuSimulator::handleLine(const QByteArray& line)
{
    McuFrameRecord record = makeRecord(McuFrameRecord::Received, line);
    if (!startedFlag)
        return;
    if (currentFaults.silent) {
        record.note = QStringLiteral("ignored: silent");
        log(record);
        return;
    }
    if (!isRunning()) {
        record.note = QStringLiteral("ignored: not started yet");
        log(record);
        return;
    }
    if (!record.crcOk) {
        record.note = QStringLiteral("dropped: bad frame or CRC");
        log(record);
        return;
    }
    if (!record.decoded) {
        record.note = QStringLiteral("dropped: shorter than its header");
        log(record);
        return;
    }
    handleMessage(record.message, record);
}

// Decides and notes first, so the log shows what was read before what was
// written in answer; then acts.
void McuSimulator::handleMessage(const McuMessage& message, McuFrameRecord& record)
{
    McuService* target = services.value(message.serviceId);
    QStringList notes;
    switch (message.messageClass) {
    case McuMessage::TransportAck:
        if (isRetransmission(message, record.timeUs)) {
            record.note = QStringLiteral("retransmission of packet %1: acknowledged again, "
                                         "counted once")
                              .arg(message.packetNumber);
            log(record);
            acknowledge(message);
            return;
        }
        if (target && !target->acknowledges(message)) {
            record.note = QStringLiteral("ignored by service %1").arg(message.serviceId);
            log(record);
            return;
        }
        if (currentFaults.dropAcks != 0)
            notes << QStringLiteral("acknowledgement dropped (fault)");
        else if (currentFaults.ackDelayMs > 0)
            notes
                << QStringLiteral("acknowledgement in %1 ms (fault)").arg(currentFaults.ackDelayMs);
        if (!target)
            notes << QStringLiteral("no service %1").arg(message.serviceId);
        break;
    case McuMessage::ServiceAck:
        if (!target)
            notes << QStringLiteral("no service %1: empty answer").arg(message.serviceId);
        break;
    case McuMessage::Ack:
        break;
    default:
        notes << QStringLiteral("ignored: class 0");
        break;
    }
    record.note = notes.join(QStringLiteral("; "));
    log(record);
    if (message.messageClass == McuMessage::Reserved)
        return;
    emit messageReceived(message);

    switch (message.messageClass) {
    case McuMessage::TransportAck:
        lastClassOne
            = { true, message.serviceId, message.packetNumber, message.payload, record.timeUs };
        acknowledge(message);
        if (target)
            target->receive(message);
        break;
    case McuMessage::ServiceAck:
        if (target)
            target->receive(message);
        else
            answer(message, QByteArray());
        break;
    case McuMessage::Ack:
        ownMessageAcknowledged(message);
        if (target && !message.payload.isEmpty())
            target->receive(message);
        break;
    default:
        break;
    }
}

bool McuSimulator::isRetransmission(const McuMessage& message, qint64 timeUs) const
{
    return lastClassOne.valid && lastClassOne.serviceId == message.serviceId
        && lastClassOne.packetNumber == message.packetNumber
        && lastClassOne.payload == message.payload
        && timeUs - lastClassOne.timeUs < RetransmissionWindowUs;
}

void McuSimulator::acknowledge(const McuMessage& message)
{
    const QByteArray wire = McuCodec::frame(
        McuCodec::message(McuMessage::Ack, message.packetNumber, message.serviceId, QByteArray()));
    if (currentFaults.dropAcks != 0) {
        if (currentFaults.dropAcks > 0)
            --currentFaults.dropAcks;
        return;
    }
    if (currentFaults.ackDelayMs > 0) {
        QTimer::singleShot(currentFaults.ackDelayMs, this, [this, wire] {
            writeFrame(wire, QStringLiteral("late acknowledgement (fault)"));
        });
        return;
    }
    writeFrame(wire, QString());
}

void McuSimulator::writeFrame(const QByteArray& wire, const QString& note)
{
    if (!startedFlag || currentFaults.silent || !isRunning())
        return;
    McuFrameRecord record = makeRecord(McuFrameRecord::Sent, wire);
    record.note = note;
    writeAll(wire);
    log(record);
}

void McuSimulator::writeRaw(const QByteArray& wire, const QString& note)
{
    if (!startedFlag)
        return;
    writeAll(wire);
    int from = 0;
    while (from < wire.size()) {
        int end = wire.indexOf(char(McuCodec::End), from);
        end = end < 0 ? wire.size() : end + 1;
        McuFrameRecord record = makeRecord(McuFrameRecord::Sent, wire.mid(from, end - from));
        record.note = note;
        log(record);
        from = end;
    }
}

QByteArray McuSimulator::inject(Injection injection, quint8 serviceId, const QByteArray& payload)
{
    auto classOne = [&](quint8 id, const QByteArray& bytes) {
        return McuCodec::message(McuMessage::TransportAck, nextPacketNumber(), id, bytes);
    };
    QByteArray wire;
    switch (injection) {
    case Injection::GoodFrame:
        wire = McuCodec::frame(classOne(serviceId, payload));
        break;
    case Injection::BadCrc:
        wire = McuCodec::frame(classOne(serviceId, payload), true);
        break;
    case Injection::Class0:
        wire = McuCodec::frame(
            McuCodec::message(McuMessage::Reserved, nextPacketNumber(), serviceId, payload));
        break;
    case Injection::UnknownService:
        wire = McuCodec::frame(
            classOne(serviceId < ServiceCount ? DefaultUnknownServiceId : serviceId, payload));
        break;
    case Injection::ShortMessage:
        wire = McuCodec::frame(classOne(serviceId, payload).left(1));
        break;
    case Injection::EmptyMessage:
        wire = McuCodec::frame(QByteArray());
        break;
    case Injection::NoiseBeforeStart:
        wire = NoiseBytes + McuCodec::frame(classOne(serviceId, payload));
        break;
    case Injection::OverlongLine:
        wire = McuCodec::frame(classOne(serviceId, QByteArray(OverlongPayloadBytes, '\x55')));
        break;
    case Injection::TwoFramesInOneWrite:
        wire = McuCodec::frame(classOne(serviceId, payload));
        wire += McuCodec::frame(classOne(serviceId, payload + payload));
        break;
    }
    writeRaw(wire, QStringLiteral("injected: ") + injectionName(injection));
    return wire;
}

void McuSimulator::writeAll(const QByteArray& bytes)
{
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t count
            = ::write(masterFd, bytes.constData() + done, size_t(bytes.size() - done));
        if (count > 0) {
            done += int(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd descriptor { masterFd, POLLOUT, 0 };
            if (::poll(&descriptor, 1, WriteStallTimeoutMs) > 0)
                continue;
        }
        qWarning() << "McuSimulator: writing to the pseudo-terminal failed after" << done << "of"
                   << bytes.size() << "bytes:" << qt_error_string(errno);
        return;
    }
}

McuFrameRecord McuSimulator::makeRecord(McuFrameRecord::Direction direction,
                                        const QByteArray& wire) const
{
    McuFrameRecord record;
    record.timeUs = clock.nsecsElapsed() / 1000;
    record.direction = direction;
    record.wire = wire;
    const McuCodec::Decoded decoded = McuCodec::decode(wire);
    record.crcOk = decoded.crcOk;
    record.decoded = decoded.crcOk && McuCodec::parse(decoded.messageBytes, &record.message);
    return record;
}

void McuSimulator::log(const McuFrameRecord& record)
{
    {
        QMutexLocker locker(&logMutex);
        records.append(record);
    }
    emit frameLogged(record);
}

QVector<McuFrameRecord> McuSimulator::frameLog() const
{
    QMutexLocker locker(&logMutex);
    return records;
}

QVector<McuFrameRecord> McuSimulator::received() const
{
    QVector<McuFrameRecord> result;
    for (const McuFrameRecord& record : frameLog()) {
        if (record.isReceived())
            result.append(record);
    }
    return result;
}

QVector<McuFrameRecord> McuSimulator::sent() const
{
    QVector<McuFrameRecord> result;
    for (const McuFrameRecord& record : frameLog()) {
        if (!record.isReceived())
            result.append(record);
    }
    return result;
}

void McuSimulator::clearFrameLog()
{
    QMutexLocker locker(&logMutex);
    records.clear();
}

void McuSimulator::removeLink()
{
    if (slave.isEmpty())
        return;
    const QByteArray link = QFile::encodeName(ttyLinkPath());
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    // Another simulator may have taken the link over since; leave it alone then.
    if (length > 0 && QByteArray(target, int(length)) == QFile::encodeName(slave))
        ::unlink(link.constData());
}
