import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "style"

// The tag-name check every tag-bound component carries: hidden while the name
// is acceptable, "Tag not available!" on the alarm colour when it is not,
// placed by `position` 5 pixels from its parent. `tagObject` is the tag a
// component may read: null unless the check passes with a real name that the
// unit's tag store holds, so a name that passes outside debug mode but names
// no tag is refused by the component instead of read as a null tag.
Rectangle {
    id: tagCheck

    property string tag
    property bool blankTagAllowed: false
    property int position: ZKStyleEnums.ZKAlignCenter
    property bool debugMode: false
    readonly property bool platformTQ: Style.isPlatformTQ(Screen.width)
    readonly property string debugTag: "ZK_DEBUG_TAG"
    // Only in debug mode is a name looked up.
    readonly property bool passes: (blankTagAllowed && tag === "") || tag === debugTag || !debugMode
                                   || (tag !== "" && ZKUnit.tag(tag) !== null)
    property bool hasValidTag: passes && !blankTagAllowed && tag !== debugTag
    // The tag object the owner keeps; see above.
    readonly property var tagObject: hasValidTag ? ZKUnit.tag(tag) : null
    // In debug mode, a component that names no tag at all.
    readonly property bool lacksTagProperty: debugMode && !blankTagAllowed && tag === ""
    readonly property int gap: 5

    color: Style.color.alarm
    radius: Style.button.radius
    visible: !passes || (!blankTagAllowed && tag === "")
    width: platformTQ ? 235 : 125
    height: platformTQ ? 35 : 20
    x: !parent ? 0
       : position === ZKStyleEnums.ZKAlignLeft ? -width - gap
       : position === ZKStyleEnums.ZKAlignRight ? parent.width + gap
       : (parent.width - width) / 2
    y: !parent ? 0
       : position === ZKStyleEnums.ZKAlignBottom ? parent.height + gap
       : position === ZKStyleEnums.ZKAlignTop ? -height - gap
       : (parent.height - height) / 2

    ZKText {
        anchors.centerIn: parent
        text: "Tag not available!"
        font.pixelSize: tagCheck.platformTQ ? Style.text.size2x : Style.text.size1p5x
    }

    QtObject {
        id: d
        property bool completed: false
    }

    function reportMissingTagProperty() {
        if (lacksTagProperty)
            console.error(String(parent) + " component has no tag property")
    }

    onLacksTagPropertyChanged: if (d.completed) reportMissingTagProperty()
    Component.onCompleted: {
        d.completed = true
        reportMissingTagProperty()
    }
}
