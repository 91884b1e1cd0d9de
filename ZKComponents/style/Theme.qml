import QtQml 2.2

// A complete look: text sizes, colours and buttons.
QtObject {
    property string name: "theme"
    property TextStyle text: TextStyle {}
    property ColorStyle color: ColorStyle {}
    property ButtonStyle button: ButtonStyle {}
}
