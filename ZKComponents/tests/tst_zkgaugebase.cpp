#include "testmain.h"
#include "zkgaugebase.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <QSGSimpleRectNode>
#include <QSGTransformNode>
#include <QtMath>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// The gauge with its paint and polish steps callable, as the scene graph
// calls them.
class PaintableGauge : public ZKGaugeBase
{
public:
    using ZKGaugeBase::updatePaintNode;
    using ZKGaugeBase::updatePolish;

    std::unique_ptr<QSGNode> paint(QSGNode* oldNode = nullptr)
    {
        return std::unique_ptr<QSGNode>(updatePaintNode(oldNode, nullptr));
    }
};

struct Tree
{
    QSGSimpleRectNode* rect = nullptr;
    QSGTransformNode* transform = nullptr;
    QList<QSGGeometryNode*> children;
    QSGGeometryNode* arc() const { return children.last(); }
};

Tree treeOf(QSGNode* root)
{
    Tree tree;
    tree.rect = dynamic_cast<QSGSimpleRectNode*>(root);
    if (!tree.rect || tree.rect->childCount() != 1)
        return tree;
    tree.transform = dynamic_cast<QSGTransformNode*>(tree.rect->firstChild());
    if (!tree.transform)
        return tree;
    for (QSGNode* child = tree.transform->firstChild(); child; child = child->nextSibling())
        tree.children.append(static_cast<QSGGeometryNode*>(child));
    return tree;
}

QPointF vertex(QSGGeometryNode* node, int index)
{
    const QSGGeometry::Point2D& p = node->geometry()->vertexDataAsPoint2D()[index];
    return QPointF(p.x, p.y);
}

QColor colourOf(QSGGeometryNode* node)
{
    return static_cast<QSGFlatColorMaterial*>(node->material())->color();
}

// Points on the gauge's circle about (100, 100), before the rotation.
QPointF onCircle(double degrees, double radius)
{
    const double a = qDegreesToRadians(degrees);
    return QPointF(100 + std::cos(a) * radius, 100 + std::sin(a) * radius);
}

bool near(const QPointF& a, const QPointF& b)
{
    return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01;
}

// Range 0 to 100 with the alarm thresholds 10 and 90 and the warning
// thresholds 20 and 80.
void setThresholds(ZKGaugeBase* gauge)
{
    gauge->setMaxValue(100);
    gauge->setLowAlarm(10);
    gauge->setLowWarning(20);
    gauge->setHighWarning(80);
    gauge->setHighAlarm(90);
}

bool allFinite(QSGNode* root)
{
    Tree tree = treeOf(root);
    for (QSGGeometryNode* node : tree.children)
        for (int i = 0; i < node->geometry()->vertexCount(); ++i)
            if (!std::isfinite(vertex(node, i).x()) || !std::isfinite(vertex(node, i).y()))
                return false;
    return true;
}

} // namespace

// The compiled gauge: setters, classification, the paint step's tree and its
// guards against an empty range, a zero radius and a zero sweep.
class TestZKGaugeBase : public QObject
{
    Q_OBJECT
private slots:
    void setters_data();
    void setters();
    void classification_data();
    void classification();
    void unchangedStateIsNotSetAgain();
    void noStateWhileAllThresholdsAreZero();
    void curveVertexCount_data();
    void curveVertexCount();
    void paintBuildsTheTree();
    void paintWithSplitPointInTheMiddle();
    void paintReusesTheTreeUntilAGeometricChange();
    void sweepAbove360IsDrawnLessATurn();
    void valueOutOfRangeLogsAndDrawsToTheStart();
    void emptyRange_data();
    void emptyRange();
    void zeroRadiusOrSweepDrawsNothing_data();
    void zeroRadiusOrSweepDrawsNothing();
    void radiusFollowsTheSizeInTheGuiThread();
};

