import QtQuick 2.9
import QtQuick.Window 2.2
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The course of one installation: what is installed, the share of its
// archive that has come, and what happens now.
Rectangle {
    id: panel

    property string title
    // The share of the archive received, 0 to 1; at 1 the unit unpacks and
    // installs it.
    property real progress: 0
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    readonly property int margin: platformTQ ? 40 : 24
    readonly property alias bar: bar
    readonly property string stage: progress < 1 ? "Downloading from the base unit..."
                                                 : "Unpacking and installing..."

    height: content.height + 2 * margin
    radius: Style.button.radius
    color: Style.color.backgroundSecondary
    border.width: 1
    border.color: Style.color.border

    // The bar has no tag: its texts and range are set once it has settled
    // its own (see ZKProgressBar), and again for every installation.
    function prepare(label) {
        bar.label = label
        bar.unit = "%"
        bar.minValue = 0
        bar.maxValue = 100
    }

    Column {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: panel.margin
        spacing: panel.platformTQ ? 24 : 14

        ZKText {
            width: parent.width
            text: panel.title
            elide: Text.ElideRight
            font.pixelSize: panel.platformTQ ? Style.text.size3x : Style.text.size2x
        }
        ZKProgressBar {
            id: bar
            width: parent.width
            height: panel.platformTQ ? 120 : 70
            textSize: panel.platformTQ ? Style.text.size2x : Style.text.baseSize + 2
            value: Math.round(Math.max(0, Math.min(1, panel.progress)) * 100)

            // The bar's own track is faint on a raised surface: a groove
            // under it shows how much is still to come.
            Rectangle {
                z: -1
                x: bar.track.x - border.width
                y: bar.track.y - border.width
                width: bar.track.width + 2 * border.width
                height: bar.track.height + 2 * border.width
                color: Style.color.background
                border.width: 1
                border.color: Style.color.border
            }
        }
        ZKText {
            width: parent.width
            text: panel.stage
            color: Style.color.fontPrimary50
            font.pixelSize: panel.platformTQ ? Style.text.size2x : Style.text.size1p5x
        }
        ZKText {
            width: parent.width
            text: "Do not switch the unit off."
            color: Style.color.warning
            font.pixelSize: panel.platformTQ ? Style.text.size2x : Style.text.size1p5x
        }
    }
}
