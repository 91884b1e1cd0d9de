import QtQuick 2.9
import "qrc:/ZKComponents/style"

// The frame the encoder's choice wears: drawn just outside its parent while
// `shown`, above the parent's own look.
Rectangle {
    property bool shown: false
    readonly property int gap: 4

    anchors.fill: parent
    anchors.margins: -gap
    z: 10
    visible: shown
    color: "transparent"
    radius: Style.button.radius + gap
    border.width: 3
    border.color: Style.color.foreground
}
