#include "testmain.h"
#include "zkviewhandler.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QtTest>

// The registry of loaded views holds guarded pointers: a view the window has
// destroyed counts as unknown, never as a dangling item.
class TestZKViewHandler : public QObject
{
    Q_OBJECT
private slots:
    void registry_data();
    void registry();
    void baseViewIsNullUntilSetAndAfterItsEnd();
};

void TestZKViewHandler::registry_data()
{
    // Steps: "add:<url>:<view>" (a fresh view per name), "destroy:<view>";
    // then the URL looked up and which view (or none) it gives.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    QTest::newRow("unknown url") << QStringList() << "qrc:/view/A.qml"
                                 << "";
    QTest::newRow("added view") << QStringList { "add:qrc:/view/A.qml:a" } << "qrc:/view/A.qml"
                                << "a";
    QTest::newRow("other url unknown")
        << QStringList { "add:qrc:/view/A.qml:a" } << "qrc:/view/B.qml"
        << "";
    QTest::newRow("second add of a url keeps the second view")
        << QStringList { "add:qrc:/view/A.qml:a", "add:qrc:/view/A.qml:b" } << "qrc:/view/A.qml"
        << "b";
    QTest::newRow("view destroyed after addView")
        << QStringList { "add:qrc:/view/A.qml:a", "destroy:a" } << "qrc:/view/A.qml"
        << "";
    QTest::newRow("view destroyed, then added again under its url")
        << QStringList { "add:qrc:/view/A.qml:a", "destroy:a", "add:qrc:/view/A.qml:b" }
        << "qrc:/view/A.qml"
        << "b";
    QTest::newRow("replaced view destroyed leaves the new one")
        << QStringList { "add:qrc:/view/A.qml:a", "add:qrc:/view/A.qml:b", "destroy:a" }
        << "qrc:/view/A.qml"
        << "b";
    QTest::newRow("null view added") << QStringList { "add:qrc:/view/A.qml:" } << "qrc:/view/A.qml"
                                     << "";
}

void TestZKViewHandler::registry()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, url);
    QFETCH(QString, expected);

    ZKViewHandler handler;
    QMap<QString, QQuickItem*> views;
    for (const QString& step : steps) {
        const int firstColon = step.indexOf(':');
        const QString action = step.left(firstColon);
        if (action == QLatin1String("add")) {
            const int lastColon = step.lastIndexOf(':');
            const QString viewUrl = step.mid(firstColon + 1, lastColon - firstColon - 1);
            const QString name = step.mid(lastColon + 1);
            QQuickItem* view = nullptr;
            if (!name.isEmpty()) {
                view = new QQuickItem;
                view->setObjectName(name);
                views.insert(name, view);
            }
            handler.addView(viewUrl, view);
        } else {
            delete views.take(step.mid(firstColon + 1));
        }
    }

    QCOMPARE(handler.existsInStack(url), !expected.isEmpty());
    QQuickItem* found = handler.getFromLoaded(url);
    QCOMPARE(found ? found->objectName() : QString(), expected);
    qDeleteAll(views);
}

void TestZKViewHandler::baseViewIsNullUntilSetAndAfterItsEnd()
{
    ZKViewHandler handler;
    QCOMPARE(handler.getCurrentBaseView(), nullptr);
    auto* view = new QQuickItem;
    handler.addView(QStringLiteral("qrc:/view/A.qml"), view);
    handler.setBaseView(view);
    QCOMPARE(handler.getCurrentBaseView(), view);
    // The window's createNewView destroys the previous view.
    delete view;
    QCOMPARE(handler.getCurrentBaseView(), nullptr);
    QVERIFY(!handler.existsInStack(QStringLiteral("qrc:/view/A.qml")));
    QCOMPARE(handler.getFromLoaded(QStringLiteral("qrc:/view/A.qml")), nullptr);
}

ORVANE_TEST_GUI_MAIN(TestZKViewHandler)
#include "tst_zkviewhandler.moc"
