#pragma once

class OrvaneLink;
class QObject;

// The ZK component library's share of the service application's start-up.
//
// NOT YET FILLED: the component library (VersionCheck, ZKEncoderAPI,
// ZKViewHandler, ZKGaugeBase, ZKStyleEnums) is not in this tree yet. When it
// lands, these two functions create its objects and register its types, and
// nothing else in main changes. Until then they create and register nothing,
// and the context properties `versionCheck` and `encoderAPI` are null.
namespace ZKComponentSetup {

struct Objects
{
    QObject* versionCheck = nullptr; // VersionCheck, no parent
    QObject* encoderAPI = nullptr; // ZKEncoderAPI bound to the facade
};

// Start-up step 3, after the facade and the pairing client.
Objects createObjects(OrvaneLink* link);

// Start-up step 5, between ExternalCommands and the link library's types:
// "Zelkora.EncoderAPI" 1.0 EncoderAPI, then "Zelkora.ZKComponents" 1.0
// ZKViewHandler, ZKGaugeBase and ZKStyleEnums (uncreatable, reason "").
void registerTypes();

} // namespace ZKComponentSetup
