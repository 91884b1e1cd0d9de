import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// One link's signal: four bars lit from its strength tag (or an ethernet
// picture while on cable), an error picture while the link's status is not 1,
// hidden while the status is 0 or 6, and the link's name at the right.
// A missing tag gives its neutral value (strength 0, status 3, no cable) and
// one warning.
Item {
    id: signal

    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    property string signalName: "Signal"
    property string statusTag: ""
    property string signalTag: ""
    property string isCableTag: ""
    readonly property var statusTagObject: ZKUnit.tag(statusTag)
    readonly property var signalTagObject: ZKUnit.tag(signalTag)
    readonly property var cableTagObject: ZKUnit.tag(isCableTag)
    readonly property real signalStrength: signalTagObject ? Number(signalTagObject.value) : 0
    readonly property int statusValue: statusTagObject ? Number(statusTagObject.value) : 3
    readonly property int isOnCable: cableTagObject ? Number(cableTagObject.value) : 0
    property int signal1BarLevel: 20
    property int signal2BarLevel: 40
    property int signal3BarLevel: 60
    property int signal4BarLevel: 80
    property int textSize: platformTQ ? Style.text.size2x : Style.text.baseSize
    property color signalColor: "#ffffff"
    property color noSignalColor: "#4DFFFFFF"
    property int barWidth: platformTQ ? 8 : 4
    property int barMargins: platformTQ ? 12 : 6
    property int barRadius: platformTQ ? 2 : 1
    readonly property int pictureSize: platformTQ ? 33 : 16
    readonly property int pictureLeft: platformTQ ? 20 : 10
    readonly property int barAreaHeight: platformTQ ? 30 : 16
    readonly property bool showsError: statusValue !== 1
    readonly property var barLevels: [signal1BarLevel, signal2BarLevel, signal3BarLevel, signal4BarLevel]
    readonly property int litBars: {
        var n = 0
        for (var i = 0; i < 4; ++i) {
            if (signalStrength >= barLevels[i])
                ++n
        }
        return n
    }

    visible: statusValue !== 0 && statusValue !== 6
    width: barWidth * 4 + (barMargins - barWidth) * 4 + 20 + nameText.implicitWidth
    height: parent ? parent.height : barAreaHeight

    Item {
        id: bars
        x: signal.pictureLeft
        anchors.verticalCenter: parent.verticalCenter
        width: signal.barMargins * 4
        height: signal.barAreaHeight
        visible: signal.isOnCable !== 1

        Repeater {
            model: 4
            Rectangle {
                objectName: "bar" + (index + 1)
                x: index * signal.barMargins
                anchors.bottom: parent.bottom
                width: signal.barWidth
                height: bars.height * (index + 1) / 4
                radius: signal.barRadius
                color: signal.signalStrength >= signal.barLevels[index] ? signal.signalColor
                                                                       : signal.noSignalColor
            }
        }
    }

    Image {
        objectName: "ethernet"
        x: signal.pictureLeft
        anchors.verticalCenter: parent.verticalCenter
        width: signal.pictureSize
        height: signal.pictureSize
        sourceSize.width: width
        sourceSize.height: height
        visible: signal.isOnCable === 1
        source: "qrc:/ZKComponents/resources/images/ethernet.svg"
    }

    Image {
        objectName: "signalError"
        x: signal.pictureLeft
        anchors.verticalCenter: parent.verticalCenter
        width: signal.pictureSize
        height: signal.pictureSize
        sourceSize.width: width
        sourceSize.height: height
        visible: signal.showsError
        source: "qrc:/ZKComponents/resources/images/signal_error.svg"
    }

    ZKText {
        id: nameText
        objectName: "signalName"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: signal.signalName
        font.pixelSize: signal.textSize
    }

    Component.onCompleted: ZKUnit.warnMissingTags("ZKSignalIcon", [statusTag, signalTag, isCableTag])
}
