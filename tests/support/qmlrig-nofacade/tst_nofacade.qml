import QtQuick 2.9
import QtQuick.Window 2.2
import QtTest 1.2
import Qt.labs.folderlistmodel 2.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// Every component of the library, made without the facade (the rig gives QML
// `tags` but no `orvaneLink`): each loads, without a QML warning, in its
// neutral look. tst_qmlrig_nofacade.sh counts the word about the missing
// facade in the output: one line, not one per component.
Rectangle {
    id: root
    width: Screen.width
    height: Screen.height
    color: Style.color.background

    // The window's theme: it outlives the window, which takes its own
    // theme, and so Style's colours, with it when it goes.
    KR20 { id: pageTheme }

    FolderListModel {
        id: library
        folder: "qrc:/ZKComponents"
        nameFilters: ["ZK*.qml"]
        showDirs: false
    }

    TestCase {
        name: "NoFacade"
        when: windowShown

        function test_everyComponentLoads() {
            tryCompare(library, "status", FolderListModel.Ready)
            verify(library.count > 40, library.count + " components")
            var made = []
            for (var i = 0; i < library.count; ++i) {
                var file = library.get(i, "fileName")
                var component = Qt.createComponent("qrc:/ZKComponents/" + file)
                compare(component.status, Component.Ready, file + ": " + component.errorString())
                // The window stands alone; every other component in the page.
                var window = file === "ZKApplication.qml"
                if (window) {
                    // No first view named: the window says so, as it must.
                    testLog.expectError("ERROR could not create component Her")
                    testLog.expectErrorMatching("file to open is a directory")
                }
                var object = window ? component.createObject(null, { theme: pageTheme })
                                    : component.createObject(root)
                verify(object, file)
                made.push(object)
            }
            compare(ZKUnit.facade, null)
            // Their looks without the facade are pictured by the library's
            // own tests; here they lie on top of each other.
            waitForRendering(root)
            for (var j = 0; j < made.length; ++j)
                made[j].destroy()
        }
    }
}
