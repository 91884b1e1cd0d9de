import QtQuick 2.9
import QtQuick.Window 2.2
import QtGraphicalEffects 1.0
import "style"

// An on/off switch whose knob is tapped or dragged. `toggleStarted` (with the
// state before the change) comes only when the release asks for a change: a
// tap, or a drag that ends past half-way on the other side. A drag given up on
// its own side emits nothing and snaps back. When the handler of
// `toggleStarted` sets `blocked`, a tap and a drag both leave `checked` as it
// was and the knob snaps back.
Item {
    id: toggle

    property bool checked: false
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    property int textSize: platformTQ ? Style.text.size2x : Style.text.size1p25x
    property string textOff: "OFF"
    property string textOn: "ON"
    property color backgoundColorOff: Style.color.background
    property color textColorOff: Style.color.fontPrimary
    property color backgoundColorOn: Style.color.foreground
    property color textColorOn: Style.color.background
    property bool blocked: false

    signal toggleStarted(bool isChecked)

    width: platformTQ ? 180 : 96
    height: platformTQ ? 80 : 48
    opacity: enabled ? 1 : 0.5

    readonly property real knobTravel: Math.max(0, width - knob.width)
    readonly property alias knob: knob
    // True while the knob moves to its end.
    readonly property bool knobMoving: knobAnimation.running

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        color: toggle.checked ? toggle.backgoundColorOn : toggle.backgoundColorOff
        border.width: 1
        border.color: Style.color.border
    }

    InnerShadow {
        anchors.fill: track
        source: track
        radius: 8
        samples: 16
        spread: 0.35
        horizontalOffset: 8
        verticalOffset: 4
        color: Style.button.shadow
    }

    ZKText {
        id: stateText
        anchors.verticalCenter: parent.verticalCenter
        x: (toggle.width - width) / 2 + (toggle.checked ? -knob.width / 2 : knob.width / 2)
        text: (toggle.checked ? toggle.textOn : toggle.textOff).toUpperCase()
        color: toggle.checked ? toggle.textColorOn : toggle.textColorOff
        font.pixelSize: toggle.textSize
    }

    Rectangle {
        id: knob
        width: toggle.height
        height: toggle.height
        radius: height / 2
        scale: 0.9
        gradient: Style.button.gradient
        layer.enabled: true
        layer.effect: DropShadow {
            radius: 4
            samples: 7
            spread: 0.5
            horizontalOffset: toggle.checked ? -2 : 2
            verticalOffset: -1
            color: Style.button.shadow
        }

        NumberAnimation on x {
            id: knobAnimation
            running: false
            duration: 150
            easing.type: Easing.OutQuad
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        drag.target: knob
        drag.axis: Drag.XAxis
        drag.minimumX: 0
        drag.maximumX: toggle.knobTravel
        property bool dragged: false

        onPressed: {
            knobAnimation.stop()
            dragged = false
        }
        onPositionChanged: if (drag.active) dragged = true
        onReleased: toggle.release(dragged)
        onCanceled: toggle.snap()
    }

    function release(dragged) {
        if (dragged) {
            var wanted = knob.x >= knobTravel / 2
            if (wanted !== checked) {
                toggleStarted(checked)
                if (!blocked)
                    checked = wanted
            }
        } else {
            toggleStarted(checked)
            if (!blocked)
                checked = !checked
        }
        snap()
    }

    // Moves the knob to the end of the current state. A move still under
    // way towards the other end stops first: `checked` flipped back before
    // the knob left must not leave it at the wrong end.
    function snap() {
        var end = checked ? knobTravel : 0
        knobAnimation.stop()
        if (knob.x === end)
            return
        knobAnimation.from = knob.x
        knobAnimation.to = end
        knobAnimation.start()
    }

    onCheckedChanged: snap()
    onKnobTravelChanged: {
        knobAnimation.stop()
        knob.x = checked ? knobTravel : 0
    }
    Component.onCompleted: knob.x = checked ? knobTravel : 0
}
