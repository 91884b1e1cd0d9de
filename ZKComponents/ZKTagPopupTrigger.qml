import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// A plus that opens the popup at `popupURL` as its child and closes it
// again. A URL that names no usable component is reported once and creates
// nothing.
Item {
    id: trigger

    property string popupURL: ""
    property var popup: null
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)

    width: platformTQ ? 40 : 25
    height: platformTQ ? 40 : 25

    QtObject {
        id: d
        property string reportedURL: ""
        property bool reported: false
    }

    Image {
        anchors.fill: parent
        sourceSize.width: 96
        sourceSize.height: 96
        source: "resources/images/plus.svg"
    }

    MouseArea {
        anchors.fill: parent
        onClicked: trigger.toggle()
    }

    function refuse(reason) {
        if (d.reported && d.reportedURL === popupURL)
            return
        d.reported = true
        d.reportedURL = popupURL
        console.warn("ZKTagPopupTrigger: '" + popupURL + "' " + reason)
    }

    function toggle() {
        if (popup) {
            popup.destroy()
            popup = null
            return
        }
        if (popupURL === "") {
            refuse("names no popup")
            return
        }
        var component = Qt.createComponent(popupURL)
        if (component.status !== Component.Ready) {
            refuse("is not a popup: " + component.errorString().trim())
            return
        }
        var created = component.createObject(trigger)
        if (!created) {
            refuse("could not be created")
            return
        }
        popup = created
    }
}
