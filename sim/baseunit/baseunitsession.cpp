#include "baseunitsession.h"

#include "simclock.h"

#include <QTimer>

namespace {
constexpr int LoggedBodyBytes = 48; // longer bodies are logged up to here, then "..."
} // namespace

BaseUnitSession::BaseUnitSession(Carrier carrier, std::shared_ptr<BaseUnitScript> script,
                                 const QString& name, QObject* parent)
    : QObject(parent)
    , kind(carrier)
    , shared(script ? std::move(script) : std::make_shared<BaseUnitScript>())
    , label(name)
    , writeTimer(new QTimer(this))
    , heartbeatTimer(new QTimer(this))
{
    qRegisterMetaType<BaseUnitInit>();
    writeTimer->setSingleShot(true);
    connect(writeTimer, &QTimer::timeout, this, [this] {
        frontWaited = true;
        pumpWrites();
    });
    heartbeatTimer->setSingleShot(true);
    connect(heartbeatTimer, &QTimer::timeout, this, &BaseUnitSession::heartbeatDue);
}

BaseUnitSession::~BaseUnitSession() = default;

qint64 BaseUnitSession::clockMs()
{
    return SimClock::monotonicMs();
}

void BaseUnitSession::open()
{
    if (opened)
        return;
    opened = true;
    say(QStringLiteral("connected"));
    restartHeartbeat();
    emit connected();
}

void BaseUnitSession::carrierClosed()
{
    writable = false;
    writes.clear();
    writeTimer->stop();
    heartbeatTimer->stop();
    end();
}

void BaseUnitSession::end()
{
    if (ended)
        return;
    ended = true;
    heartbeatTimer->stop();
    say(QStringLiteral("disconnected"));
    emit disconnected();
}

void BaseUnitSession::receiveBytes(const QByteArray& bytes)
{
    reader.append(bytes);
    BaseUnitFrameReader::Frame frame;
    for (;;) {
        const BaseUnitFrameReader::Result result = reader.next(&frame);
        if (result == BaseUnitFrameReader::Result::NeedMore)
            return;
        if (result == BaseUnitFrameReader::Result::Frame) {
            handleFrame(frame);
            continue;
        }
        const bool header = result == BaseUnitFrameReader::Result::HeaderCrcError;
        record(header ? Record::Kind::HeaderCrcError : Record::Kind::FrameCrcError, frame);
        const QString what = QStringLiteral("%1 CRC error, %2 bytes dropped")
                                 .arg(header ? QStringLiteral("header") : QStringLiteral("frame"))
                                 .arg(frame.raw.size());
        say(QStringLiteral("<- ") + what);
        emit frameError(what);
        if (script()->faults.closeOnCrcError)
            close();
        return;
    }
}

void BaseUnitSession::handleFrame(const BaseUnitFrameReader::Frame& frame)
{
    const BaseUnitHeader& header = frame.header;
    const bool isMessage = header.msgType == BaseUnitCodec::TypeMsg;
    const bool isAck = header.msgType == BaseUnitCodec::TypeAck;
    record(isMessage   ? Record::Kind::Message
               : isAck ? Record::Kind::Ack
                       : Record::Kind::OtherType,
           frame);
    say(QStringLiteral("<- ") + describe(header, frame.body));
    if (isMessage)
        handleMessage(header, frame.body);
    else if (isAck)
        emit ackReceived(header.msgId, header.stream);
}

void BaseUnitSession::handleMessage(const BaseUnitHeader& header, const QByteArray& body)
{
    switch (header.msgId) {
    case BaseUnitCodec::Heartbeat:
        if (kind == Carrier::Tunnel)
            say(QStringLiteral("note: a heartbeat over the tunnel, where none is expected"));
        acknowledge(header, nullptr);
        break;
    case BaseUnitCodec::Init:
        init = BaseUnitCodec::decodeInit(body);
        initSeen = true;
        say(QStringLiteral("INIT version %1.%2 remote %3 base %4 digest %5")
                .arg(init.majVersion)
                .arg(init.minVersion)
                .arg(init.remoteId)
                .arg(init.baseId)
                .arg(QString::fromLatin1(init.digest.toHex())));
        acknowledge(header, [this] { answerInit(); });
        emit initReceived(init);
        break;
    default:
        acknowledge(header, nullptr);
        break;
    }
    emit messageReceived(header.msgId, body);
    if (header.msgId == BaseUnitCodec::FallbackDeinit)
        emit fallbackDeinitReceived();
}

