import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The service application's root document: the ZK application window with
// the library's header (date, battery, link signals, notifications), the
// service view with the base unit's applications, and the notification
// centre behind the header's trigger.
ZKApplication {
    id: serviceWindow

    // A document of this folder as the window's view functions take it:
    // the path that follows "file:///".
    function localPath(file) {
        return Qt.resolvedUrl(file).toString().replace("file:///", "")
    }

    // Its own KR20, which Style then follows.
    theme: KR20 {}
    header: ZKHeader {
        width: serviceWindow.width
        onNotificationCenterRequested: serviceWindow.pushNotificationCenter()
    }
    initialViewURL: localPath("ServiceView.qml")
    notificationCenterURL: localPath("NotificationsView.qml")

    // The program sets no application font: the library's two faces.
    FontLoader {
        source: "qrc:/ZKComponents/resources/fonts/TitilliumWeb-Regular.ttf"
    }
    FontLoader {
        source: "qrc:/ZKComponents/resources/fonts/TitilliumWeb-SemiBold.ttf"
    }
}
