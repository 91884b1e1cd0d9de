/*
 * Cuts the received byte stream into frames and turns each one into an acknowledgement, a signal
 * or a state change. parseStream() fills the header, payload and CRC buffers in turn, and
 * processMessage() checks the complete frame and dispatches it. Outgoing messages go through
 * send_(), which holds one slot, m_expectedAck, until handleAck() sees the matching id; heartbeats
 * and acknowledgements bypass that slot. The remaining functions compare an INIT with the base
 * unit's identity tag and with checksums of the installed remote applications, which
 * populateChecksumList() has to compute beforehand.
 */
#include "glinktransportbase.h"

#include "crcstd32.h"
#include "glinkmessages.h"
#include "md5checksum.h"
#include "system/hostseam.h"
#include "tagdatabase.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace {
constexpr int LoggedIncomingBytes = 30;
const QString ManifestName = QStringLiteral("manifest.csv");
const QString BuIdentityTag = QStringLiteral("bu_identity");

// One manifest read line by line: "key;value", both simplified, later lines
// replacing earlier ones; lines with other than two fields are skipped.
QMap<QString, QString> readManifest(const QString& path)
{
    QMap<QString, QString> values;
    QFile file(path);
    // An unreadable manifest gives an empty map, so its directory fails the "target" and "type"
    // test and is left out.
    if (!file.open(QIODevice::ReadOnly))
        return values;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char(';'));
        if (fields.size() != 2)
            continue;
        // simplified() also strips a carriage return left before the newline, so manifests with
        // either line ending give the same values.
        values.insert(fields.at(0).simplified(), fields.at(1).simplified());
    }
    return values;
}
} // namespace

GLinkTransportBase::GLinkTransportBase(quint16 localId, Configuration* config,
                                       TagDatabase* tagDatabase, QObject* parent)
    : QObject(parent)
    , m_localId(localId)
    , m_config(config)
    , m_tagDatabase(tagDatabase)
{
}

void GLinkTransportBase::takeIncoming(QByteArray& to, int wanted)
{
    const int count = qMin(wanted, m_incomingData.size());
    if (count <= 0)
        return;
    to.append(m_incomingData.constData(), count);
    m_incomingData.remove(0, count);
}

void GLinkTransportBase::parseStream()
{
    // The outer loop will reach the bytes a nested caller appended; parsing them here would
    // overwrite the header and payload still being dispatched.
    if (m_isParsing)
        return;
    m_isParsing = true;
    while (!m_incomingData.isEmpty()) {
        // The buffers survive between calls, so a frame may arrive in pieces. A heartbeat frame
        // has 17 + 4 + 4 = 25 bytes: if 20 come first, the header and 3 payload bytes are stored,
        // and the next 5 complete it. With the header already full, this block is skipped and the
        // header is not checked twice.
        if (m_headerData.size() < GLinkHeader::HeaderBytes) {
            takeIncoming(m_headerData, GLinkHeader::HeaderBytes - m_headerData.size());
            if (m_headerData.size() < GLinkHeader::HeaderBytes)
                break;
            handleMsgHeader();
            // A rejected header has taken the rest of the stream with it.
            if (m_headerData.isEmpty())
                break;
        }
        // For an empty body this moves nothing and control goes straight on to the CRC.
        takeIncoming(m_payloadData, m_payloadSize - m_payloadData.size());
        if (m_payloadData.size() < m_payloadSize)
            break;
        takeIncoming(m_crcData, GLinkHeader::FrameCrcBytes - m_crcData.size());
        if (m_crcData.size() < GLinkHeader::FrameCrcBytes)
            break;
        processMessage();
    }
    m_isParsing = false;
}

// A header that fails its CRC leaves no way to find the next frame in the
// stream: the stream is dropped and the link reported broken once.
void GLinkTransportBase::handleMsgHeader()
{
    m_rxHeader = GLinkHeader(m_headerData);
    if (m_rxHeader.m_isCrcOk) {
        m_payloadSize = m_rxHeader.size;
        return;
    }
    qDebug() << "Header CRC error" << m_incomingData.size();
    // Dropping the bytes before the hook runs lets the hook start from an empty state, and the
    // emptied m_headerData is what tells parseStream() to stop.
    discardReceivedData();
    handleCrcError();
}

void GLinkTransportBase::discardReceivedData()
{
    m_incomingData.clear();
    m_headerData.clear();
    m_payloadData.clear();
    m_crcData.clear();
    m_payloadSize = 0;
}

