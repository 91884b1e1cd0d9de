import QtQuick 2.9
import Zelkora.ZKComponents 1.0

// The side-menu item that closes the application: never while the remote is
// armed. Follows the state tag, taken when it is created and on each change.
ZKMenuItem {
    id: closeItem

    readonly property var stateTag: typeof tags !== "undefined" && tags
                                    ? tags.get("systemEventServiceState") : null

    text: "Close app"

    function showState(state) {
        var armed = state === SystemEvent.ARMED_ENABLED
        disabled = armed
        text = armed ? "Disarm before closing" : "Close app"
    }

    onTriggered: {
        if (!disabled)
            orvaneLink.closeApp()
    }

    Connections {
        target: closeItem.stateTag
        function onValueUpdated() {
            closeItem.showState(Number(closeItem.stateTag.value))
        }
    }

    Component.onCompleted: {
        if (stateTag)
            showState(Number(stateTag.value))
        else
            console.warn("ZKCloseAppItem: no tag systemEventServiceState")
    }
}
