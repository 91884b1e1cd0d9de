import QtQuick 2.9
import QtQuick.Window 2.2
import Zelkora.ZKComponents 1.0
import "qrc:/ZKComponents"
import "qrc:/ZKComponents/style"

// The demo's control-system application: the arming header, three gauges on
// the joystick, the load and the boom, and a side menu that closes the
// application. Notifications pop up over it; their "OK" is the operator's
// acknowledgement. The lines "demoapp: ... at X,Y" give where on the screen
// the operator would press, for the demo's tour.
ZKApplication {
    id: application

    visible: true
    width: 1024
    height: 768
    minimumWidth: 1024
    maximumWidth: 1024
    minimumHeight: 768
    maximumHeight: 768
    title: "Control App"

    header: ZKArmingHeader {
        width: application.width
        ioText1: "Boom"
        ioLabel1Tag: "joystick_01"
        ioText2: "Slew"
        ioLabel2Tag: "joystick_02"
        ioText3: "Stick"
        ioLabel3Tag: "joystick_03"
        ioText4: "Bucket"
        ioLabel4Tag: "joystick_04"
    }

    notificationPopup: Component {
        ZKPopup {
            id: popup
            property int ref: -1
            property string notificationText: ""
            headerText: "Notification"
            description: notificationText
            buttonLabel: "OK"
            Component.onCompleted: {
                button.released.connect(function () {
                    demoPrinter.acknowledge(popup.ref)
                    popup.destroy()
                })
                Qt.callLater(function () {
                    console.log("demoapp: notification #" + popup.ref + " shows, its OK at "
                                + application.screenPoint(popup.button))
                })
            }
        }
    }

    // One screen: no views to create.
    function createNewView(ObjName) {}

    // The centre of `item` on the screen, as "X,Y".
    function screenPoint(item) {
        var point = item.mapToGlobal(item.width / 2, item.height / 2)
        return Math.round(point.x) + "," + Math.round(point.y)
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 110
        text: "Control App"
        font.family: "Titillium Web"
        font.pixelSize: 32
        color: Style.color.fontPrimary
    }

    Row {
        id: gauges
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: 40
        spacing: 40

        ZKGauge {
            tag: "joystick_01"
        }
        ZKGauge {
            tag: "load_weight"
        }
        ZKGauge {
            tag: "boom_angle"
        }
    }

    ZKSlideMenu {
        id: sideMenu
        edge: ZKStyleEnums.ZKAlignRight
        menu: ZKSlideMenuModel {
            id: menuModel
            // The data are this screen: the item only closes the menu.
            ZKMenuItem {
                text: "Data"
                onTriggered: menuModel.close()
            }
            ZKCloseAppItem {
                id: closeItem
            }
            onOpened: console.log("demoapp: side menu open, its Close app at "
                                  + application.screenPoint(closeItem))
        }
    }

    onFrameSwapped: {
        if (!tabReported) {
            tabReported = true
            console.log("demoapp: on screen, the side menu's tab at "
                        + screenPoint(sideMenu.tab))
        }
    }
    property bool tabReported: false
}
