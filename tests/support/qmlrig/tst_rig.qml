import QtQuick 2.9
import QtQuick.Window 2.2
import QtTest 1.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The QML test rig itself: what every ZK test may rely on.
Rectangle {
    id: root
    width: 300
    height: 100
    color: Style.color.background

    ZKText {
        anchors.centerIn: parent
        font.pixelSize: Style.text.size2x
        text: "Screen " + Screen.width + " x " + Screen.height
    }

    TestCase {
        name: "QmlRig"
        when: windowShown

        function test_screenIsOneOfTheTwoWidths() {
            verify(Screen.width === 1024 || Screen.width === 1920, "screen " + Screen.width)
            compare(Screen.height, Screen.width === 1024 ? 768 : 1080)
        }

        function test_tagsComeFromTheFixtureTables() {
            verify(tags.get("encoder_value") !== null)
            compare(tags.get("no_such_tag"), null)
        }

        function test_typesAreRegistered() {
            compare(ZKStyleEnums.ZKAlignCenter, 4)
        }

        function test_fontsAreAdded() {
            var text = Qt.createQmlObject(
                'import QtQuick 2.9; Text { font.family: "Titillium Web"; text: "x" }', root)
            compare(text.fontInfo.family, "Titillium Web")
            text.destroy()
        }

        function test_screenshotsGoUnderTheBuildTree() {
            var path = screenshots.path("rig")
            verify(path.indexOf("/Testing/screenshots/tst_qmlrig/rig-" + Screen.width + ".png") > 0,
                   path)
            compare(screenshots.save(root, "rig"), path)
        }
    }
}
