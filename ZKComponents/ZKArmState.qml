import QtQuick 2.9
import Zelkora.ZKComponents 1.0
import "style"

// The remote-control state as a slanted label: its name on the left, the
// state tag's value on the right, on a background that blinks every 500 ms
// in the states that need the operator's eye.
ZKIOLabel {
    id: armState

    property color normalColor: Style.color.background
    property color blinkColor: Style.color.alarm
    property bool isBlinking: false
    // True while a blink shows `blinkColor`.
    property bool blinkOn: false
    readonly property alias blinkTimer: blinkTimer
    readonly property var stateTag: typeof tags !== "undefined" && tags ? tags.get(tag) : null

    tag: "systemEventServiceState"
    leftAngle: -30
    rightAngle: 30
    type: "Disarmed"
    backgroundColor: isBlinking && blinkOn ? blinkColor : normalColor

    function color(name) {
        return Qt.binding(function () { return Style.color[name] })
    }

    function showState(state) {
        console.log("ZK ARM STATE: " + state)
        var blinkTo = ""
        var background = "background"
        switch (state) {
        case SystemEvent.NO_RI_Link:
            type = "No internal link"
            break
        case SystemEvent.WAITING:
            type = "No system selected"
            break
        case SystemEvent.SELECTED:
            type = "Disarmed"
            break
        case SystemEvent.ARMING:
            type = "Arming..."
            background = "fontPrimary"
            break
        case SystemEvent.ARMED_ENABLED:
            type = "Armed"
            background = "alarm"
            break
        case SystemEvent.EXIT_APPLICATION:
            type = "Exiting application"
            break
        case SystemEvent.STOP:
            type = "Emergency stop triggered"
            blinkTo = "alarm"
            break
        case SystemEvent.POWERING_DOWN:
            type = "Powering down"
            break
        default:
            type = "Unknown state"
            blinkTo = "backgroundSecondary"
            break
        }
        normalColor = color(background)
        // Readable on the light background of ARMING.
        var light = background === "fontPrimary"
        typeColor = color(light ? "background" : "fontPrimary50")
        valueColor = color(light ? "background" : "fontPrimary")
        if (blinkTo !== "")
            blinkColor = color(blinkTo)
        blinkOn = false
        isBlinking = blinkTo !== ""
    }

    Timer {
        id: blinkTimer
        interval: 500
        repeat: true
        running: armState.isBlinking
        onTriggered: armState.blinkOn = !armState.blinkOn
    }

    Connections {
        target: armState.stateTag
        function onValueUpdated() {
            armState.showState(Number(armState.stateTag.value))
        }
    }

    Component.onCompleted: {
        if (stateTag)
            showState(Number(stateTag.value))
        else
            console.warn("ZKArmState: no tag " + tag)
    }
}
