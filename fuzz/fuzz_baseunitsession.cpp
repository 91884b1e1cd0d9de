// Feeds arbitrary bytes to the simulated base unit's session as a TCP socket
// would hand them over: frame reassembly, CRC checks, acknowledgements, INIT
// parsing and the INITACK answer. The first byte decides how the input is cut
// into reads, so frames split across reads are reached too. The simulator
// reads what the product writes; a bug in the product must not crash it.
//
// Below 10,000 inputs a second under AddressSanitizer: a session has no
// reset, so each input builds one (two timers, a script), and the session
// formats a log line for every frame it takes, which is its purpose.
#include "baseunitsession.h"
#include "quietapplication.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietApplication application("fuzz_baseunitsession");
    if (size == 0)
        return 0;
    const int chunk = 1 + data[0] % 64;
    const QByteArray input(reinterpret_cast<const char*>(data + 1), int(size - 1));

    BaseUnitSession session(BaseUnitSession::Carrier::Tcp, nullptr, QStringLiteral("fuzz"));
    session.script()->faults.closeOnCrcError = false;
    quint64 written = 0;
    QObject::connect(&session, &BaseUnitSession::writeRequested,
                     [&written](const QByteArray& bytes) { written += quint64(bytes.size()); });
    session.open();
    for (int offset = 0; offset < input.size(); offset += chunk)
        session.receiveBytes(input.mid(offset, chunk));
    return written == ~quint64(0) ? 1 : 0;
}
