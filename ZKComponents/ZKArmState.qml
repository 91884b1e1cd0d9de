import QtQuick 2.9
import Zelkora.ZKComponents 1.0
import "style"

// The remote-control state as a slanted label: its name on the left, the
// state tag's value on the right, on a background that blinks every 500 ms
// in the states that need the operator's eye. One state per state of the
// machine; without the tag it keeps the look of its defaults.
ZKIOLabel {
    id: armState

    property color normalColor: Style.color.background
    property color blinkColor: Style.color.alarm
    property bool isBlinking: false
    // True while a blink shows `blinkColor`.
    property bool blinkOn: false
    readonly property alias blinkTimer: blinkTimer
    readonly property var stateTag: ZKUnit.tag(tag)
    // The machine's state; NaN without the tag.
    readonly property real systemState: stateTag ? Number(stateTag.value) : NaN

    tag: "systemEventServiceState"
    leftAngle: -30
    rightAngle: 30
    type: "Disarmed"
    backgroundColor: isBlinking && blinkOn ? blinkColor : normalColor

    states: [
        State {
            name: "NO_RI_Link"
            when: armState.systemState === SystemEvent.NO_RI_Link
            PropertyChanges { target: armState; type: "No internal link" }
        },
        State {
            name: "WAITING"
            when: armState.systemState === SystemEvent.WAITING
            PropertyChanges { target: armState; type: "No system selected" }
        },
        State {
            name: "SELECTED"
            when: armState.systemState === SystemEvent.SELECTED
            PropertyChanges { target: armState; type: "Disarmed" }
        },
        // The texts turn dark to stay readable on the light background.
        State {
            name: "ARMING"
            when: armState.systemState === SystemEvent.ARMING
            PropertyChanges {
                target: armState; type: "Arming..."; normalColor: Style.color.fontPrimary
                typeColor: Style.color.background; valueColor: Style.color.background
            }
        },
        State {
            name: "ARMED_ENABLED"
            when: armState.systemState === SystemEvent.ARMED_ENABLED
            PropertyChanges { target: armState; type: "Armed"; normalColor: Style.color.alarm }
        },
        State {
            name: "EXIT_APPLICATION"
            when: armState.systemState === SystemEvent.EXIT_APPLICATION
            PropertyChanges { target: armState; type: "Exiting application" }
        },
        State {
            name: "STOP"
            when: armState.systemState === SystemEvent.STOP
            PropertyChanges {
                target: armState; type: "Emergency stop triggered"
                isBlinking: true; blinkColor: Style.color.alarm
            }
        },
        State {
            name: "POWERING_DOWN"
            when: armState.systemState === SystemEvent.POWERING_DOWN
            PropertyChanges { target: armState; type: "Powering down" }
        },
        State {
            name: "UNKNOWN"
            when: armState.stateTag !== null
            PropertyChanges {
                target: armState; type: "Unknown state"
                isBlinking: true; blinkColor: Style.color.backgroundSecondary
            }
        }
    ]

    // Each blink starts on `normalColor`.
    onSystemStateChanged: {
        if (d.completed && stateTag)
            console.log("ZK ARM STATE: " + systemState)
        blinkOn = false
    }

    Timer {
        id: blinkTimer
        interval: 500
        repeat: true
        running: armState.isBlinking
        onTriggered: armState.blinkOn = !armState.blinkOn
    }

    // The state is logged at creation, then on each change.
    QtObject {
        id: d
        property bool completed: false
    }

    Component.onCompleted: {
        d.completed = true
        if (stateTag)
            console.log("ZK ARM STATE: " + systemState)
        ZKUnit.warnMissingTags("ZKArmState", [tag])
    }
}
