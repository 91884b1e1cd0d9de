import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// One entry of a side menu. A press makes it active; a release inside the
// item makes it inactive and emits `triggered`; a release after the finger
// slid off only makes it inactive (a swipe across a close item closes
// nothing). Half transparent and deaf while `disabled`.
Rectangle {
    id: menuItem

    property bool active: false
    property bool disabled: false
    property string text: "ZKMenuItem"
    property string tag: "ZK_DEBUG_TAG"
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    readonly property int baseHeight: platformTQ ? 100 : 60
    property alias label: labelText

    signal triggered

    width: parent ? parent.width : 0
    // Grows to the label: the label's height depends on the width only.
    height: labelText.height > baseHeight ? labelText.height + 10 : baseHeight
    opacity: disabled ? 0.5 : 1
    state: active ? "ACTIVE" : "INACTIVE"
    color: Style.color.background

    states: [
        State {
            name: "INACTIVE"
            PropertyChanges { target: menuItem; color: Style.color.background }
        },
        State {
            name: "ACTIVE"
            PropertyChanges { target: menuItem; color: Style.color.border }
        }
    ]

    ZKText {
        id: labelText
        anchors.centerIn: parent
        width: Math.max(0, menuItem.width - 10)
        text: menuItem.text
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        maximumLineCount: 5
        lineHeight: 0.75
        font.pixelSize: menuItem.platformTQ ? Style.text.size2x : Style.text.size1p25x
    }

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: !menuItem.disabled
        onPressed: menuItem.active = true
        onCanceled: menuItem.active = false
        onReleased: {
            menuItem.active = false
            if (mouse.x >= 0 && mouse.y >= 0 && mouse.x < width && mouse.y < height)
                menuItem.triggered()
        }
    }
}
