import QtQuick 2.9
import "qrc:/ZKComponents"

// The notification centre, pushed over the service view by the header's
// trigger and taken away by it again.
Item {
    ZKNotificationCenter {
        anchors.centerIn: parent
        width: parent.width
        height: parent.height
    }
}
