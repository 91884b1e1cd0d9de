import QtQuick 2.9
import QtQuick.Controls 2.2
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The password entry of both views: the user's login and an application's
// own password. The field is always masked, never learns words and is
// emptied whenever the popup opens, closes, accepts or refuses, so no text
// outlives one attempt. The holder reads `field.text` only to check it.
ZKPasswordPopup {
    id: popup

    property alias field: field
    property alias wrongPassword: wrongPassword

    // Enter in the field or "Submit": the holder checks the text, then
    // calls accept() or refuse().
    signal submitted()
    // "Close": the popup is hidden and empty.
    signal closed()

    function open(index) {
        field.text = ""
        wrongPassword.visible = false
        popup.index = index
        popup.visible = true
        field.forceActiveFocus()
    }
    function accept() {
        field.text = ""
        wrongPassword.visible = false
        popup.visible = false
    }
    function refuse() {
        field.text = ""
        wrongPassword.visible = true
    }

    x: -20
    width: parent ? parent.width + 40 : 0
    height: 400
    visible: false
    z: 100
    onCloseRequested: {
        field.text = ""
        wrongPassword.visible = false
        closed()
    }

    // Presses on the popup never reach a card beneath.
    MouseArea {
        anchors.fill: parent
        z: -1
    }

    Text {
        id: wrongPassword
        anchors.bottom: field.top
        anchors.bottomMargin: 10
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Wrong password"
        color: "red"
        font.pixelSize: 18
        visible: false
    }
    TextField {
        id: field
        y: 100
        width: 300
        anchors.horizontalCenter: parent.horizontalCenter
        placeholderText: "Enter password"
        font.pixelSize: 20
        horizontalAlignment: TextInput.AlignHCenter
        echoMode: TextInput.Password
        passwordMaskDelay: 0
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        onAccepted: popup.submitted()
    }
    ZKButton {
        anchors.top: field.bottom
        anchors.topMargin: 50
        anchors.horizontalCenter: parent.horizontalCenter
        label: "Submit"
        onReleased: popup.submitted()
    }
}
