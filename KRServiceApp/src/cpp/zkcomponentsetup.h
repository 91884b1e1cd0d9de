#pragma once

class OrvaneLink;
class QObject;

// The ZK component library's share of the service application's start-up:
// the version checker and the encoder object for QML, and the library's
// types. Kept apart from main so that main reads as the start-up order.
namespace ZKComponentSetup {

struct Objects
{
    QObject* versionCheck = nullptr; // VersionCheck, no parent
    QObject* encoderAPI = nullptr; // ZKEncoderAPI bound to the facade, no parent
};

// Start-up step 3, after the facade and the pairing client. Both objects live
// until the program ends, like the facade.
Objects createObjects(OrvaneLink* link);

// Start-up step 5, after ExternalCommands: "Zelkora.EncoderAPI" 1.0
// EncoderAPI, then the library's "Zelkora.ZKComponents" 1.0 types with the
// link library's (ZKViewHandler, ZKGaugeBase, ZKStyleEnums, OrvaneLink,
// Tags, Tag, Defines, SystemEvent).
void registerTypes();

} // namespace ZKComponentSetup
