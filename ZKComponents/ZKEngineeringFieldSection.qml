import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// One section of the engineering field: up to three tag values and a state
// prefix. A tag the store does not hold shows nothing.
Rectangle {
    id: section

    property string statePrefix: ""
    property string tag: "ZK_DEBUG_TAG"
    property string tag2: "ZK_DEBUG_TAG"
    property string tag3: "ZK_DEBUG_TAG"
    property color zkColor: Style.color.background
    property color textColorField: Style.color.fontPrimary50
    property alias tagCheck: sectionTagCheck
    property alias tagCheck2: sectionTagCheck2
    property alias tagCheck3: sectionTagCheck3
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)

    function textOf(tagObject) {
        return tagObject && tagObject.value !== undefined ? String(tagObject.value) : ""
    }

    width: Screen.width / 6
    height: Screen.height * 0.07
    color: zkColor

    Rectangle {
        anchors.left: parent.left
        width: 1
        height: parent.height
        color: Style.color.foreground
        opacity: 0.1
    }
    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Style.color.foreground
        opacity: 0.1
    }

    ZKText {
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        text: section.textOf(sectionTagCheck.tagObject)
        color: section.textColorField
    }

    ZKText {
        id: prefixText
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 10
        anchors.topMargin: 5
        text: section.statePrefix.toUpperCase()
        color: section.textColorField
        font.pixelSize: section.platformTQ ? Style.text.size2x : Style.text.size1p5x
    }

    ZKText {
        anchors.left: prefixText.right
        anchors.leftMargin: section.statePrefix !== "" ? 5 : 0
        anchors.baseline: prefixText.baseline
        text: section.textOf(sectionTagCheck3.tagObject).toUpperCase()
        color: section.textColorField
        font.bold: true
        font.pixelSize: section.platformTQ ? Style.text.size3x : Style.text.size2x
    }

    ZKText {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.leftMargin: 10
        anchors.bottomMargin: 5
        text: section.textOf(sectionTagCheck2.tagObject).toUpperCase()
        color: section.textColorField
        font.pixelSize: section.platformTQ ? Style.text.size1p25x : Style.text.baseSize
    }

    ZKTagCheck {
        id: sectionTagCheck
        tag: section.tag
        scale: 0.75
    }
    ZKTagCheck {
        id: sectionTagCheck2
        tag: section.tag2
        scale: 0.75
    }
    ZKTagCheck {
        id: sectionTagCheck3
        tag: section.tag3
        scale: 0.75
    }
}
