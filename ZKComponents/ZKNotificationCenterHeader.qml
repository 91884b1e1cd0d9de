import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// The notification centre's header: which notifications to show and in what
// order (recorded only, the list is neither filtered nor sorted by it), and a
// counter for each severity.
Item {
    id: header

    property string showType: ""
    property string orderBy: ""
    readonly property alias showBar: showBar
    readonly property alias orderBar: orderBar
    readonly property alias alarmCounter: alarmCounter
    readonly property alias warningCounter: warningCounter
    readonly property alias infoCounter: infoCounter

    width: parent ? parent.width : Screen.width * 0.9
    height: Screen.height * 0.1

    ZKTabBar {
        id: showBar
        title: "Show"
        currentActiveButton: showAll
        onCurrentActiveButtonChanged: header.showType = currentActiveButton.text
        ZKTabButton { id: showAll; text: "All" }
        ZKTabButton { text: "Alarms" }
        ZKTabButton { text: "Warnings" }
        ZKTabButton { text: "Notifications" }
        ZKTabButton { text: "Inhibited" }
        ZKTabButton { text: "Override" }
    }

    ZKTabBar {
        id: orderBar
        anchors.right: parent.right
        title: "Order by"
        currentActiveButton: orderUnacknowledged
        onCurrentActiveButtonChanged: header.orderBy = currentActiveButton.text
        ZKTabButton { id: orderUnacknowledged; text: "Unacknowledged" }
        ZKTabButton { text: "Severity" }
        ZKTabButton { text: "Date/Time" }
    }

    Rectangle {
        y: header.height / 2
        width: header.width
        height: 1
        opacity: 0.1
        color: Style.color.fontPrimary
    }

    Row {
        anchors.bottom: bottomLine.top
        anchors.bottomMargin: 10
        spacing: 20
        ZKAcknowledgeCounter { id: alarmCounter; severity: Defines.ALARM }
        ZKAcknowledgeCounter { id: warningCounter; severity: Defines.WARNING }
        ZKAcknowledgeCounter { id: infoCounter; severity: Defines.INFO }
    }

    Rectangle {
        id: bottomLine
        anchors.bottom: parent.bottom
        width: header.width
        height: 1
        opacity: 0.1
        color: Style.color.fontPrimary
    }

    Component.onCompleted: {
        showType = showBar.currentActiveButton.text
        orderBy = orderBar.currentActiveButton.text
    }
}
