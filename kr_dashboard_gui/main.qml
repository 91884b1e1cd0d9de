import QtQuick 2.15
import QtQuick.Window 2.15

// The dashboard's root document.
Window {
    id: root
    visible: true
    width: 1024
    height: 768
    minimumWidth: 1024
    maximumWidth: 1024
    minimumHeight: 768
    maximumHeight: 768
    title: "Zelkora"
    color: "#012a36"

    Image {
        anchors.centerIn: parent
        source: "/res/img/logo.png"
    }
}
