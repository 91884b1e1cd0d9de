import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// A push button, latching or not. Not latching: checked while pressed.
// Latching: the first press and release leave it checked, the second pair
// releases it; `pressed` comes with the first press and `released` with the
// second release.
Rectangle {
    id: button

    property bool checked: false
    property bool latching: false
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    property int textSize: platformTQ ? Style.text.size2x : Style.text.size1p5x
    property string label: "ZKButton"
    property string tag: ""
    property alias tagCheck: buttonTagCheck
    property bool latched: false

    signal pressed
    signal released

    implicitWidth: platformTQ ? 178 : 96
    implicitHeight: platformTQ ? 80 : 48
    // The label's implicit width, not its laid-out width: no binding loop.
    width: Math.min(labelText.implicitWidth, maximumLabelWidth) + 40
    height: implicitHeight
    // A label longer than this wraps (at most 5 lines) instead of widening
    // the button past the screen.
    property real maximumLabelWidth: (platformTQ ? 178 : 96) * 3

    radius: Style.button.radius
    border.width: 1
    border.color: Style.button.border
    gradient: checked ? Style.button.gradientInverse : Style.button.gradient

    ZKText {
        id: labelText
        anchors.centerIn: parent
        width: Math.min(implicitWidth, button.maximumLabelWidth)
        text: button.label
        font.pixelSize: button.textSize
        color: Style.button.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        maximumLineCount: 5
        elide: Text.ElideMiddle
    }

    MouseArea {
        anchors.fill: parent
        onPressed: button.press()
        onReleased: button.release()
        onCanceled: button.release()
    }

    function press() {
        if (!latching) {
            checked = true
            pressed()
        } else if (!checked && !latched) {
            checked = true
            pressed()
        } else {
            latched = true
        }
    }

    function release() {
        if (!latching) {
            checked = false
            released()
        } else if (checked && latched) {
            checked = false
            latched = false
            released()
        } else {
            latched = false
        }
    }

    ZKTagCheck {
        id: buttonTagCheck
        tag: button.tag
        blankTagAllowed: true
        position: ZKStyleEnums.ZKAlignBottom
        scale: 0.75
    }
}