void BaseUnitSession::acknowledge(const BaseUnitHeader& header, const std::function<void()>& then)
{
    BaseUnitScript::Faults& faults = script()->faults;
    const bool heartbeat = header.msgId == BaseUnitCodec::Heartbeat;
    bool withheld = faults.silent || (heartbeat && !faults.ackHeartbeats);
    if (!withheld && !heartbeat && faults.withholdAcks != 0) {
        withheld = true;
        if (faults.withholdAcks > 0)
            --faults.withholdAcks;
    }
    if (withheld) {
        say(QStringLiteral("acknowledgement of %1 withheld")
                .arg(BaseUnitCodec::msgIdName(header.msgId)));
        if (then)
            then();
        return;
    }
    quint8 msgId = header.msgId;
    quint8 stream = header.stream;
    QString note = QStringLiteral("-> ACK %1 stream %2");
    switch (faults.ackForm) {
    case BaseUnitScript::AckForm::Correct:
        break;
    case BaseUnitScript::AckForm::WrongMsgId:
        msgId = quint8(msgId + 1);
        note += QStringLiteral(" (wrong msgId)");
        break;
    case BaseUnitScript::AckForm::WrongStream:
        stream ^= 1;
        note += QStringLiteral(" (wrong stream)");
        break;
    }
    note = note.arg(BaseUnitCodec::msgIdName(msgId)).arg(stream);
    const int delayMs = heartbeat ? 0 : faults.ackDelayMs;
    auto write = [this, msgId, stream, note, then] {
        queueWrite(BaseUnitCodec::ack(msgId, stream, BaseUnitCodec::timeStamp()), 0, note);
        if (then)
            then();
    };
    // Precise: tests hold the remote to its time-outs with these delays.
    if (delayMs > 0)
        QTimer::singleShot(delayMs, Qt::PreciseTimer, this, write);
    else
        write();
}

void BaseUnitSession::answerInit()
{
    const BaseUnitScript::InitAckReply reply = script()->takeInitAck();
    if (!reply.answer || script()->faults.silent) {
        say(QStringLiteral("INIT left unanswered"));
        return;
    }
    auto answer = [this, reply] { sendInitAck(reply.code, reply.text); };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, Qt::PreciseTimer, this, answer);
    else
        answer();
}

void BaseUnitSession::record(Record::Kind kind, const BaseUnitFrameReader::Frame& frame)
{
    Record entry;
    entry.atMs = clockMs();
    entry.kind = kind;
    entry.header = frame.header;
    entry.body = frame.body;
    entry.raw = frame.raw;
    history.append(entry);
}

QList<QByteArray> BaseUnitSession::bodies(quint8 msgId) const
{
    QList<QByteArray> result;
    for (const Record& entry : history) {
        if (entry.kind == Record::Kind::Message && entry.header.msgId == msgId)
            result.append(entry.body);
    }
    return result;
}

int BaseUnitSession::messageCount(quint8 msgId) const
{
    return bodies(msgId).size();
}

int BaseUnitSession::ackCount(quint8 msgId) const
{
    int count = 0;
    for (const Record& entry : history) {
        if (entry.kind == Record::Kind::Ack && entry.header.msgId == msgId)
            ++count;
    }
    return count;
}

QByteArray BaseUnitSession::frameFor(quint8 msgId, const QByteArray& body) const
{
    return BaseUnitCodec::message(msgId, body, BaseUnitCodec::timeStamp());
}

void BaseUnitSession::send(quint8 msgId, const QByteArray& body, WriteForm form)
{
    const QByteArray frame = frameFor(msgId, body);
    BaseUnitHeader header;
    header.size = quint16(body.size());
    header.stream = BaseUnitCodec::streamFor(msgId);
    header.msgId = msgId;
    QString note = QStringLiteral("-> ") + describe(header, body);
    switch (form) {
    case WriteForm::Whole:
        queueWrite(frame, 0, note);
        break;
    case WriteForm::BadFrameCrc:
        queueWrite(BaseUnitCodec::withBadFrameCrc(frame), 0,
                   note + QStringLiteral(" (bad frame CRC)"));
        break;
    case WriteForm::BadHeaderCrc:
        queueWrite(BaseUnitCodec::withBadHeaderCrc(frame), 0,
                   note + QStringLiteral(" (bad header CRC)"));
        break;
    case WriteForm::ByteByByte: {
        QVector<int> cuts;
        for (int i = 1; i < frame.size(); ++i)
            cuts.append(i);
        say(note + QStringLiteral(" (byte by byte)"));
        sendSplit(frame, cuts);
        break;
    }
    }
}

