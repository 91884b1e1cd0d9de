import QtQuick 2.9
import Zelkora.ZKComponents 1.0
import "style"

// The side-menu item that closes the application: never while the remote is
// armed. Its look follows the state tag: one state for ARMED_ENABLED, the
// item's defaults in every other state.
ZKMenuItem {
    id: closeItem

    readonly property var stateTag: ZKUnit.tag("systemEventServiceState")
    // The machine's state; NaN without the tag.
    readonly property real systemState: stateTag ? Number(stateTag.value) : NaN

    text: "Close app"

    onTriggered: {
        if (!disabled)
            ZKUnit.closeApp()
    }

    // A group of its own: the menu item's states show the press.
    StateGroup {
        states: State {
            name: "ARMED_ENABLED"
            when: closeItem.systemState === SystemEvent.ARMED_ENABLED
            PropertyChanges { target: closeItem; disabled: true; text: "Disarm before closing" }
        }
    }

    Component.onCompleted: ZKUnit.warnMissingTags("ZKCloseAppItem", ["systemEventServiceState"])
}
