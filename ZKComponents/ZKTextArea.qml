import QtQuick 2.9
import QtQuick.Controls 2.2
import "style"

// A text input of several lines, sized by its content.
TextArea {
    id: textArea

    placeholderText: "Lorem ipsum dolor sit amet..."
    font.family: "Titillium Web"
    font.pixelSize: Style.text.baseSize
    color: Style.color.fontPrimary
    placeholderTextColor: Style.color.fontPrimary50
    wrapMode: TextEdit.Wrap
    background: Rectangle {
        color: Style.color.background
        border.width: 1
        border.color: textArea.activeFocus ? Style.color.notify : Style.color.border
        radius: Style.button.radius
    }
}