void BaseUnitSession::sendInitAck(quint16 code, const QByteArray& text)
{
    send(BaseUnitCodec::InitAck, BaseUnitCodec::encodeInitAck(code, text));
}

void BaseUnitSession::sendHeartbeat()
{
    send(BaseUnitCodec::Heartbeat, QByteArray(BaseUnitCodec::HeartbeatBodyBytes, '\0'));
}

void BaseUnitSession::sendSplit(const QByteArray& bytes, const QVector<int>& cutPoints)
{
    const int gapMs = script()->faults.splitGapMs;
    int from = 0;
    int pieces = 0;
    say(QStringLiteral("-> %1 bytes, split").arg(bytes.size()));
    for (const int cut : cutPoints) {
        if (cut <= from || cut >= bytes.size())
            continue; // not ascending or outside the bytes
        queueWrite(bytes.mid(from, cut - from), pieces++ == 0 ? 0 : gapMs, QString());
        from = cut;
    }
    queueWrite(bytes.mid(from), pieces == 0 ? 0 : gapMs, QString());
}

void BaseUnitSession::sendJoined(const QList<QByteArray>& frames)
{
    QByteArray joined;
    for (const QByteArray& frame : frames)
        joined.append(frame);
    queueWrite(joined, 0, QStringLiteral("-> %1 frames joined in one write").arg(frames.size()));
}

void BaseUnitSession::sendRaw(const QByteArray& bytes)
{
    queueWrite(bytes, 0, QStringLiteral("-> raw %1 bytes").arg(bytes.size()));
}

void BaseUnitSession::close()
{
    say(QStringLiteral("closing"));
    emit closeRequested(false);
}

void BaseUnitSession::abort()
{
    say(QStringLiteral("aborting"));
    emit closeRequested(true);
}

void BaseUnitSession::queueWrite(const QByteArray& bytes, int gapMs, const QString& note)
{
    PendingWrite write;
    write.bytes = bytes;
    write.gapMs = gapMs;
    write.note = note;
    writes.append(write);
    pumpWrites();
}

void BaseUnitSession::pumpWrites()
{
    if (pumping) // a write handed back bytes synchronously: the loop below goes on
        return;
    pumping = true;
    while (!writes.isEmpty() && !writeTimer->isActive()) {
        if (writes.first().gapMs > 0 && !frontWaited) {
            writeTimer->start(writes.first().gapMs);
            break;
        }
        frontWaited = false;
        const PendingWrite write = writes.takeFirst();
        if (!writable)
            continue;
        if (!write.note.isEmpty())
            say(write.note);
        restartHeartbeat();
        emit writeRequested(write.bytes);
    }
    pumping = false;
}

void BaseUnitSession::restartHeartbeat()
{
    const int intervalMs = script()->faults.heartbeatIntervalMs;
    if (kind == Carrier::Tcp && isOpen() && intervalMs > 0)
        heartbeatTimer->start(intervalMs);
    else
        heartbeatTimer->stop();
}

void BaseUnitSession::heartbeatDue()
{
    if (script()->faults.silent)
        restartHeartbeat();
    else
        sendHeartbeat(); // restarts the timer as it goes out
}

void BaseUnitSession::say(const QString& text)
{
    const QString line = QStringLiteral("%1 ms %2 %3").arg(clockMs(), 8).arg(label, text);
    lines.append(line);
    emit logLine(line);
}

QString BaseUnitSession::describe(const BaseUnitHeader& header, const QByteArray& body)
{
    const QString type = header.msgType == BaseUnitCodec::TypeMsg ? QStringLiteral("MSG")
        : header.msgType == BaseUnitCodec::TypeAck                ? QStringLiteral("ACK")
                                                   : QStringLiteral("TYPE %1").arg(header.msgType);
    QString text = QStringLiteral("%1 %2 stream %3 size %4")
                       .arg(type, BaseUnitCodec::msgIdName(header.msgId))
                       .arg(header.stream)
                       .arg(header.size);
    if (!body.isEmpty()) {
        text += QStringLiteral(": ") + QString::fromLatin1(body.left(LoggedBodyBytes).toHex(' '));
        if (body.size() > LoggedBodyBytes)
            text += QStringLiteral(" ...");
    }
    return text;
}
