#pragma once

// The ZK component library's entry points for the programs that use it (the
// dashboard, the service application) and for the tests.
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

} // namespace ZKComponents
