pragma Singleton
import QtQml 2.2

// The one place every ZK component reads its colours, text sizes and button
// look from, by binding, so that a new theme restyles them all at once.
QtObject {
    // Components choose their larger size from this screen width on.
    readonly property int platformTQMinimumWidth: 1900

    property Theme theme: KR20 {}
    property TextStyle text: TextStyle {}
    property ColorStyle color: ColorStyle {}
    property ButtonStyle button: ButtonStyle {}

    function setTheme(newTheme) {
        theme = newTheme
        text = newTheme.text
        color = newTheme.color
        button = newTheme.button
    }

    // The screen class of a component's `platformTQ`.
    function isPlatformTQ(screenWidth) {
        return screenWidth >= platformTQMinimumWidth
    }
}
