import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.VirtualKeyboard 2.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"
import "../components"

// The first view when there are several users or any password: one card
// per user; a protected user logs in through the password popup.
CardView {
    id: usersView

    readonly property var users: orvaneLink.getUsers()
    readonly property var stateTag: tags ? tags.get("systemEventServiceState") : null
    property bool poweringDown: stateTag ? stateTag.value === SystemEvent.POWERING_DOWN : false
    property alias passwordPopup: passwordPopup
    property alias passwordField: passwordField
    property alias wrongPassword: wrongPassword

    title: "Select User"
    gridTopMargin: 48
    encoderInert: passwordPopup.visible
    model: users.size()
    content.opacity: poweringDown ? 0.2 : 1
    content.visible: !(passwordPopup.visible && passwordField.visible)
    delegate: UserCard {
        width: (usersView.width - 48) / 3
        firstName: usersView.users.at(index).getFirstName()
        lastName: usersView.users.at(index).getLastName()
        userColor: usersView.users.at(index).getColor()
        passwordProtected: usersView.users.at(index).hasAnyPassword()
        indexed: index
        onSelected: usersView.selectUser(index)
    }
    onCardChosen: selectUser(index)

    function selectUser(index) {
        var user = users.at(index)
        if (!user)
            return
        if (user.hasAnyPassword()) {
            console.log("Has Password")
            passwordField.text = ""
            wrongPassword.visible = false
            passwordPopup.index = index
            passwordPopup.visible = true
            passwordField.forceActiveFocus()
            return
        }
        users.setCurrentUser(user)
        dashboard.unlockedApps = []
        dashboard.createNewView("../view/AppView.qml")
    }

    // The names of the applications this text opens for the user; the text
    // itself goes nowhere else.
    function matchedApps(user, text) {
        var apps = orvaneLink.getApps()
        var names = []
        for (var i = 0; i < apps.size(); ++i) {
            var app = apps.at(i)
            if (user.isPasswordCorrect(app, text) && !user.isPasswordCorrect(app, ""))
                names.push(app.getName())
        }
        return names
    }

    function login() {
        var user = users.at(passwordPopup.index)
        var names = user ? matchedApps(user, passwordField.text) : []
        passwordField.text = ""
        if (names.length === 0) {
            wrongPassword.visible = true
            return
        }
        wrongPassword.visible = false
        passwordPopup.visible = false
        users.setCurrentUser(user)
        dashboard.unlockedApps = names
        dashboard.createNewView("../view/AppView.qml")
    }

    ZKPasswordPopup {
        id: passwordPopup
        x: -20
        y: 0
        width: usersView.width + 40
        height: 400
        visible: false
        z: 100
        onCloseRequested: {
            passwordField.text = ""
            wrongPassword.visible = false
        }
        // Presses on the popup never reach a card beneath.
        MouseArea { anchors.fill: parent; z: -1 }

        Text {
            id: wrongPassword
            anchors.bottom: passwordField.top
            anchors.bottomMargin: 10
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Wrong password"
            color: "red"
            font.pixelSize: 18
            visible: false
        }
        TextField {
            id: passwordField
            y: 100
            width: 300
            anchors.horizontalCenter: parent.horizontalCenter
            placeholderText: "Enter password"
            font.pixelSize: 20
            horizontalAlignment: TextInput.AlignHCenter
            echoMode: TextInput.Password
            passwordMaskDelay: 0
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            onAccepted: usersView.login()
        }
        ZKButton {
            id: submit
            anchors.top: passwordField.bottom
            anchors.topMargin: 50
            anchors.horizontalCenter: parent.horizontalCenter
            label: "Submit"
            onReleased: usersView.login()
        }
    }

    InputPanel {
        id: keyboard
        z: 500
        width: 1024
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: -30
        visible: Qt.inputMethod.visible
    }
}