void TestZKGaugeBase::setters_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("redraw");

    QTest::newRow("value") << QByteArray("value") << QVariant(0.5f) << false;
    QTest::newRow("color") << QByteArray("color") << QVariant(QColor(Qt::red)) << false;
    QTest::newRow("radius") << QByteArray("radius") << QVariant(50.0f) << true;
    QTest::newRow("lineWidth") << QByteArray("lineWidth") << QVariant(10.0f) << true;
    QTest::newRow("minValue") << QByteArray("minValue") << QVariant(-1.0f) << true;
    QTest::newRow("maxValue") << QByteArray("maxValue") << QVariant(2.0f) << true;
    QTest::newRow("lowWarning") << QByteArray("lowWarning") << QVariant(0.2f) << true;
    QTest::newRow("highWarning") << QByteArray("highWarning") << QVariant(0.8f) << true;
    QTest::newRow("lowAlarm") << QByteArray("lowAlarm") << QVariant(0.1f) << true;
    QTest::newRow("highAlarm") << QByteArray("highAlarm") << QVariant(0.9f) << true;
    QTest::newRow("splitPoint") << QByteArray("splitPoint") << QVariant(0.5f) << true;
    QTest::newRow("maximumAngle") << QByteArray("maximumAngle") << QVariant(270) << true;
    QTest::newRow("gaugeRotation") << QByteArray("gaugeRotation") << QVariant(90) << true;
}

void TestZKGaugeBase::setters()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(bool, redraw);

    ZKGaugeBase gauge;
    const QMetaProperty meta
        = gauge.metaObject()->property(gauge.metaObject()->indexOfProperty(property));
    QVERIFY(meta.isValid() && meta.hasNotifySignal());
    QSignalSpy changed(&gauge, meta.notifySignal());
    QVERIFY(!gauge.redrawPending());

    QVERIFY(meta.write(&gauge, value));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first(), value);
    QCOMPARE(gauge.redrawPending(), redraw);
    QCOMPARE(meta.read(&gauge), value);
    // No state while every threshold is 0, or before any value is set.
    QCOMPARE(gauge.state(), QString());

    // The same value again: nothing at all.
    QVERIFY(meta.write(&gauge, value));
    QCOMPARE(changed.count(), 1);
}

void TestZKGaugeBase::classification_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("state");
    QTest::newRow("10 at the low alarm") << 10.0f << "ALARM";
    QTest::newRow("15") << 15.0f << "WARNING";
    QTest::newRow("50") << 50.0f << "NORMAL";
    QTest::newRow("80 at the high warning") << 80.0f << "WARNING";
    QTest::newRow("90 at the high alarm") << 90.0f << "ALARM";
    QTest::newRow("20 at the low warning") << 20.0f << "WARNING";
    QTest::newRow("79") << 79.0f << "NORMAL";
}

void TestZKGaugeBase::classification()
{
    QFETCH(float, value);
    ZKGaugeBase gauge;
    setThresholds(&gauge);
    QSignalSpy stateChanged(&gauge, &QQuickItem::stateChanged);
    gauge.setValue(value);
    QTEST(gauge.state(), "state");
    QCOMPARE(stateChanged.count(), 1);
}

void TestZKGaugeBase::unchangedStateIsNotSetAgain()
{
    ZKGaugeBase gauge;
    setThresholds(&gauge);
    QSignalSpy stateChanged(&gauge, &QQuickItem::stateChanged);
    gauge.setValue(50);
    gauge.setValue(51);
    QCOMPARE(gauge.state(), QStringLiteral("NORMAL"));
    QCOMPARE(stateChanged.count(), 1);
    // Thresholds set later do not reclassify; the next value does.
    gauge.setLowAlarm(60);
    QCOMPARE(gauge.state(), QStringLiteral("NORMAL"));
    gauge.setValue(52);
    QCOMPARE(gauge.state(), QStringLiteral("ALARM"));
}

void TestZKGaugeBase::noStateWhileAllThresholdsAreZero()
{
    ZKGaugeBase gauge;
    gauge.setMaxValue(100);
    for (float value : { 0.0f, 50.0f, 100.0f, -5.0f })
        gauge.setValue(value);
    QCOMPARE(gauge.state(), QString());
}

