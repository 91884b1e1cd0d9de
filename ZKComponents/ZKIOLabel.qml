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
    readonly property string shownText: tagObject
                                        ? (tagObject.value === undefined ? "" : String(tagObject.value))
                                        : description

    readonly property real leftInset: background.leftInset
    readonly property real rightInset: background.rightInset

    width: leftPart.width + rightPart.width
    height: descriptionText.implicitHeight + 15

    // The trapezoid's corners (x1, 0), (x2, h), (x3, h), (x4, 0).
    function corners() {
        return background.corners()
    }

    ZKTrapezoid {
        id: background
        anchors.fill: parent
        leftAngle: ioLabel.leftAngle
        rightAngle: ioLabel.rightAngle
        fillColor: ioLabel.backgroundColor
    }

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
