import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// The time and, to its right, the date in the system locale, set every second.
Item {
    id: label

    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    property string dateFormat: "dd.MMMM yyyy"
    property string timeFormat: "hh:mm"
    property int textSize: platformTQ ? Style.text.size2x : Style.text.size1p25x
    readonly property alias timeText: timeText.text
    readonly property alias dateText: dateText.text
    readonly property alias timer: timer

    width: platformTQ ? 375 : 200
    height: platformTQ ? 66 : 40

    function update() {
        var now = new Date()
        var locale = Qt.locale()
        timeText.text = now.toLocaleTimeString(locale, timeFormat)
        dateText.text = now.toLocaleDateString(locale, dateFormat)
    }

    ZKText {
        id: timeText
        anchors.verticalCenter: parent.verticalCenter
        color: Style.color.fontPrimary50
        font.pixelSize: label.textSize
    }

    ZKText {
        id: dateText
        anchors.left: timeText.right
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        color: Style.color.fontPrimary25
        font.pixelSize: label.textSize
    }

    Timer {
        id: timer
        interval: 1000
        repeat: true
        running: true
        onTriggered: label.update()
    }

    Component.onCompleted: update()
}
