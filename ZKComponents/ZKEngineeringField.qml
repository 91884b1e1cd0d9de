import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// Five sections along the bottom of the screen, the third in the middle.
Item {
    id: field

    property alias section1: s1
    property alias section2: s2
    property alias section3: s3
    property alias section4: s4
    property alias section5: s5
    property color backgroundColor: Style.color.background
    property color textColor: Style.color.fontPrimary50

    width: Screen.width
    height: Screen.height * 0.08

    ZKEngineeringFieldSection {
        id: s3
        width: field.width / 7
        height: field.height * 0.8
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        zkColor: field.backgroundColor
        textColorField: field.textColor
    }
    ZKEngineeringFieldSection {
        id: s2
        width: field.width / 7
        height: field.height * 0.8
        anchors.bottom: parent.bottom
        anchors.right: s3.left
        zkColor: field.backgroundColor
        textColorField: field.textColor
    }
    ZKEngineeringFieldSection {
        id: s1
        width: field.width / 7
        height: field.height * 0.8
        anchors.bottom: parent.bottom
        anchors.right: s2.left
        zkColor: field.backgroundColor
        textColorField: field.textColor
    }
    ZKEngineeringFieldSection {
        id: s4
        width: field.width / 7
        height: field.height * 0.8
        anchors.bottom: parent.bottom
        anchors.left: s3.right
        zkColor: field.backgroundColor
        textColorField: field.textColor
    }
    ZKEngineeringFieldSection {
        id: s5
        width: field.width / 7
        height: field.height * 0.8
        anchors.bottom: parent.bottom
        anchors.left: s4.right
        zkColor: field.backgroundColor
        textColorField: field.textColor
    }
}
