#pragma once

class OrvaneLink;
class QQmlEngine;
class VersionCheck;

// The ZK component library's entry points for the programs that use it (the
// dashboard, the service application, every application holding the facade)
// and for the tests.
namespace ZKComponents {

constexpr const char* QmlModule = "Zelkora.ZKComponents";
constexpr int QmlMajor = 1;
constexpr int QmlMinor = 0;
// The library's QML, style folder and resources, under "qrc:/ZKComponents/".
constexpr const char* ResourceRoot = ":/ZKComponents";
constexpr const char* FontFamily = "Titillium Web";

// Registers the library's compiled items and the link library's types in
// "Zelkora.ZKComponents" 1.0, in this order: ZKViewHandler, ZKGaugeBase,
// ZKStyleEnums (uncreatable), OrvaneLink, Tags, Tag, Defines and SystemEvent
// (both uncreatable). Also makes the library's resources available. Call
// once, in the main thread, before the first QML engine loads a document.
void registerTypes();

// Adds the library's two Titillium Web faces (Regular, SemiBold) to the
// application's font database; a face that cannot be added is skipped.
// Returns the number added. Needs the GUI application object.
int addFonts();

// What every program holding the facade gives its QML: registers the types
// (registerTypes()), then sets the root context's properties in this order:
// `orvaneLink` (the facade), `versionCheck`, `tags` (the facade's tag store),
// `apps` (its application store, taken now) and `applicationDir` (the
// program's directory, a string). The ZK components reach the unit through
// `orvaneLink` and `tags`. A program sets its own objects (the service
// application's encoder and pairing client, say) beside this call. No
// pointer may be null; the facade and the checker must outlive the engine.
// Main thread, before the engine loads its root document.
void setUpEngine(QQmlEngine* engine, OrvaneLink* link, VersionCheck* versionCheck);

} // namespace ZKComponents
