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

    implicitWidth: valueText.implicitWidth + background.leftInset + background.rightInset + 20
    implicitHeight: valueText.implicitHeight + 15
    width: implicitWidth
    height: implicitHeight

    ZKTrapezoid {
        id: background
        anchors.fill: parent
        leftAngle: fieldbusLabel.leftAngle
        rightAngle: fieldbusLabel.rightAngle
        fillColor: fieldbusLabel.backgroundColor
    }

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
