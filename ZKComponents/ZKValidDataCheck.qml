import QtQuick 2.9
import "style"

// The stale-data warning over a component: shown while tag `tagDataValid`
// is false (or missing), hidden while it is true, never in debug mode.
Item {
    id: validDataCheck

    property bool debugMode: false
    // The tag followed; programs keep the default.
    property string dataValidTagName: "tagDataValid"
    readonly property alias panelVisible: panel.visible

    anchors.fill: parent
    z: 1000

    property var validTag: null

    Rectangle {
        id: panel
        anchors.centerIn: parent
        width: validDataCheck.width * 0.9
        height: warningText.height + 20
        color: Style.color.alarm
        radius: 5
        visible: false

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

    Connections {
        target: validDataCheck.validTag
        ignoreUnknownSignals: true
        function onValueUpdated(value) { validDataCheck.follow(value) }
    }

    function follow(value) {
        panel.visible = !debugMode && value !== true
    }

    onDebugModeChanged: if (debugMode) panel.visible = false

    Component.onCompleted: {
        validTag = typeof tags !== "undefined" && tags ? tags.get(dataValidTagName) : null
        if (validTag)
            follow(validTag.value)
        else
            panel.visible = !debugMode
    }
}
