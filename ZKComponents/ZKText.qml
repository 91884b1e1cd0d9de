import QtQuick 2.9
import "style"

// The text of every ZK component: Titillium Web in the primary text colour,
// at the base size unless the component sets another.
Text {
    font.family: "Titillium Web"
    font.pixelSize: Style.text.baseSize
    color: Style.color.fontPrimary
}
