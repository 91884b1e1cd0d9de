import QtQuick 2.9
import "style"

// The stale-data warning over a component: shown while tag `tagDataValid`
// is not true (false, or the tag missing), never in debug mode.
Item {
    id: validDataCheck

    property bool debugMode: false
    // The tag followed; programs keep the default.
    property string dataValidTagName: "tagDataValid"
    readonly property var validTag: ZKUnit.tag(dataValidTagName)
    readonly property alias panelVisible: panel.visible

    anchors.fill: parent
    z: 1000

    Rectangle {
        id: panel
        anchors.centerIn: parent
        width: validDataCheck.width * 0.9
        height: warningText.height + 20
        color: Style.color.alarm
        radius: 5
        visible: !validDataCheck.debugMode
                 && !(validDataCheck.validTag && validDataCheck.validTag.value === true)

        ZKText {
            id: warningText
            anchors.centerIn: parent
            width: parent.width - 20
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Old data! Please check if the links are running"
            color: Style.color.fontPrimary
        }
    }
}
