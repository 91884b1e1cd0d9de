import QtQuick 2.9
import QtQuick.Window 2.2
import "style"

// The touch controller's mode as a picture: touch off, glove, water on the
// screen, water mode off, or plain touch; nothing in the usual mode 1 with a
// dry screen. Without its tags it shows mode 0 and state 0 and warns once.
Item {
    id: touchIcon

    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    property color color: Style.color.fontPrimary
    property color errorColor: Style.color.fontPrimary
    property string touchModeTagName: "touch_mode"
    property string touchStateTagName: "touch_state"
    readonly property var touchModeTag: ZKUnit.tag(touchModeTagName)
    readonly property var touchStateTag: ZKUnit.tag(touchStateTagName)
    property int touchMode: touchModeTag ? Number(touchModeTag.value) : 0
    property int touchState: touchStateTag ? Number(touchStateTag.value) : 0
    readonly property string picture: pictureFor(touchMode, touchState)
    readonly property bool shown: !(touchMode === 1 && touchState === 0)

    width: platformTQ ? 120 : 65
    height: platformTQ ? 23 : 14

    function pictureFor(mode, state) {
        if (mode === 0)
            return "touch-disabled"
        if (state !== 0)
            return "water-drops"
        if (mode === 2)
            return "glove"
        if (mode === 3)
            return "water-drops-disabled"
        return "touch"
    }

    Image {
        id: image
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 30
        sourceSize.width: width
        sourceSize.height: height
        visible: touchIcon.shown
        source: "qrc:/ZKComponents/resources/images/" + touchIcon.picture + ".svg"
    }

    onTouchModeChanged: console.log("ZKTouchControllerIcon.qml: touchModeTag changed: " + touchMode)
    onTouchStateChanged: console.log("ZKTouchControllerIcon.qml: touchStateTag changed: " + touchState)

    Component.onCompleted: ZKUnit.warnMissingTags("ZKTouchControllerIcon",
                                                  [touchModeTagName, touchStateTagName])
}
