import QtQuick 2.9
import QtTest 1.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The application window: its view functions, a popup per notification and
// their removal, the shutdown overlay for the powering-down state only.
TestCase {
    id: testCase
    name: "ZKApplication"
    when: windowShown

    // A view file of this folder as createNewView takes it: without "file:///".
    function viewPath(file) {
        return Qt.resolvedUrl("views/" + file).toString().replace("file:///", "")
    }
    function viewUrl(file) { return "file:///" + viewPath(file) }

    property var stateTag: testTags.add("systemEventServiceState", { value: 0 })
    property var app

    Component {
        id: appComponent
        ZKApplication {
            width: 1024
            height: 768
            initialViewURL: testCase.viewPath("ViewA.qml")
        }
    }

    function init() {
        stateTag.value = 0
        app = createTemporaryObject(appComponent, null)
        verify(app)
        tryCompare(app, "currentGeneratedView", app.viewStack.currentItem)
        waitForRendering(app.contentItem)
    }

    function test_initialView() {
        compare(app.title, "Zelkora")
        compare(app.currentGeneratedView.name, "A")
        compare(app.viewHandler.getCurrentBaseView(), app.currentGeneratedView)
        compare(app.viewHandler.getFromLoaded(viewUrl("ViewA.qml")), app.currentGeneratedView)
        screenshots.save(app.contentItem, "application-view")
    }

    // The window loads the library's two faces itself: a program that adds
    // no fonts still shows them.
    function test_theWindowLoadsTheLibrarysFonts_data() {
        return [
            { tag: "regular", property: "regularFont", name: "TitilliumWebRegular",
              file: "resources/fonts/TitilliumWeb-Regular.ttf" },
            { tag: "semibold", property: "semiBoldFont", name: "TitilliumWebSemiBold",
              file: "resources/fonts/TitilliumWeb-SemiBold.ttf" }
        ]
    }
    function test_theWindowLoadsTheLibrarysFonts(data) {
        var loader = app[data.property]
        compare(loader.objectName, data.name)
        compare(findChild(app, data.name), loader)
        compare(String(loader.source), "qrc:/ZKComponents/" + data.file)
        tryCompare(loader, "status", FontLoader.Ready)
        compare(loader.name, "Titillium Web")
    }

    function test_createNewViewReplacesTheGeneratedView() {
        var first = app.currentGeneratedView
        app.createNewView(viewPath("ViewB.qml"))
        tryCompare(app.viewStack, "depth", 1)
        compare(app.viewStack.currentItem.name, "B")
        tryVerify(function () { return app.viewHandler.getFromLoaded(viewUrl("ViewA.qml")) === null })
    }

    function test_pushAndPopView() {
        app.pushView(viewUrl("ViewB.qml"), 0)
        compare(app.viewStack.currentItem.name, "B")
        var b = app.viewStack.currentItem
        app.popView(0)
        compare(app.viewStack.currentItem.name, "A")
        app.pushView(viewUrl("ViewB.qml"), 0)
        compare(app.viewStack.currentItem, b) // kept for reuse
    }

    function test_changeViewMakesTheBaseView() {
        app.changeView(viewUrl("ViewB.qml"))
        var b = app.viewStack.currentItem
        compare(b.name, "B")
        compare(app.viewHandler.getCurrentBaseView(), b)
        app.changeView(viewUrl("ViewB.qml")) // already on top: nothing changes
        compare(app.viewStack.currentItem, b)
        compare(app.viewStack.depth, 1)
    }

    function test_aMissingViewLeavesTheStack() {
        var before = app.viewStack.currentItem
        app.pushView(viewUrl("Missing.qml"), 0)
        app.changeView(viewUrl("Missing.qml"))
        compare(app.viewStack.currentItem, before)
        verify(!app.viewHandler.existsInStack(viewUrl("Missing.qml")))
    }

    function test_twoPopupsOfOneReferenceAreBothRemoved() {
        app.showNotification("Hydraulic pressure low", 7)
        app.showNotification("Hydraulic pressure low again", 7)
        app.showNotification("Boom at its limit", 8)
        compare(app.popupObjects.length, 3)
        waitForRendering(app.contentItem)
        screenshots.save(app.contentItem, "application-popups")
        app.removePopupNotification(7)
        compare(app.popupObjects.length, 1)
        compare(app.popupObjects[0].ref, 8)
    }

    function test_aPopupClosedByItsButtonIsForgotten() {
        // A negative reference: "OK" closes without an acknowledgement,
        // as there is no facade here.
        app.showNotification("Boom at its limit", -9)
        var popup = app.popupObjects[0]
        waitForRendering(app.contentItem)
        mouseClick(popup.okButton)
        tryCompare(app.popupObjects, "length", 0)
        app.removePopupNotification(-9) // reads no destroyed entry
        compare(app.popupObjects.length, 0)
    }

    function test_pressesOnAPopupStayThere() {
        app.showNotification("Boom at its limit", -4)
        var popup = app.popupObjects[0]
        // A view made after the popup still lies beneath it.
        app.createNewView(viewPath("ViewB.qml"))
        tryCompare(app.viewStack, "depth", 1)
        var area = Qt.createQmlObject(
            "import QtQuick 2.9; MouseArea { anchors.fill: parent; property int count: 0; "
            + "onPressed: ++count }", app.currentGeneratedView)
        waitForRendering(app.contentItem)
        mouseClick(popup, 10, 10)
        compare(area.count, 0)
        mouseClick(app.contentItem, 5, 5)
        compare(area.count, 1)
    }

    function test_overlayOnlyWhilePoweringDown_data() {
        return [
            { tag: "waiting", value: SystemEvent.WAITING, shown: false },
            { tag: "armed", value: SystemEvent.ARMED_ENABLED, shown: false },
            { tag: "powering down", value: SystemEvent.POWERING_DOWN, shown: true },
            { tag: "outside the states", value: 99, shown: false },
        ]
    }
    function test_overlayOnlyWhilePoweringDown(data) {
        stateTag.value = data.value
        tryCompare(app.shutdownOverlay, "visible", data.shown)
    }

    function test_theOverlayTakesEveryPress() {
        var area = Qt.createQmlObject(
            "import QtQuick 2.9; MouseArea { anchors.fill: parent; property int count: 0; "
            + "onPressed: ++count }", app.currentGeneratedView)
        stateTag.value = SystemEvent.POWERING_DOWN
        tryCompare(app.shutdownOverlay, "visible", true)
        waitForRendering(app.contentItem)
        mouseClick(app.contentItem, 100, 100)
        compare(area.count, 0)
        screenshots.save(app.contentItem, "application-shutdown-overlay")
        stateTag.value = SystemEvent.WAITING
        tryCompare(app.shutdownOverlay, "visible", false)
        mouseClick(app.contentItem, 100, 100)
        compare(area.count, 1)
    }

    function test_theStateAtCreationCounts() {
        stateTag.value = SystemEvent.POWERING_DOWN
        var other = createTemporaryObject(appComponent, null)
        compare(other.shutdownOverlay.visible, true)
    }
}
