import QtQuick 2.9
import QtQuick.Window 2.2
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// One application the base unit offers: its name, version and type, and the
// button that asks to install it. `focused` shows the encoder's choice.
Rectangle {
    id: card

    property string name
    property string version
    property string type
    property bool focused: false
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    readonly property int margin: platformTQ ? 24 : 14
    readonly property alias installButton: installButton

    signal installRequested

    height: platformTQ ? 120 : 72
    radius: Style.button.radius
    color: Style.color.backgroundSecondary
    border.width: 1
    border.color: Style.color.border

    Column {
        anchors.left: parent.left
        anchors.leftMargin: card.margin
        anchors.right: installButton.left
        anchors.rightMargin: card.margin
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        ZKText {
            width: parent.width
            text: card.name
            elide: Text.ElideRight
            font.pixelSize: card.platformTQ ? Style.text.size3x : Style.text.size2x
        }
        ZKText {
            width: parent.width
            text: "Version " + card.version + "   ·   " + card.type
            elide: Text.ElideRight
            color: Style.color.fontSecondary
            font.pixelSize: card.platformTQ ? Style.text.size2x : Style.text.size1p5x
        }
    }

    ZKButton {
        id: installButton
        anchors.right: parent.right
        anchors.rightMargin: card.margin
        anchors.verticalCenter: parent.verticalCenter
        label: "Install"
        onReleased: card.installRequested()
    }

    FocusFrame {
        shown: card.focused
    }
}
