import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// The operator's initials in a framed box with a bar in the notify colour.
Item {
    id: userIcon

    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    property string username: "Zelkora"
    property int textSize: Style.text.baseSize
    readonly property string initials: initialsOf(username)

    width: platformTQ ? 75 : 40
    height: platformTQ ? 66 : 40

    // The first character and the one after the last blank (the first
    // character again for a name without a blank).
    function initialsOf(name) {
        if (name.length === 0)
            return ""
        var blank = name.lastIndexOf(" ")
        var second = blank >= 0 && blank + 1 < name.length ? name.charAt(blank + 1) : name.charAt(0)
        return name.charAt(0) + second
    }

    Rectangle {
        width: parent.width * 0.1
        height: parent.height
        color: Style.color.notify
    }

    Rectangle {
        x: parent.width * 0.1
        width: parent.width - x
        height: parent.height
        color: "transparent"
        border.width: 1
        border.color: Style.color.border

        ZKText {
            anchors.centerIn: parent
            text: userIcon.initials
            font.bold: true
            font.pixelSize: userIcon.textSize
        }
    }
}