void TestZKGaugeBase::curveVertexCount_data()
{
    QTest::addColumn<float>("radius");
    QTest::addColumn<int>("count");
    QTest::newRow("50") << 50.0f << 180;
    QTest::newRow("100") << 100.0f << 180;
    QTest::newRow("101") << 101.0f << 360;
    QTest::newRow("250") << 250.0f << 540;
}

void TestZKGaugeBase::curveVertexCount()
{
    QFETCH(float, radius);
    QFETCH(int, count);
    QCOMPARE(ZKGaugeBase::curveVertexCountFor(radius, 180), count);
    PaintableGauge gauge;
    gauge.setSize(QSizeF(2 * radius, 2 * radius));
    QCOMPARE(gauge.radius(), radius);
    auto root = gauge.paint();
    QCOMPARE(gauge.curveVertexCount(), count);
    QCOMPARE(gauge.curveSize(), 180 * 0.001f / 0.18f);
}

void TestZKGaugeBase::paintBuildsTheTree()
{
    PaintableGauge gauge;
    gauge.setSize(QSizeF(200, 200));
    gauge.setMaxValue(100);
    gauge.setSplitPoint(0);
    gauge.setValue(50);
    QVERIFY(gauge.redrawPending());

    auto root = gauge.paint();
    QVERIFY(!gauge.redrawPending());
    const Tree tree = treeOf(root.get());
    QVERIFY(tree.rect);
    QCOMPARE(tree.rect->rect(), QRectF(0, 0, 200, 200));
    QCOMPARE(tree.rect->color().alpha(), 0);
    QVERIFY(tree.transform);
    QMatrix4x4 expected;
    expected.translate(100, 100);
    expected.rotate(120, 0, 0, 1);
    expected.translate(-100, -100);
    QCOMPARE(tree.transform->matrix(), expected);

    // Ticks at 0 and 180 degrees (no split tick at 0), the band, the arc last.
    QCOMPARE(tree.children.size(), 4);
    for (int i : { 0, 1 }) {
        QSGGeometryNode* tick = tree.children.at(i);
        QCOMPARE(tick->geometry()->drawingMode(), GLenum(QSGGeometry::DrawLines));
        QCOMPARE(tick->geometry()->vertexCount(), 2);
        QCOMPARE(tick->geometry()->lineWidth(), 3.0f); // round(25 * 0.1)
        QCOMPARE(colourOf(tick), QColor(255, 255, 255, 255));
    }
    QCOMPARE(tree.children.at(0)->material(), tree.children.at(1)->material());
    QVERIFY(near(vertex(tree.children.at(0), 0), onCircle(0, 100)));
    QVERIFY(near(vertex(tree.children.at(0), 1), onCircle(0, 75)));
    QVERIFY(near(vertex(tree.children.at(1), 0), onCircle(180, 100)));
    QVERIFY(near(vertex(tree.children.at(1), 1), onCircle(180, 75)));

    QSGGeometryNode* band = tree.children.at(2);
    QCOMPARE(band->geometry()->drawingMode(), GLenum(QSGGeometry::DrawTriangleStrip));
    QCOMPARE(band->geometry()->vertexCount(), 2 * 45 + 2);
    QCOMPARE(colourOf(band), QColor(11, 64, 82, 51));
    QVERIFY(near(vertex(band, 0), onCircle(0, 100)));
    QVERIFY(near(vertex(band, 91), onCircle(180, 75)));

    // The arc: 90 steps of the 180 over the sweep, from 0 to 90 degrees.
    QSGGeometryNode* arc = tree.arc();
    QCOMPARE(arc->geometry()->drawingMode(), GLenum(QSGGeometry::DrawTriangleStrip));
    QCOMPARE(arc->geometry()->vertexCount(), 92);
    QCOMPARE(colourOf(arc), QColor("#23ce6b"));
    QVERIFY(near(vertex(arc, 0), onCircle(0, 100)));
    QVERIFY(near(vertex(arc, 1), onCircle(0, 75)));
    QVERIFY(near(vertex(arc, 90), onCircle(90, 100)));
    QVERIFY(near(vertex(arc, 91), onCircle(90, 75)));
}