void GLinkTransportBase::processMessage()
{
    // The check works on a joined copy, so m_payloadData stays intact for the handlers below.
    QByteArray frame = m_headerData + m_payloadData + m_crcData;
    if (!CrcStd32::checkAndRemove(frame)) {
        qDebug() << "GLinkTransportBase::processMessage() - CRC error";
        qDebug() << "  Header:" << m_headerData.size() << "-" << m_headerData.toHex(' ');
        qDebug() << "  Payload:" << m_payloadData.size();
        QString incoming = QString::fromLatin1(m_incomingData.left(LoggedIncomingBytes).toHex(' '));
        if (m_incomingData.size() > LoggedIncomingBytes)
            incoming += QLatin1String("...");
        qDebug().noquote() << "  IncomingData:" << m_incomingData.size() << incoming;
        discardReceivedData();
        handleCrcError();
        return;
    }

    // Holds the bytes for the signal even if a handler empties m_payloadData.
    const QByteArray body = m_payloadData;
    switch (m_rxHeader.msgType) {
    case GLINK_MSG_TYPE_MSG:
        switch (m_rxHeader.msgId) {
        case GLINK_MSG_ID_INIT:
            // Runs before the emit because the base's definition sets m_rxPeerId, which the signal
            // carries. The acknowledgement is also handed over first, so an answer from a directly
            // connected receiver follows it.
            handleInitMsg();
            sendAck();
            emit readyReadFromGLink(m_rxPeerId, m_rxHeader.msgId, body, this);
            break;
        case GLINK_MSG_ID_INITACK:
            handleInitAckMsg();
            sendAck();
            emit readyReadFromGLink(m_rxPeerId, m_rxHeader.msgId, body, this);
            break;
        case GLINK_MSG_ID_CMD:
        case GLINK_MSG_ID_PERIODIC_DATA:
        case GLINK_MSG_ID_SERVICE_FORWARD:
        case GLINK_MSG_ID_POWER_OFF:
        case GLINK_MSG_ID_M_STOP:
        case GLINK_MSG_BASE_STATUS:
            sendAck();
            emit readyReadFromGLink(m_rxPeerId, m_rxHeader.msgId, body, this);
            break;
        case GLINK_MSG_ID_FALLBACK_DEINIT:
            handleFallbackDeInit();
            sendAck();
            break;
        default: // HEARTBEAT and ids outside the table: acknowledged, dropped
            sendAck();
            break;
        }
        break;
    // An acknowledgement is not itself acknowledged; otherwise two peers would answer each other
    // without end.
    case GLINK_MSG_TYPE_ACK:
        handleAck();
        break;
    default:
        break;
    }
    // Cleared only after dispatch, since the handlers read m_payloadData. The empty header buffer
    // makes parseStream() expect a new frame next.
    m_headerData.clear();
    m_payloadData.clear();
    m_crcData.clear();
    m_payloadSize = 0;
}

void GLinkTransportBase::sendAck()
{
    QByteArray frame = GLinkAck(m_rxHeader).serialize();
    sendMsg(frame);
}

bool GLinkTransportBase::handleAck()
{
    // Heartbeats have their own flag, so one may be outstanding alongside an ordinary message
    // without either acknowledgement being taken for the other.
    if (m_rxHeader.msgId == GLINK_MSG_ID_HEARTBEAT) {
        const bool wasSent = m_isHeartbeatSent;
        m_isHeartbeatSent = false;
        return wasSent;
    }
    // The match is by message id, not by reference number. The idle value 0xFFFF lies outside the
    // 8-bit id range, so a late or repeated acknowledgement cannot match while nothing is in
    // flight.
    if (m_rxHeader.msgId == m_expectedAck) {
        // Freed before the emit, so a directly connected receiver can send the next message from
        // within its slot.
        m_expectedAck = NoMessageInFlight;
        emit messageSent(m_txPeerId, m_txMsgRef, this);
        return true;
    }
    return false;
}

bool GLinkTransportBase::sendMsg(QByteArray& frame)
{
    // Extends the caller's frame in place, so an override must call this before it puts the bytes
    // on its carrier.
    CrcStd32::add(frame);
    return true;
}

void GLinkTransportBase::handleFallbackDeInit() { }

bool GLinkTransportBase::send_(quint16 remoteId, quint8 msgId, const QByteArray& data,
                               quint32 refNr)
{
    Q_UNUSED(remoteId)
    if (isMessageInFlight())
        return false;
    m_txMsgRef = refNr;
    QByteArray frame = data;
    addHeader(frame, msgId);
    if (!sendMsg(frame)) {
        qDebug() << "SENDING FAILED!";
        return false;
    }
    // Set only once the carrier has accepted the frame; after a refusal the slot stays free and
    // the caller may try again.
    m_expectedAck = msgId;
    return true;
}

