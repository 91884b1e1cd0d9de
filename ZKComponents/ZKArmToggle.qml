import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// The switch that arms and disarms the remote control. Its position and look
// are the state tag's, one state per state of the machine: the switch never
// moves by itself. A tap or a drag asks for the other side: in SELECTED an
// arm under the system's arming rule (every joystick at rest), in
// ARMED_ENABLED a disarm (a deflected stick never holds back a disarm:
// leaving the armed state is the safe direction); in any other state, or
// when the rule refuses, nothing is sent. While a request is pending the
// switch shows "Arming..." or "Disarming..." until the state moves or the
// request times out.
ZKToggleButton {
    id: armToggle

    property string tag: "systemEventServiceState"
    // How long "Arming..." or "Disarming..." may stand without the state
    // moving (a refused or unanswered request) before the switch shows the
    // current state's look again.
    property int requestTimeoutMs: 5000
    readonly property var stateTag: ZKUnit.tag(tag)
    // The machine's state; NaN without the tag.
    readonly property real systemState: stateTag ? Number(stateTag.value) : NaN
    // A request went out in the current state and has had no answer yet.
    property bool requestPending: false
    readonly property alias requestTimer: requestTimer

    width: platformTQ ? 280 : 150
    height: platformTQ ? 80 : 45
    textOn: "Armed"
    textOff: "Disarmed"
    enabled: false
    // The position comes from the states below only.
    blocked: true

    states: [
        State {
            name: "NO_SYSTEM"
            when: armToggle.systemState === SystemEvent.NO_RI_Link
                  || armToggle.systemState === SystemEvent.WAITING
            PropertyChanges { target: armToggle; enabled: false; checked: false; textOff: "No system" }
        },
        // Also while this switch's arm request is pending in SELECTED; on the
        // "Arming..." side whoever asked (the toggle, REST or JSON).
        State {
            name: "ARMING"
            when: armToggle.systemState === SystemEvent.ARMING
                  || (armToggle.systemState === SystemEvent.SELECTED && armToggle.requestPending)
            PropertyChanges {
                target: armToggle; enabled: false; checked: true
                textOn: "Arming..."
                textColorOn: Style.color.background; backgoundColorOn: Style.color.fontPrimary
            }
        },
        State {
            name: "SELECTED"
            when: armToggle.systemState === SystemEvent.SELECTED
            PropertyChanges {
                target: armToggle; enabled: true; checked: false
                textOn: "Armed"; textOff: "Disarmed"
                textColorOn: Style.color.fontPrimary
                backgoundColorOn: Style.color.background; backgoundColorOff: Style.color.background
            }
        },
        State {
            name: "DISARM_REQUESTED"
            when: armToggle.systemState === SystemEvent.ARMED_ENABLED && armToggle.requestPending
            PropertyChanges {
                target: armToggle; enabled: false; checked: false
                textOn: "Armed"; textOff: "Disarming..."
                textColorOn: Style.color.fontPrimary
                backgoundColorOn: Style.color.alarm; backgoundColorOff: Style.color.alarm
            }
        },
        State {
            name: "ARMED_ENABLED"
            when: armToggle.systemState === SystemEvent.ARMED_ENABLED
            PropertyChanges {
                target: armToggle; enabled: true; checked: true
                textOn: "Armed"; textOff: "Disarmed"
                textColorOn: Style.color.fontPrimary
                backgoundColorOn: Style.color.alarm; backgoundColorOff: Style.color.alarm
            }
        },
        State {
            name: "STOP"
            when: armToggle.systemState === SystemEvent.STOP
            PropertyChanges {
                target: armToggle; enabled: true; checked: false
                textOn: "STOP"; textOff: "STOP"
                textColorOn: Style.color.fontPrimary
                backgoundColorOn: Style.color.alarm; backgoundColorOff: Style.color.alarm
            }
        },
        // EXIT_APPLICATION, POWERING_DOWN and any other value of the tag.
        State {
            name: "NOT_AVAILABLE"
            when: armToggle.stateTag !== null
            PropertyChanges {
                target: armToggle; enabled: false; checked: false
                textOff: "Not available"
                textColorOn: Style.color.background
                backgoundColorOn: Style.color.fontPrimary; backgoundColorOff: Style.color.background
            }
        }
    ]

    // Sends a request with `send` (true when it went out) and shows it
    // pending; the state's answer or the time-out ends that.
    function request(send) {
        requestPending = true
        if (!send())
            requestPending = false
    }

    onToggleStarted: {
        if (systemState === SystemEvent.SELECTED)
            request(function () { return ZKUnit.armWhenJoysticksAtRest() })
        else if (systemState === SystemEvent.ARMED_ENABLED)
            request(function () { return ZKUnit.disarm() })
    }

    onSystemStateChanged: requestPending = false

    Timer {
        id: requestTimer
        interval: armToggle.requestTimeoutMs
        running: armToggle.requestPending
        onTriggered: armToggle.requestPending = false
    }

    Component.onCompleted: ZKUnit.warnMissingTags("ZKArmToggle", [tag])
}