void TestZKGaugeBase::paintWithSplitPointInTheMiddle()
{
    PaintableGauge gauge;
    gauge.setSize(QSizeF(200, 200));
    gauge.setMinValue(-100);
    gauge.setMaxValue(100);
    gauge.setSplitPoint(0);
    gauge.setValue(-50);
    QCOMPARE(gauge.graphicalSplitPoint(), 0.5f);
    QCOMPARE(gauge.graphicalValue(), 0.25f);

    auto root = gauge.paint();
    const Tree tree = treeOf(root.get());
    QCOMPARE(tree.children.size(), 5); // the split tick joins
    QVERIFY(near(vertex(tree.children.at(2), 0), onCircle(90, 100)));
    // From the split point (90 degrees) back toward the start, a quarter.
    QSGGeometryNode* arc = tree.arc();
    // round(0.25 * 180 * 0.5) = 23 steps of two: 46 + 2 vertices.
    QCOMPARE(arc->geometry()->vertexCount(), 48);
    QVERIFY(near(vertex(arc, 0), onCircle(90, 100)));
    QVERIFY(near(vertex(arc, 46), onCircle(44, 100)));
}

void TestZKGaugeBase::paintReusesTheTreeUntilAGeometricChange()
{
    PaintableGauge gauge;
    gauge.setSize(QSizeF(200, 200));
    gauge.setMaxValue(100);
    gauge.setSplitPoint(0);
    gauge.setValue(50);
    std::unique_ptr<QSGNode> root = gauge.paint();
    QSGNode* first = root.get();

    gauge.setValue(100);
    gauge.setColor(QColor(Qt::red));
    QSGNode* second = gauge.updatePaintNode(root.release(), nullptr);
    root.reset(second);
    QCOMPARE(second, first);
    QCOMPARE(treeOf(second).arc()->geometry()->vertexCount(), 182);
    QCOMPARE(colourOf(treeOf(second).arc()), QColor(Qt::red));
    QVERIFY(near(vertex(treeOf(second).arc(), 180), onCircle(180, 100)));

    gauge.setLineWidth(10);
    QVERIFY(gauge.redrawPending());
    QSGNode* third = gauge.updatePaintNode(root.release(), nullptr);
    root.reset(third);
    QVERIFY(near(vertex(treeOf(third).arc(), 181), onCircle(180, 90)));
}

void TestZKGaugeBase::sweepAbove360IsDrawnLessATurn()
{
    PaintableGauge gauge;
    gauge.setSize(QSizeF(200, 200));
    gauge.setMaximumAngle(400);
    auto root = gauge.paint();
    const Tree tree = treeOf(root.get());
    QVERIFY(near(vertex(tree.children.at(1), 0), onCircle(40, 100)));
    QCOMPARE(tree.children.at(2)->geometry()->vertexCount(), 2 * 10 + 2);
    QCOMPARE(gauge.maximumAngle(), 400);
}

void TestZKGaugeBase::valueOutOfRangeLogsAndDrawsToTheStart()
{
    PaintableGauge gauge;
    gauge.setSize(QSizeF(200, 200));
    gauge.setMaxValue(100);
    gauge.setSplitPoint(20);
    QTest::ignoreMessage(QtDebugMsg, "ZKGauge: 'value' out of range! Value: 150");
    gauge.setValue(150);
    QCOMPARE(gauge.graphicalValue(), 0.0f);
    QTest::ignoreMessage(QtDebugMsg, "ZKGauge: 'value' out of range! Value: 150");
    auto root = gauge.paint();
    // From the split point (36 degrees) back to 0.
    QSGGeometryNode* arc = treeOf(root.get()).arc();
    QCOMPARE(arc->geometry()->vertexCount(), 38);
    QVERIFY(near(vertex(arc, 0), onCircle(36, 100)));
    QVERIFY(near(vertex(arc, 36), onCircle(0, 100)));
}

