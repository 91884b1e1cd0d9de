// Feeds arbitrary bytes to the G-link's receive path as the fallback tunnel
// hands them over: frame reassembly, header and frame CRC checks, dispatch,
// acknowledgements and the INIT and INITACK bodies. Every frame the transport
// puts out in answer must itself be a well-formed frame.
//
// First input byte: bits 0-3 the piece size (0: the whole input at once),
// bit 4 a message is in flight before the input arrives, bit 5 the pieces
// alternate between two peers.
//
// Below 10,000 inputs a second under AddressSanitizer: most of the time is
// the receive path itself, which logs every CRC error; the transport's
// stream state has no reset, so each input builds one; and every INIT still
// lists the applications directory, as the product does.
#include "crcstd32.h"
#include "glinkheader.h"
#include "glinkmessages.h"
#include "glinktransportfallback.h"
#include "metatypes.h"
#include "quietapplication.h"
#include "system/hostseam.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

// An INIT looks for the remote's applications beside the program's own
// directory. Left at the build directory, every INIT walked the whole build
// tree and most of the time went there: the program sits in an empty
// installation of its own instead, so the look-up runs and finds nothing, as
// it found no remote application in the build tree.
struct Harness
{
    Harness()
    {
        registerOrvaneMetaTypes();
        const QString program = root.path() + QStringLiteral("/Applications/fuzz");
        if (!QDir().mkpath(program))
            std::abort();
        HostSeam::setProgramDirectory(program);
    }
    QuietApplication application { "fuzz_glinkstream" };
    QTemporaryDir root;
};

// Every frame the transport emits: header CRC right, length as announced,
// frame CRC right.
void checkOutgoing(const QByteArray& frame)
{
    const GLinkHeader header(frame);
    if (!header.m_isCrcOk || !CrcStd32::check(frame)
        || frame.size() != GLinkHeader::HeaderBytes + header.size + GLinkHeader::FrameCrcBytes)
        std::abort();
}

// The body codecs on their own: what they read, they write back unchanged.
void checkBodies(const QByteArray& body)
{
    const GLinkInitMsg init(body);
    const QByteArray initBytes = init.serialize();
    if (initBytes.size() != GLinkInitMsg::BodyBytes
        || (body.size() >= GLinkInitMsg::BodyBytes
            && initBytes != body.left(GLinkInitMsg::BodyBytes)))
        std::abort();
    const GLinkInitAck initAck(body);
    const QByteArray ackBytes = initAck.serialize();
    if (ackBytes.size() != GLinkInitAck::BodyBytes
        || (body.size() >= 2 && ackBytes.left(2) != body.left(2)))
        std::abort();
    (void)GLinkMsgIdToString(GLinkMsgId(body.isEmpty() ? 0 : quint8(body.at(0))));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness harness;
    if (size == 0)
        return 0;

    const quint8 setup = data[0];
    const int piece = setup & 0x0F;
    const bool inFlight = setup & 0x10;
    const bool twoPeers = setup & 0x20;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, int(size - 1));

    GLinkTransportFallback transport(nullptr, nullptr);
    quint64 sum = 0;
    QObject::connect(&transport, &GLinkTransportFallback::dataToServiceLayer,
                     [](quint16, const QByteArray& frame) { checkOutgoing(frame); });
    QObject::connect(
        &transport, &GLinkTransportBase::readyReadFromGLink,
        [&sum](quint16 remoteId, quint8 msgId, const QByteArray& body, GLinkTransportBase*) {
            for (const char c : body)
                sum += quint8(c);
            sum += remoteId + msgId;
            checkBodies(body);
        });
    if (inFlight)
        transport.send(1, GLINK_MSG_ID_CMD, QByteArray("\x01\x02", 2), 5);

    const int step = piece == 0 ? qMax(1, input.size()) : piece;
    quint16 peer = 0;
    for (int from = 0; from < input.size(); from += step) {
        transport.dataFromServiceLayer(peer, input.mid(from, step));
        if (twoPeers)
            peer = peer == 0 ? 1 : 0;
    }

    const GLinkHeader header(input);
    if (header.m_isCrcOk && GLinkHeader(header.serialize()).size != header.size)
        std::abort();
    checkBodies(input);
    return sum == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
}
