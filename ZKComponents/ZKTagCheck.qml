import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// The tag-name check every tag-bound component carries: hidden while the name
// is acceptable, "Tag not available!" on the alarm colour when it is not.
// `tagObject` is the tag a component may read: null unless the check passes
// with a real name that the tag store (context property `tags`) holds, so a
// name that passes outside debug mode but names no tag is refused by the
// component instead of read as a null tag.
Rectangle {
    id: tagCheck

    property string tag
    property bool hasValidTag: false
    property bool blankTagAllowed: false
    property int position: ZKStyleEnums.ZKAlignCenter
    property bool debugMode: false
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    // The tag object the owner keeps; see above.
    readonly property var tagObject: d.tagObject

    readonly property string debugTag: "ZK_DEBUG_TAG"

    color: Style.color.alarm
    radius: Style.button.radius
    visible: false
    width: platformTQ ? 235 : 125
    height: platformTQ ? 35 : 20

    QtObject {
        id: d
        property var tagObject: null
        property bool completed: false
    }

    ZKText {
        anchors.centerIn: parent
        text: "Tag not available!"
        font.pixelSize: tagCheck.platformTQ ? Style.text.size2x : Style.text.size1p5x
    }

    function store() {
        return typeof tags !== "undefined" ? tags : null
    }

    function lookUp(name) {
        var s = store()
        return s && name !== "" ? s.get(name) : null
    }

    function check() {
        var passes
        if (blankTagAllowed && tag === "")
            passes = true
        else if (tag === debugTag)
            passes = true
        else if (!debugMode)
            passes = true
        else if (tag === "") {
            console.warn(String(parent) + " component has no tag property")
            passes = false
        } else {
            passes = lookUp(tag) !== null
        }
        visible = !passes
        hasValidTag = passes && !blankTagAllowed && tag !== debugTag
        d.tagObject = hasValidTag ? lookUp(tag) : null
    }

    function place() {
        if (!parent)
            return
        var gap = 5
        switch (position) {
        case ZKStyleEnums.ZKAlignBottom:
            x = (parent.width - width) / 2
            y = parent.height + gap
            break
        case ZKStyleEnums.ZKAlignTop:
            x = (parent.width - width) / 2
            y = -height - gap
            break
        case ZKStyleEnums.ZKAlignLeft:
            x = -width - gap
            y = (parent.height - height) / 2
            break
        case ZKStyleEnums.ZKAlignRight:
            x = parent.width + gap
            y = (parent.height - height) / 2
            break
        default:
            x = (parent.width - width) / 2
            y = (parent.height - height) / 2
        }
    }

    onTagChanged: if (d.completed) check()
    onDebugModeChanged: if (d.completed) check()
    onPositionChanged: place()
    onWidthChanged: place()
    onHeightChanged: place()

    Connections {
        target: tagCheck.parent
        ignoreUnknownSignals: true
        function onWidthChanged() { tagCheck.place() }
        function onHeightChanged() { tagCheck.place() }
    }

    Component.onCompleted: {
        d.completed = true
        check()
        if (!blankTagAllowed && tag === "")
            visible = true
        place()
    }
}