void TestZKGaugeBase::emptyRange_data()
{
    QTest::addColumn<float>("minValue");
    QTest::addColumn<float>("maxValue");
    QTest::addColumn<float>("splitPoint");
    QTest::addColumn<float>("value");
    QTest::newRow("tag limits 0 and 0") << 0.0f << 0.0f << 0.0f << 0.0f;
    QTest::newRow("min = max before the split point") << 5.0f << 5.0f << 3.0f << 5.0f;
    QTest::newRow("min = max, value outside") << 7.0f << 7.0f << 7.0f << 9.0f;
}

void TestZKGaugeBase::emptyRange()
{
    QFETCH(float, minValue);
    QFETCH(float, maxValue);
    QFETCH(float, splitPoint);
    QFETCH(float, value);

    PaintableGauge gauge;
    gauge.setSize(QSizeF(200, 200));
    gauge.setMinValue(minValue);
    gauge.setMaxValue(maxValue);
    const float fractionBefore = gauge.graphicalSplitPoint();
    QTest::ignoreMessage(QtDebugMsg, "ZKGauge: no range");
    gauge.setSplitPoint(splitPoint);
    QCOMPARE(gauge.graphicalSplitPoint(), fractionBefore);
    QVERIFY(std::isfinite(gauge.graphicalSplitPoint()));
    gauge.setValue(value);
    QVERIFY(std::isfinite(gauge.graphicalValue()));

    auto root = gauge.paint();
    QVERIFY(root);
    QVERIFY(treeOf(root.get()).transform);
    QVERIFY(allFinite(root.get()));
    // And once more through the reused tree.
    gauge.setValue(value + 1);
    QSGNode* again = gauge.updatePaintNode(root.release(), nullptr);
    root.reset(again);
    QVERIFY(allFinite(root.get()));
}

void TestZKGaugeBase::zeroRadiusOrSweepDrawsNothing_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<int>("maximumAngle");
    QTest::addColumn<int>("arcVertices");
    QTest::newRow("zero size") << QSizeF(0, 0) << 180 << 0;
    QTest::newRow("zero height") << QSizeF(200, 0) << 180 << 0;
    QTest::newRow("zero sweep") << QSizeF(200, 200) << 0 << 0;
    QTest::newRow("a whole turn is drawn") << QSizeF(200, 200) << 360 << 218;
    QTest::newRow("negative sweep") << QSizeF(200, 200) << -90 << 0;
}

void TestZKGaugeBase::zeroRadiusOrSweepDrawsNothing()
{
    QFETCH(QSizeF, size);
    QFETCH(int, maximumAngle);
    QFETCH(int, arcVertices);
    PaintableGauge gauge;
    gauge.setSize(size);
    gauge.updatePolish();
    gauge.setMaxValue(100);
    gauge.setSplitPoint(0);
    gauge.setValue(60);
    gauge.setMaximumAngle(maximumAngle);

    auto root = gauge.paint();
    const Tree tree = treeOf(root.get());
    QVERIFY(tree.transform);
    QVERIFY(allFinite(root.get()));
    QCOMPARE(tree.arc()->geometry()->vertexCount(), arcVertices);
    if (arcVertices == 0)
        for (QSGGeometryNode* node : tree.children)
            QCOMPARE(node->geometry()->vertexCount(), 0);
}

void TestZKGaugeBase::radiusFollowsTheSizeInTheGuiThread()
{
    PaintableGauge gauge;
    QSignalSpy radiusChanged(&gauge, &ZKGaugeBase::radiusChanged);
    gauge.setSize(QSizeF(300, 200));
    QCOMPARE(gauge.radius(), 100.0f);

    // A radius written from QML is put back at the next polish.
    gauge.setRadius(40);
    QCOMPARE(gauge.radius(), 40.0f);
    gauge.updatePolish();
    QCOMPARE(gauge.radius(), 100.0f);

    // The paint step only reads it.
    gauge.setRadius(60);
    radiusChanged.clear();
    auto root = gauge.paint();
    QCOMPARE(gauge.radius(), 60.0f);
    QCOMPARE(radiusChanged.count(), 0);
}

ORVANE_TEST_GUI_MAIN(TestZKGaugeBase)
#include "tst_zkgaugebase.moc"
