import QtQuick 2.9
import QtQuick.VirtualKeyboard 2.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// What the user view and the application view share: the title, the line,
// the grid of cards and the encoder's navigation over them. The encoder's
// raw values are compared; its switch at 1 selects as a click does. A card
// is highlighted while its index is `highlightedIndex` (its delegate binds
// `highlighted` to that).
Item {
    id: view

    property string title
    property alias cards: repeater
    property alias model: repeater.model
    property alias delegate: repeater.delegate
    property int gridTopMargin: 24
    property int currentPos: 0
    property real currentValue: 0
    property bool flag: false
    // The highlight shows before the encoder first turns.
    property bool highlightAtStart: false
    readonly property int highlightedIndex: (flag || highlightAtStart) && repeater.count > 0
                                            ? currentPos : -1
    // While true (a password is being entered) the encoder moves nothing.
    property bool encoderInert: false
    property alias content: content

    readonly property var valueTag: ZKUnit.tag("encoder_value")
    readonly property var switchTag: ZKUnit.tag("encoder_switch")
    readonly property real encoderValue: valueTag ? Number(valueTag.value) : 0
    readonly property real switchValue: switchTag ? Number(switchTag.value) : 0

    signal cardChosen(int index)

    x: parent ? parent.width * 0.1 : 0
    y: parent ? parent.height * 0.1 : 0
    width: parent ? parent.width * 0.8 : 0
    height: parent ? parent.height * 0.9 : 0

    function card(i) { return repeater.itemAt(i) }

    function encoderTurned(value) {
        var n = repeater.count
        if (encoderInert || n === 0)
            return
        if (currentPos === 0 && !flag)
            flag = true
        else if (value > currentValue && currentPos < n - 1)
            ++currentPos
        else if (value < currentValue && currentPos !== 0)
            --currentPos
        currentValue = value
    }

    function encoderSwitched(value) {
        if (encoderInert || repeater.count === 0 || Number(value) !== 1)
            return
        cardChosen(currentPos)
    }

    onEncoderValueChanged: encoderTurned(encoderValue)
    onSwitchValueChanged: encoderSwitched(switchValue)

    Item {
        id: content
        anchors.fill: parent

        Item { id: spacer; width: 1; height: 125 }
        Text {
            id: titleText
            anchors.top: spacer.bottom
            text: view.title
            font.pixelSize: 16
            color: "#88ffffff"
        }
        Rectangle {
            id: line
            anchors.top: titleText.bottom
            width: parent.width
            height: 1
            color: "#44ffffff"
        }
        Grid {
            id: grid
            anchors.top: line.bottom
            anchors.topMargin: view.gridTopMargin
            columns: 3
            spacing: 24
            Repeater { id: repeater }
        }
    }

    // The on-screen keyboard for a password, whichever view asks for one.
    InputPanel {
        z: 500
        width: 1024
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: -30
        visible: Qt.inputMethod.visible
    }
}
