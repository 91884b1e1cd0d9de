// Feeds arbitrary Host and Origin headers (the input's lines: Host values,
// an empty line, then Origin values) to the rule of which web requests may
// act on the unit, and checks that whatever it admits names the unit: every
// Host on the listener's port or none, every Origin a page of the REST
// listener.
#include "originrule.h"
#include "quietapplication.h"

#include <cstdint>
#include <cstdlib>

namespace {
constexpr quint16 RestPort = 8080;
constexpr quint16 ListenerPort = 6259;

bool hostsOwn(const OriginRule::Unit& unit, const QByteArray& value)
{
    const int close = value.lastIndexOf(']');
    const int colon = value.indexOf(':', close + 1);
    const QByteArray host = colon < 0 ? value : value.left(colon);
    return OriginRule::isOwnHost(unit, host)
        && (colon < 0 || value.mid(colon + 1) == QByteArray::number(ListenerPort));
}

bool pageOwn(const OriginRule::Unit& unit, const QByteArray& value)
{
    const QByteArray scheme = "http://";
    const QByteArray port = ":" + QByteArray::number(RestPort);
    return value.left(scheme.size()).toLower() == scheme && value.endsWith(port)
        && OriginRule::isOwnHost(
               unit, value.mid(scheme.size(), value.size() - scheme.size() - port.size()));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietApplication application("fuzz_originrule");
    const QList<QByteArray> lines
        = QByteArray(reinterpret_cast<const char*>(data), int(size)).split('\n');
    QList<QByteArray> hosts;
    QList<QByteArray> origins;
    bool inOrigins = false;
    for (const QByteArray& line : lines) {
        if (line.isEmpty() && !inOrigins)
            inOrigins = true;
        else
            (inOrigins ? origins : hosts).append(line);
    }
    OriginRule::Unit unit;
    unit.addresses = { QHostAddress(QStringLiteral("10.213.9.2")) };
    unit.hostName = QStringLiteral("unit-7");
    unit.restPort = RestPort;
    if (OriginRule::decide(unit, ListenerPort, hosts, origins) != OriginRule::Verdict::Allowed)
        return 0;
    bool sound = hosts.size() <= 1 && origins.size() <= 1;
    for (const QByteArray& host : hosts)
        sound = sound && hostsOwn(unit, host);
    for (const QByteArray& origin : origins)
        sound = sound && pageOwn(unit, origin);
    if (!sound)
        std::abort();
    return 0;
}
