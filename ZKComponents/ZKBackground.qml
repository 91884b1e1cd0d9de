import QtQuick 2.9
import QtGraphicalEffects 1.0

// The default background of a ZKApplication: the wave picture, cropped to
// cover its parent, tinted dark and softly blurred.
Item {
    anchors.fill: parent

    Image {
        id: picture
        anchors.fill: parent
        source: "resources/images/background_wave_1600x900.jpg"
        sourceSize: Qt.size(1600, 900)
        fillMode: Image.PreserveAspectCrop
        visible: false
    }

    ColorOverlay {
        id: tinted
        anchors.fill: parent
        source: picture
        color: "#F2012a36"
        visible: false
    }

    FastBlur {
        anchors.fill: parent
        source: tinted
        radius: 8
    }
}
