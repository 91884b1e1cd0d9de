// Feeds arbitrary bytes to the internal link's receive path as the tty would
// hand them over (split after each 0x0A, at most 512 bytes a read): unstuffing,
// CRC check, transport header, acknowledgement and delivery. The first byte
// decides which messages wait in the send buffer, so acknowledgements, answers
// and the RESET recognition find something to act on.
//
// Below 10,000 inputs a second under AddressSanitizer: the layer is built
// once, and the time goes to the layer itself, which formats a warning for
// almost every malformed chunk and gives each waiting message its own
// retransmission timer.
#include "crcstd32.h"
#include "framelayer.h"
#include "linktypes.h"
#include "metatypes.h"
#include "quietlog.h"
#include "services/systemeventservice.h"
#include "transportlayer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int ReadChunkBytes = 512;

// Uses every delivered payload, so a bad length or pointer is touched.
class Sink : public QObject
{
public:
    explicit Sink(TransportLayer* link)
    {
        connect(link, &TransportLayer::readyRead, this,
                [this](const QByteArray& data, Link, quint8 serviceId, quint8 messageClass) {
                    for (const char c : data)
                        sum += quint8(c);
                    sum += serviceId + messageClass;
                });
    }
    quint64 sum = 0;
};

struct Harness
{
    Harness()
    {
        QuietLog::install();
        // A device root without a tty: the layer runs, its writes go nowhere.
        qputenv("ORVANE_DEVICE_ROOT", root.path().toLocal8Bit());
        static int argc = 1;
        static char name[] = "fuzz_internallink";
        static char* argv[] = { name, nullptr };
        app = new QCoreApplication(argc, argv);
        registerOrvaneMetaTypes();
        link = new TransportLayer();
        sink = new Sink(link);
    }
    QTemporaryDir root;
    QCoreApplication* app = nullptr;
    TransportLayer* link = nullptr;
    Sink* sink = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness harness;
    if (size == 0)
        return 0;

    // Bits 0-1: how many messages wait; bit 2: the first is a RESET system
    // event; bit 3: they are requests (class 2) rather than class 1.
    const quint8 setup = data[0];
    const int waiting = setup & 0x03;
    for (int i = 0; i < waiting; ++i) {
        const bool reset = i == 0 && (setup & 0x04);
        harness.link->readDataFromService(QByteArray(1, reset ? '\0' : char(i + 1)), Internal,
                                          reset ? SERV_ID_SYSTEM_EVENT : SERV_ID_PROCESS_DATA,
                                          (setup & 0x08) ? MSG_CLASS_SERVICE_ACK
                                                         : MSG_CLASS_TRANSP_ACK);
    }

    const QByteArray input(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    int from = 0;
    while (from < input.size()) {
        int end = input.indexOf('\n', from);
        end = end < 0 ? input.size() : end + 1;
        end = qMin(end, from + ReadChunkBytes);
        harness.link->readDataFromInternal(input.mid(from, end - from));
        from = end;
    }

    // The pieces on their own, over the whole input. The frame layer keeps
    // no state between calls: one serves every input.
    static FrameLayer frames;
    QByteArray message = frames.parseData(input, FrameLayer::REMOVE);
    if (CrcStd32::checkAndRemove(message) && frames.remove(frames.add(message)) != message)
        std::abort();

    harness.link->clearSendBuffer(SystemEventService::SELECTED);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
