import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// The switch that arms and disarms the remote control. What it sends is
// decided from the state tag's current value, never from its own `checked`,
// which may lag behind: arm only in SELECTED with every joystick centred,
// disarm only in ARMED_ENABLED (a deflected stick never holds back a disarm:
// leaving the armed state is the safe direction); in any other state nothing
// is sent and the switch snaps back. Its look follows the state tag, taken
// when it is created and on each change.
ZKToggleButton {
    id: armToggle

    property string tag: "systemEventServiceState"
    // How long "Arming..." or "Disarming..." may stand without the state
    // moving (a refused or unanswered request) before the switch shows the
    // current state's look again.
    property int requestTimeoutMs: 5000
    readonly property var stateTag: typeof tags !== "undefined" && tags ? tags.get(tag) : null
    readonly property var joystickNames: ["joystick_01", "joystick_02", "joystick_03", "joystick_04"]
    // The state the look was last taken from; -1 before the first.
    property int shownState: -1
    readonly property alias requestTimer: requestTimer

    width: platformTQ ? 280 : 150
    height: platformTQ ? 80 : 45
    textOn: "Armed"
    textOff: "Disarmed"
    enabled: false

    function currentState() {
        return stateTag ? Number(stateTag.value) : -1
    }

    // True only when all four joystick tags exist and read 0; a missing tag
    // counts as off centre.
    function joysticksCentred() {
        if (typeof tags === "undefined" || !tags)
            return false
        for (var i = 0; i < joystickNames.length; ++i) {
            var stick = tags.get(joystickNames[i])
            if (!stick || Number(stick.value) !== 0)
                return false
        }
        return true
    }

    function color(name) {
        return Qt.binding(function () { return Style.color[name] })
    }

    // The look of one state.
    function showState(state) {
        requestTimer.stop()
        shownState = state
        switch (state) {
        case SystemEvent.NO_RI_Link:
        case SystemEvent.WAITING:
            enabled = false
            checked = false
            textOff = "No system"
            break
        case SystemEvent.SELECTED:
            enabled = true
            checked = false
            textOn = "Armed"
            textOff = "Disarmed"
            textColorOn = color("fontPrimary")
            backgoundColorOn = color("background")
            backgoundColorOff = color("background")
            break
        case SystemEvent.ARMING:
            enabled = false
            textOn = "Arming..."
            textColorOn = color("background")
            backgoundColorOn = color("fontPrimary")
            break
        case SystemEvent.ARMED_ENABLED:
            enabled = true
            checked = true
            textOn = "Armed"
            textOff = "Disarmed"
            textColorOn = color("fontPrimary")
            backgoundColorOn = color("alarm")
            backgoundColorOff = color("alarm")
            break
        case SystemEvent.STOP:
            enabled = true
            checked = false
            textOn = "STOP"
            textOff = "STOP"
            textColorOn = color("fontPrimary")
            backgoundColorOn = color("alarm")
            backgoundColorOff = color("alarm")
            break
        default:
            enabled = false
            checked = false
            textOff = "Not available"
            textColorOn = color("background")
            backgoundColorOn = color("fontPrimary")
            backgoundColorOff = color("background")
            break
        }
    }

    onToggleStarted: {
        var state = currentState()
        if (state === SystemEvent.SELECTED) {
            if (!joysticksCentred()) {
                blocked = true
                return
            }
            blocked = false
            enabled = false
            textOn = "Arming..."
            textColorOn = color("background")
            backgoundColorOn = color("fontPrimary")
            requestTimer.restart()
            orvaneLink.arm()
        } else if (state === SystemEvent.ARMED_ENABLED) {
            blocked = false
            enabled = false
            textOff = "Disarming..."
            textColorOn = color("fontPrimary")
            backgoundColorOff = color("alarm")
            requestTimer.restart()
            orvaneLink.disarm()
        } else {
            blocked = true
        }
    }

    Timer {
        id: requestTimer
        interval: armToggle.requestTimeoutMs
        onTriggered: armToggle.showState(armToggle.currentState())
    }

    Connections {
        target: armToggle.stateTag
        function onValueUpdated() {
            var state = armToggle.currentState()
            if (state !== armToggle.shownState)
                armToggle.showState(state)
        }
    }

    Component.onCompleted: {
        if (stateTag)
            showState(currentState())
        else
            console.warn("ZKArmToggle: no tag " + tag)
    }
}
