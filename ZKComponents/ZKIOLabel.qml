import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// A slanted label: the type on the left, the tag's value (or `description`)
// on the right, on a trapezoid whose sides lean by the two angles.
Item {
    id: ioLabel

    property real leftAngle: 0
    property real rightAngle: 0
    property string type: "N/A"
    property string description: ""
    property string tag: "ZK_DEBUG_TAG"
    property alias tagCheck: labelTagCheck
    property color backgroundColor: Style.color.background
    property var tagObject: null
    property color typeColor: Style.color.fontPrimary50
    property color valueColor: Style.color.fontPrimary
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    readonly property string shownText: tagObject ? String(tagObject.value) : description

    readonly property real leftInset: height * Math.tan(Math.abs(leftAngle) * Math.PI / 180)
    readonly property real rightInset: height * Math.tan(Math.abs(rightAngle) * Math.PI / 180)

    width: leftPart.width + rightPart.width
    height: descriptionText.implicitHeight + 15

    // The trapezoid's corners (x1, 0), (x2, h), (x3, h), (x4, 0).
    function corners() {
        var w = width
        var x1 = 0, x2 = 0, x3 = w, x4 = w
        if (leftAngle > 0) {
            x1 = leftInset
            x2 = 0
        } else if (leftAngle < 0) {
            x1 = 0
            x2 = leftInset
        }
        if (rightAngle > 0) {
            x3 = w - rightInset
            x4 = w
        } else if (rightAngle < 0) {
            x3 = w
            x4 = w - rightInset
        }
        return [x1, x2, x3, x4]
    }

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var c = ioLabel.corners()
            var h = height
            ctx.fillStyle = ioLabel.backgroundColor
            ctx.beginPath()
            ctx.moveTo(c[0], 0)
            ctx.lineTo(c[1], h)
            ctx.lineTo(c[2], h)
            ctx.lineTo(c[3], 0)
            ctx.closePath()
            ctx.fill()
        }
    }

    onLeftAngleChanged: canvas.requestPaint()
    onRightAngleChanged: canvas.requestPaint()
    onWidthChanged: canvas.requestPaint()
    onHeightChanged: canvas.requestPaint()
    onBackgroundColorChanged: canvas.requestPaint()

    Item {
        id: leftPart
        height: parent.height
        width: typeText.implicitWidth + ioLabel.leftInset + 10
        ZKText {
            id: typeText
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            text: ioLabel.type
            color: ioLabel.typeColor
            font.pixelSize: ioLabel.platformTQ ? Style.text.size1p5x : Style.text.baseSize
        }
    }

    Item {
        id: rightPart
        x: leftPart.width
        height: parent.height
        width: 100 + ioLabel.rightInset + 10
        ZKText {
            id: descriptionText
            x: 5
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignLeft
            text: ioLabel.shownText
            color: ioLabel.valueColor
            font.pixelSize: ioLabel.platformTQ ? Style.text.size2x : Style.text.size1p5x
        }
    }

    ZKTagCheck {
        id: labelTagCheck
        tag: ioLabel.tag
        scale: 0.5
        opacity: 0 // always kept hidden
        onTagObjectChanged: ioLabel.tagObject = tagObject
    }

    Component.onCompleted: tagObject = labelTagCheck.tagObject
}
