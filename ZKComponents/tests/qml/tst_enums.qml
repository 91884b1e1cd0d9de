import QtQuick 2.9
import QtTest 1.2
import Zelkora.ZKComponents 1.0

// The alignment enumeration and the view registry as QML sees them.
Item {
    id: root
    width: 200
    height: 100

    ZKViewHandler {
        id: viewHandler
    }

    Component {
        id: viewComponent
        Item {}
    }

    TestCase {
        name: "ZKStyleEnums"
        when: windowShown

        function test_alignValues_data() {
            return [
                { tag: "ZKAlignLeft", value: ZKStyleEnums.ZKAlignLeft, number: 0 },
                { tag: "ZKAlignRight", value: ZKStyleEnums.ZKAlignRight, number: 1 },
                { tag: "ZKAlignTop", value: ZKStyleEnums.ZKAlignTop, number: 2 },
                { tag: "ZKAlignBottom", value: ZKStyleEnums.ZKAlignBottom, number: 3 },
                { tag: "ZKAlignCenter", value: ZKStyleEnums.ZKAlignCenter, number: 4 }
            ]
        }

        function test_alignValues(data) {
            compare(data.value, data.number)
        }

        function test_destroyedViewIsUnknown() {
            var url = "qrc:/view/Users.qml"
            var view = viewComponent.createObject(root)
            viewHandler.addView(url, view)
            viewHandler.setBaseView(view)
            verify(viewHandler.existsInStack(url))
            compare(viewHandler.getFromLoaded(url), view)
            view.destroy()
            tryVerify(function() { return !viewHandler.existsInStack(url) })
            compare(viewHandler.getFromLoaded(url), null)
            compare(viewHandler.getCurrentBaseView(), null)
        }
    }
}
