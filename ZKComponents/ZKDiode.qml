import QtQuick 2.9
import QtQuick.Extras 1.4
import Zelkora.ZKComponents 1.0
import "style"

// A status light following its tag: `inactive` (0) off, `red` (1),
// `green` (2) and `yellow` (3) lit in that colour; other values change
// nothing.
Item {
    id: diode

    property string tag: "false"
    property string idLabel: "Status"
    property int red: 1
    property int green: 2
    property int yellow: 3
    property int inactive: 0
    property alias tagCheck: diodeTagCheck
    property alias indicator: indicator
    property var tagObject: null

    implicitWidth: Math.max(indicator.width, labelText.implicitWidth)
    implicitHeight: indicator.height + labelText.implicitHeight
    width: implicitWidth
    height: implicitHeight

    StatusIndicator {
        id: indicator
        anchors.horizontalCenter: parent.horizontalCenter
        active: false
        color: "red"
    }

    ZKText {
        id: labelText
        anchors.top: indicator.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        text: diode.idLabel
    }

    function show(value) {
        var v = Number(value)
        if (v === inactive) {
            indicator.active = false
        } else if (v === red) {
            indicator.color = "red"
            indicator.active = true
        } else if (v === green) {
            indicator.color = "green"
            indicator.active = true
        } else if (v === yellow) {
            indicator.color = "yellow"
            indicator.active = true
        }
    }

    Connections {
        target: diode.tagObject
        ignoreUnknownSignals: true
        function onValueUpdated(value) { diode.show(value) }
    }

    ZKTagCheck {
        id: diodeTagCheck
        tag: diode.tag
        onTagObjectChanged: diode.tagObject = tagObject
    }

    Component.onCompleted: tagObject = diodeTagCheck.tagObject
}
