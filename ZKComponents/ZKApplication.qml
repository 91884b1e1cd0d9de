import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// The root window of every unit user interface: the view stack, the theme,
// the library's two fonts, a popup for every notification and the shutdown
// overlay.
ApplicationWindow {
    id: application

    property alias viewHandler: viewHandler
    property alias viewStack: viewStack
    property string initialViewURL: ""
    property string notificationCenterURL: ""
    property bool notificationCenterIsOpen: false
    property var currentGeneratedView
    property Theme theme: ownTheme
    property var popupObjects: []
    readonly property alias shutdownOverlay: shutdownOverlay
    // What a notification shows as: any item with `ref` and
    // `notificationText` that destroys itself when answered.
    property Component notificationPopup: Component {
        ZKNotificationPopup {}
    }

    readonly property var stateTag: ZKUnit.tag("systemEventServiceState")
    // The machine's state; NaN without the tag.
    readonly property real systemState: stateTag ? Number(stateTag.value) : NaN
    // The library's two faces, loaded by the window itself so that a program
    // that adds no fonts still shows them.
    readonly property alias regularFont: regularFont
    readonly property alias semiBoldFont: semiBoldFont

    width: Screen.width
    height: Screen.height
    title: "Zelkora"
    visible: true
    background: ZKBackground {}

    onThemeChanged: Style.setTheme(theme)

    function setTheme(newTheme) {
        theme = newTheme ? newTheme : ownTheme
    }

    function createNewView(ObjName) {
        var url = "file:///" + ObjName
        if (currentGeneratedView) {
            currentGeneratedView.destroy()
            currentGeneratedView = undefined
        }
        var component = Qt.createComponent(url)
        var finish = function () {
            if (component.status === Component.Ready) {
                var view = component.createObject(viewStack)
                viewStack.clear()
                viewStack.push(view, {}, StackView.Immediate)
                viewHandler.addView(url, view)
                viewHandler.setBaseView(view)
                currentGeneratedView = view
            } else if (component.status === Component.Error) {
                console.error("ERROR could not create component Her")
                console.error(component.errorString())
            }
        }
        if (component.status === Component.Loading)
            component.statusChanged.connect(finish)
        else
            finish()
    }

    // The item for `url`: the one the handler keeps, or a new one stored
    // there; null, after `failure`, when the file makes no item.
    function viewFor(url, failure) {
        if (viewHandler.existsInStack(url))
            return viewHandler.getFromLoaded(url)
        var component = Qt.createComponent(url)
        var view = component.status === Component.Ready ? component.createObject(viewStack) : null
        if (!view) {
            console.error(failure)
            return null
        }
        viewHandler.addView(url, view)
        return view
    }

    function pushView(url, transition) {
        var view = viewFor(url, "ZKApplication: " + url + " is not pointing to a view!")
        if (view && viewStack.currentItem !== view)
            viewStack.replace(view, {}, StackView.Immediate)
    }

    function popView(transition) {
        var base = viewHandler.getCurrentBaseView()
        if (base && viewStack.currentItem !== base)
            viewStack.replace(base, {}, StackView.Immediate)
    }

    function changeView(url) {
        if (viewHandler.existsInStack(url) && viewStack.currentItem === viewHandler.getFromLoaded(url)) {
            console.log("Requested view is already on top of stack.")
            return
        }
        var view = viewFor(url, "ZKApplication: " + url + " is not pointing to a view!")
        if (!view)
            return
        viewStack.replace(view, {}, StackView.Immediate)
        viewHandler.setBaseView(view)
    }

    function pushNotificationCenter() {
        if (notificationCenterIsOpen) {
            viewStack.pop(StackView.Immediate)
            notificationCenterIsOpen = false
            return
        }
        var component = Qt.createComponent("file:///" + notificationCenterURL)
        var centre = component.status === Component.Ready ? component.createObject(viewStack) : null
        if (!centre) {
            console.error("ZKNotificationCenterTrigger: " + notificationCenterURL
                          + " is not pointing to a notification center!")
            return
        }
        viewStack.push(centre, {}, StackView.Immediate)
        notificationCenterIsOpen = true
    }

    function showNotification(message, reference) {
        // Above any view, even one created after it; below the overlay.
        var popup = notificationPopup.createObject(application.contentItem,
                                                   { ref: reference, notificationText: message,
                                                     z: 1000 })
        if (!popup)
            return
        popupObjects.push(popup)
        // A popup closed by its own button is gone: forget it, so a later
        // removal never reads a destroyed object.
        popup.Component.destruction.connect(function () {
            var index = popupObjects.indexOf(popup)
            if (index >= 0)
                popupObjects.splice(index, 1)
        })
    }

    function removePopupNotification(reference) {
        var keep = []
        var drop = []
        for (var i = 0; i < popupObjects.length; ++i)
            (popupObjects[i].ref === reference ? drop : keep).push(popupObjects[i])
        popupObjects = keep
        for (var j = 0; j < drop.length; ++j)
            drop[j].destroy()
    }

    Component.onCompleted: createNewView(initialViewURL)

    FontLoader {
        id: regularFont
        objectName: "TitilliumWebRegular"
        source: "resources/fonts/TitilliumWeb-Regular.ttf"
    }

    FontLoader {
        id: semiBoldFont
        objectName: "TitilliumWebSemiBold"
        source: "resources/fonts/TitilliumWeb-SemiBold.ttf"
    }

    KR20 {
        id: ownTheme
    }

    ZKViewHandler {
        id: viewHandler
    }

    StackView {
        id: viewStack
        anchors.fill: parent
    }

    Connections {
        target: ZKUnit
        function onNotificationRaised(message, reference) {
            application.showNotification(message, reference)
        }
        function onNotificationWithdrawn(reference) {
            application.removePopupNotification(reference)
        }
    }

    // The shutdown overlay shows in POWERING_DOWN only.
    StateGroup {
        states: State {
            name: "POWERING_DOWN"
            when: application.systemState === SystemEvent.POWERING_DOWN
            PropertyChanges { target: shutdownOverlay; visible: true }
        }
    }

    // Above everything, and it takes every press: nothing beneath is
    // operated while the unit powers down.
    Rectangle {
        id: shutdownOverlay
        parent: application.overlay
        z: 2000
        width: Screen.width
        height: Screen.height
        anchors.centerIn: parent
        color: "#F2012a36"
        visible: false

        MouseArea {
            anchors.fill: parent
        }

        Text {
            anchors.centerIn: parent
            text: "Shutting Down Device..."
            color: "white"
            font.pixelSize: 24
        }
    }
}
