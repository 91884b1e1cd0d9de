import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Window 2.2
import "style"

// A one-line text input.
TextField {
    id: textField

    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)

    placeholderText: "ZKTextField"
    width: platformTQ ? 270 : 144
    height: platformTQ ? 80 : 48
    font.family: "Titillium Web"
    font.pixelSize: Style.text.baseSize
    color: Style.color.fontPrimary
    placeholderTextColor: Style.color.fontPrimary50
    background: Rectangle {
        color: Style.color.background
        border.width: 1
        border.color: textField.activeFocus ? Style.color.notify : Style.color.border
        radius: Style.button.radius
    }
}
