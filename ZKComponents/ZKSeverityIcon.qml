import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// The picture of a notification's severity: alarm, warning, or anything
// else as a plain notification.
Image {
    id: icon

    property int severity: Defines.INFO
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)

    width: platformTQ ? 50 : 30
    height: platformTQ ? 50 : 30
    fillMode: Image.PreserveAspectFit
    sourceSize.width: width
    sourceSize.height: height

    function pictureFor(value) {
        if (value === Defines.ALARM)
            return "alarm"
        if (value === Defines.WARNING)
            return "warning"
        return "notification"
    }

    Component.onCompleted: source = "qrc:/ZKComponents/resources/images/" + pictureFor(severity) + ".svg"
}
