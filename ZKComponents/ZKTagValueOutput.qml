import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// A tag's value as scrolling text that wraps anywhere.
Item {
    id: output

    property string tag: ""
    property color borderColor: "transparent"
    property int textSize: Style.text.size2x
    property alias tagCheck: outputTagCheck
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    readonly property string shownText: outputTagCheck.tagObject
                                        && outputTagCheck.tagObject.value !== undefined
                                        ? String(outputTagCheck.tagObject.value) : ""

    width: platformTQ ? 550 : 300
    height: platformTQ ? 550 : 300

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: output.borderColor
    }

    Flickable {
        id: flickable
        anchors.fill: parent
        anchors.margins: 5
        clip: true
        flickableDirection: Flickable.VerticalFlick
        contentWidth: width
        contentHeight: valueText.height

        ZKText {
            id: valueText
            width: flickable.width
            text: output.shownText
            wrapMode: Text.WrapAnywhere
            font.pixelSize: output.textSize
        }
    }

    ZKTagCheck {
        id: outputTagCheck
        tag: output.tag
    }
}
