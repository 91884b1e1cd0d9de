import QtQuick 2.9
import QtTest 1.2

// Passes as a test case, yet its binding loop must fail the run.
Item {
    width: 100
    height: 100
    property int first: second + 1
    property int second: first + 1

    TestCase {
        name: "QmlWarning"
        function test_passes() {
            verify(true)
        }
    }
}
