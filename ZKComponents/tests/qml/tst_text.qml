import QtQuick 2.9
import QtTest 1.2
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// ZKText: Titillium Web in the primary text colour, at every size of the
// style.
Rectangle {
    id: root
    width: 900
    height: 200
    color: Style.color.background

    Component {
        id: textComponent
        ZKText {
            x: 10
            y: 10
            text: "Load 12.5 t  Boom 42°  Äpfel"
        }
    }

    TestCase {
        name: "ZKText"
        when: windowShown

        function test_defaults() {
            var label = createTemporaryObject(textComponent, root)
            compare(label.font.family, "Titillium Web")
            compare(label.fontInfo.family, "Titillium Web")
            compare(label.font.pixelSize, Style.text.baseSize)
            verify(Qt.colorEqual(label.color, Style.color.fontPrimary))
        }

        function test_sizes_data() {
            return [
                { tag: "baseSize" }, { tag: "size1p25x" }, { tag: "size1p5x" },
                { tag: "size2x" }, { tag: "size3x" }, { tag: "size6p5x" }
            ]
        }

        function test_sizes(data) {
            var label = createTemporaryObject(textComponent, root,
                                              { "font.pixelSize": Style.text[data.tag] })
            compare(label.font.pixelSize, Style.text[data.tag])
            compare(label.fontInfo.family, "Titillium Web")
            waitForRendering(label)
            verify(label.contentHeight >= Style.text[data.tag])
            screenshots.save(label, "text-" + data.tag)
        }
    }
}
