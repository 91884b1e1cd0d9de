import QtQuick 2.9
import Zelkora.ZKComponents 1.0
import "style"

// A fieldbus name on a slanted label; "N/A" when its tag is refused.
Item {
    id: fieldbusLabel

    property real leftAngle: 0
    property real rightAngle: 0
    property string value: "Value"
    property color backgroundColor: Style.color.background
    property string tag: "ZK_DEBUG_TAG"
    property alias tagCheck: fieldbusTagCheck
    readonly property string shownText: fieldbusTagCheck.tagObject ? value : "N/A"

    readonly property real leftInset: height * Math.tan(Math.abs(leftAngle) * Math.PI / 180)
    readonly property real rightInset: height * Math.tan(Math.abs(rightAngle) * Math.PI / 180)

    implicitWidth: valueText.implicitWidth + leftInset + rightInset + 20
    implicitHeight: valueText.implicitHeight + 15
    width: implicitWidth
    height: implicitHeight

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var w = width, h = height
            var l = fieldbusLabel.leftInset, r = fieldbusLabel.rightInset
            ctx.fillStyle = fieldbusLabel.backgroundColor
            ctx.beginPath()
            ctx.moveTo(fieldbusLabel.leftAngle > 0 ? l : 0, 0)
            ctx.lineTo(fieldbusLabel.leftAngle < 0 ? l : 0, h)
            ctx.lineTo(fieldbusLabel.rightAngle > 0 ? w - r : w, h)
            ctx.lineTo(fieldbusLabel.rightAngle < 0 ? w - r : w, 0)
            ctx.closePath()
            ctx.fill()
        }
    }

    onLeftAngleChanged: canvas.requestPaint()
    onRightAngleChanged: canvas.requestPaint()
    onWidthChanged: canvas.requestPaint()
    onHeightChanged: canvas.requestPaint()
    onBackgroundColorChanged: canvas.requestPaint()

    ZKText {
        id: valueText
        anchors.centerIn: parent
        text: fieldbusLabel.shownText
    }

    ZKTagCheck {
        id: fieldbusTagCheck
        tag: fieldbusLabel.tag
        scale: 0.5
        opacity: 0 // always kept hidden
    }
}