void GLinkTransportBase::addHeader(QByteArray& data, quint8 msgId)
{
    GLinkHeader header;
    // Taken before the prepend, so it counts the body alone. The field has 16 bits, so a body may
    // hold at most 65535 bytes.
    header.size = quint16(data.size());
    header.stream = msgId == GLINK_MSG_ID_CMD ? 0 : 1;
    header.msgId = msgId;
    header.msgType = GLINK_MSG_TYPE_MSG;
    header.time = GLinkHeader::timeStamp();
    data.prepend(header.serialize());
}

void GLinkTransportBase::sendHeartbeat()
{
    if (m_isHeartbeatSent)
        return;
    QByteArray frame(HeartbeatBodyBytes, '\0');
    addHeader(frame, GLINK_MSG_ID_HEARTBEAT);
    // Stays set until handleAck() sees the heartbeat's acknowledgement; until then further
    // requests return without sending.
    m_isHeartbeatSent = true;
    sendMsg(frame);
}

bool GLinkTransportBase::handleInitMsg()
{
    const GLinkInitMsg init(m_payloadData);
    const bool paired = isRuPaired(init.remoteId);
    const bool baseIdMatches = isBuId(init.baseId);
    QByteArray expected;
    bool checksumOk = true;
    if (getAppChecksum(expected)) {
        const QByteArray received(reinterpret_cast<const char*>(init.configChecksum.data()),
                                  GLinkInitMsg::ChecksumBytes);
        checksumOk = received == expected;
    }
    // Set whatever the checks found, so that a refusal can be addressed to the sender as well.
    m_txPeerId = init.remoteId;
    m_rxPeerId = init.remoteId;
    return paired && baseIdMatches && checksumOk;
}

bool GLinkTransportBase::isRuPaired(quint16 remoteId)
{
    Q_UNUSED(remoteId)
    return false;
}

bool GLinkTransportBase::isBuId(quint16 baseId)
{
    if (!m_tagDatabase)
        return false;
    const Tag* tag = m_tagDatabase->get(BuIdentityTag);
    if (!tag)
        return false;
    bool ok = false;
    const uint identity = tag->getValue().toUInt(&ok);
    // Compared at full width: a tag value of 65537 does not match base id 1, as it would if first
    // cut to 16 bits. Text that is not a number fails through ok.
    return ok && identity == baseId;
}

QStringList GLinkTransportBase::remoteApplicationDirectories()
{
    // The search starts one level above the running program's directory, so it also covers the
    // applications installed beside it.
    QDir applications(HostSeam::programDirectory());
    if (!applications.cdUp() || !applications.exists())
        return {};
    QStringList manifests;
    QDirIterator found(applications.absolutePath(), QStringList(ManifestName), QDir::Files,
                       QDirIterator::Subdirectories);
    while (found.hasNext())
        manifests.append(found.next());
    // The directory listing has no order of its own; sorting makes "the
    // last one met" the same on every run.
    manifests.sort();
    QStringList directories;
    for (const QString& manifest : qAsConst(manifests)) {
        const QMap<QString, QString> values = readManifest(manifest);
        if (values.value(QStringLiteral("target")) == QLatin1String("ru")
            && values.value(QStringLiteral("type")) == QLatin1String("user"))
            directories.append(manifest.left(manifest.lastIndexOf(QLatin1Char('/'))));
    }
    return directories;
}

void GLinkTransportBase::populateChecksumList()
{
    // Uses the same path strings that getAppChecksum() later looks up, which is why both get them
    // from remoteApplicationDirectories().
    const QStringList directories = remoteApplicationDirectories();
    for (const QString& directory : directories) {
        QByteArray checksum;
        Md5Checksum::getChecksum(checksum, directory);
        m_checksumList.insert(directory, checksum);
    }
}

bool GLinkTransportBase::getAppChecksum(QByteArray& checksum)
{
    const QStringList directories = remoteApplicationDirectories();
    if (directories.isEmpty())
        return false;
    // The directories are searched afresh on each call but the checksum comes from the stored
    // list. One added since populateChecksumList() ran yields an empty checksum, which equals no
    // 16-byte digest, and changed files go unnoticed until the list is filled again.
    checksum = m_checksumList.value(directories.last());
    return true;
}
