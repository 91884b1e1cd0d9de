#include "zkgaugebase.h"

#include <QDebug>
#include <QMatrix4x4>
#include <QSGFlatColorMaterial>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGSimpleRectNode>
#include <QSGTransformNode>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Tick lines are a tenth of the band's width.
constexpr double TickWidthFactor = 0.1;
// One more multiple of the base step count per started 100 pixels of radius.
constexpr float RadiusStepFactor = 0.01f;
constexpr double CurveStepFactor = 0.25;
constexpr int CurveStepMultiple = 4;
// The background band has one step per 4 degrees of sweep, an even count.
constexpr int BandDegreesPerStep = 4;
// The sweep in units of 180 degrees.
constexpr float CurveSizeScale = 0.001f;
constexpr float CurveSizeDivisor = 0.18f;
// Caps on the arc's steps: a huge radius, or an arc longer than a few whole
// sweeps (a split point far outside the range), must not size a geometry
// beyond what a screen can show.
constexpr double MaxCurveSteps = 1 << 16;
constexpr double MaxArcTarget = 1 << 16;

const QColor TickColor(255, 255, 255, 255);
const QColor BandColor(11, 64, 82, 51);

QSGGeometryNode* geometryNode(int vertexCount, unsigned int drawingMode, QSGMaterial* material,
                              bool ownsMaterial)
{
    auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), vertexCount);
    geometry->setDrawingMode(drawingMode);
    auto* node = new QSGGeometryNode;
    node->setGeometry(geometry);
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(material);
    if (ownsMaterial)
        node->setFlag(QSGNode::OwnsMaterial);
    return node;
}

QSGFlatColorMaterial* flatMaterial(const QColor& color)
{
    auto* material = new QSGFlatColorMaterial;
    material->setColor(color);
    return material;
}

double radians(double degrees)
{
    return degrees * M_PI / 180.0;
}
} // namespace

ZKGaugeBase::ZKGaugeBase(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    connect(this, &QQuickItem::widthChanged, this, &ZKGaugeBase::updateRadius);
    connect(this, &QQuickItem::heightChanged, this, &ZKGaugeBase::updateRadius);
    // The radius follows the item's size from the first frame on.
    polish();
}

void ZKGaugeBase::geometryChanged()
{
    m_triggerRedraw = true;
}

bool ZKGaugeBase::rangeFraction(float v, float* fraction) const
{
    // An infinite end makes the range no range either.
    const float result = m_minValue == m_maxValue ? std::numeric_limits<float>::quiet_NaN()
                                                  : (v - m_minValue) / (m_maxValue - m_minValue);
    if (!std::isfinite(result)) {
        qDebug() << "ZKGauge: no range";
        return false;
    }
    *fraction = result;
    return true;
}

void ZKGaugeBase::updateGraphicalSplitPoint()
{
    float fraction = 0;
    if (rangeFraction(m_splitPoint, &fraction))
        m_graphicalSplitPoint = fraction;
}

void ZKGaugeBase::updateGraphicalValue(float v)
{
    // Written so that a value that is not a number counts as out of range.
    if (!(v >= m_minValue && v <= m_maxValue)) {
        qDebug() << "ZKGauge: 'value' out of range!"
                 << "Value:" << v;
        m_graphicalValue = 0;
        return;
    }
    float fraction = 0;
    if (rangeFraction(v, &fraction))
        m_graphicalValue = std::fabs(fraction);
}

int ZKGaugeBase::curveVertexCountFor(float radius, int maximumAngle)
{
    if (!(radius > 0) || maximumAngle <= 0 || !std::isfinite(radius))
        return 0;
    const float radiusSteps = std::ceil(radius * RadiusStepFactor);
    const double count = std::round(double(maximumAngle) * double(radiusSteps) * CurveStepFactor);
    if (count > MaxCurveSteps)
        return int(MaxCurveSteps) * CurveStepMultiple;
    return int(count) * CurveStepMultiple;
}

QString ZKGaugeBase::classify(float value, float lowWarning, float highWarning, float lowAlarm,
                              float highAlarm)
{
    if (lowWarning == 0 && highWarning == 0 && lowAlarm == 0 && highAlarm == 0)
        return QString();
    if (value <= lowAlarm || value >= highAlarm)
        return QLatin1String(StateAlarm);
    if (value <= lowWarning || value >= highWarning)
        return QLatin1String(StateWarning);
    return QLatin1String(StateNormal);
}

int ZKGaugeBase::targetValue() const
{
    const double half = std::round(std::fabs(m_graphicalValue - m_graphicalSplitPoint)
                                   * m_curveVertexCount * 0.5);
    if (!std::isfinite(half) || half < 0)
        return 0;
    return int(std::min(half, MaxArcTarget)) * 2;
}

int ZKGaugeBase::drawnAngle() const
{
    return m_maximumAngle > FullTurnDegrees ? m_maximumAngle - FullTurnDegrees : m_maximumAngle;
}

QPointF ZKGaugeBase::origin() const
{
    // Cut toward zero to whole pixels.
    return QPointF(int(width() / 2), int(height() / 2));
}

void ZKGaugeBase::setValue(float value)
{
    if (value == m_value)
        return;
    m_value = value;
    updateGraphicalValue(value);
    const QString newState = classify(value, m_lowWarning, m_highWarning, m_lowAlarm, m_highAlarm);
    if (newState != state())
        setState(newState);
    emit valueChanged(value);
    update();
}

template<typename T>
void ZKGaugeBase::setGeometric(T& field, T value, void (ZKGaugeBase::*changed)(T),
                               SplitFraction split)
{
    if (value == field)
        return;
    field = value;
    geometryChanged();
    if (split == SplitFraction::Update)
        updateGraphicalSplitPoint();
    emit(this->*changed)(value);
    update();
}

void ZKGaugeBase::setRadius(float radius)
{
    if (radius == m_radius)
        return;
    setGeometric(m_radius, radius, &ZKGaugeBase::radiusChanged);
    // The drawn radius is always the item's: put back in the next polish.
    polish();
}

void ZKGaugeBase::setLineWidth(float lineWidth)
{
    setGeometric(m_lineWidth, lineWidth, &ZKGaugeBase::lineWidthChanged);
}

void ZKGaugeBase::setMinValue(float minValue)
{
    setGeometric(m_minValue, minValue, &ZKGaugeBase::minValueChanged, SplitFraction::Update);
}

void ZKGaugeBase::setMaxValue(float maxValue)
{
    setGeometric(m_maxValue, maxValue, &ZKGaugeBase::maxValueChanged, SplitFraction::Update);
}

void ZKGaugeBase::setLowWarning(float lowWarning)
{
    setGeometric(m_lowWarning, lowWarning, &ZKGaugeBase::lowWarningChanged);
}

void ZKGaugeBase::setHighWarning(float highWarning)
{
    setGeometric(m_highWarning, highWarning, &ZKGaugeBase::highWarningChanged);
}

void ZKGaugeBase::setLowAlarm(float lowAlarm)
{
    setGeometric(m_lowAlarm, lowAlarm, &ZKGaugeBase::lowAlarmChanged);
}

void ZKGaugeBase::setHighAlarm(float highAlarm)
{
    setGeometric(m_highAlarm, highAlarm, &ZKGaugeBase::highAlarmChanged);
}

void ZKGaugeBase::setSplitPoint(float splitPoint)
{
    setGeometric(m_splitPoint, splitPoint, &ZKGaugeBase::splitPointChanged, SplitFraction::Update);
}

void ZKGaugeBase::setMaximumAngle(int maximumAngle)
{
    setGeometric(m_maximumAngle, maximumAngle, &ZKGaugeBase::maximumAngleChanged);
}

void ZKGaugeBase::setGaugeRotation(int gaugeRotation)
{
    setGeometric(m_gaugeRotation, gaugeRotation, &ZKGaugeBase::gaugeRotationChanged);
}

void ZKGaugeBase::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged(color);
    update();
}

void ZKGaugeBase::updateRadius()
{
    setRadius(float(std::min(width() / 2, height() / 2)));
}

void ZKGaugeBase::updatePolish()
{
    // Here, in the GUI thread, rather than in the render step: radiusChanged
    // and every binding on it run in the thread that owns the item.
    const float fit = float(std::min(width() / 2, height() / 2));
    if (fit == m_radius)
        return;
    m_radius = fit;
    geometryChanged();
    emit radiusChanged(fit);
    update();
}

QSGNode* ZKGaugeBase::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    updateGraphicalValue(m_value);
    int target = targetValue();
    if (m_graphicalValue < 0 || m_graphicalValue > 1) {
        qDebug() << "ZKGauge: 'value' out of range!"
                 << "Value:" << m_value;
        target = 0;
    }

    auto* rectNode = static_cast<QSGSimpleRectNode*>(oldNode);
    if (!m_triggerRedraw && rectNode) {
        rectNode->setRect(boundingRect());
        auto* transform = static_cast<QSGTransformNode*>(rectNode->firstChild());
        auto* arc = static_cast<QSGGeometryNode*>(transform->lastChild());
        const bool drawable = m_curveVertexCount > 0;
        arc->geometry()->allocate(drawable ? target + 2 : 0);
        arc->markDirty(QSGNode::DirtyGeometry);
        static_cast<QSGFlatColorMaterial*>(arc->material())->setColor(m_color);
        arc->markDirty(QSGNode::DirtyMaterial);
        fillArc(transform, arc, target);
        return rectNode;
    }

    delete oldNode;
    m_triggerRedraw = false;

    rectNode = new QSGSimpleRectNode(boundingRect(), Qt::transparent);
    const int angle = drawnAngle();
    m_curveVertexCount = curveVertexCountFor(m_radius, angle);
    m_curveSize = float(angle) * CurveSizeScale / CurveSizeDivisor;
    // The graphical value is current; the step count may have changed.
    target = targetValue();
    if (m_graphicalValue < 0 || m_graphicalValue > 1)
        target = 0;

    auto* transform = new QSGTransformNode;
    const QPointF centre = origin();
    QMatrix4x4 matrix;
    matrix.translate(float(centre.x()), float(centre.y()));
    matrix.rotate(float(m_gaugeRotation), 0, 0, 1);
    matrix.translate(float(-centre.x()), float(-centre.y()));
    transform->setMatrix(matrix);
    rectNode->appendChildNode(transform);

    // The three ticks share one material, owned by the first.
    QSGGeometryNode* zeroTick = tick(0, nullptr);
    transform->appendChildNode(zeroTick);
    transform->appendChildNode(tick(angle, zeroTick));
    if (m_graphicalSplitPoint > 0)
        transform->appendChildNode(tick(angle * m_graphicalSplitPoint, zeroTick));
    transform->appendChildNode(backgroundBand());

    const bool drawable = m_curveVertexCount > 0;
    QSGGeometryNode* arc = geometryNode(drawable ? target + 2 : 0, QSGGeometry::DrawTriangleStrip,
                                        flatMaterial(m_color), true);
    transform->appendChildNode(arc);
    fillArc(transform, arc, target);
    return rectNode;
}

QSGGeometryNode* ZKGaugeBase::tick(float degrees, QSGNode* sharedMaterialOwner) const
{
    QSGMaterial* material = sharedMaterialOwner
        ? static_cast<QSGGeometryNode*>(sharedMaterialOwner)->material()
        : flatMaterial(TickColor);
    const bool drawable = m_curveVertexCount > 0 && std::isfinite(m_lineWidth);
    QSGGeometryNode* node
        = geometryNode(drawable ? 2 : 0, QSGGeometry::DrawLines, material, !sharedMaterialOwner);
    QSGGeometry* geometry = node->geometry();
    geometry->setLineWidth(float(std::round(m_lineWidth * TickWidthFactor)));
    geometry->setVertexDataPattern(QSGGeometry::StaticPattern);
    if (drawable) {
        const QPointF centre = origin();
        const double a = radians(degrees);
        const double outer = m_radius;
        const double inner = double(m_radius) - double(m_lineWidth);
        QSGGeometry::Point2D* points = geometry->vertexDataAsPoint2D();
        points[0].set(float(centre.x() + std::cos(a) * outer),
                      float(centre.y() + std::sin(a) * outer));
        points[1].set(float(centre.x() + std::cos(a) * inner),
                      float(centre.y() + std::sin(a) * inner));
    }
    return node;
}

QSGGeometryNode* ZKGaugeBase::backgroundBand() const
{
    const int steps = 2 * int(std::round(double(drawnAngle()) / BandDegreesPerStep));
    const bool drawable = m_curveVertexCount > 0 && steps > 0 && std::isfinite(m_lineWidth);
    QSGGeometryNode* node = geometryNode(drawable ? steps + 2 : 0, QSGGeometry::DrawTriangleStrip,
                                         flatMaterial(BandColor), true);
    node->geometry()->setVertexDataPattern(QSGGeometry::StaticPattern);
    if (!drawable)
        return node;
    const QPointF centre = origin();
    const double outer = m_radius;
    const double inner = double(m_radius) - double(m_lineWidth);
    QSGGeometry::Point2D* points = node->geometry()->vertexDataAsPoint2D();
    for (int i = 0; i <= steps; i += 2) {
        const double a = double(m_curveSize) * M_PI * i / steps;
        points[i].set(float(centre.x() + std::cos(a) * outer),
                      float(centre.y() + std::sin(a) * outer));
        points[i + 1].set(float(centre.x() + std::cos(a) * inner),
                          float(centre.y() + std::sin(a) * inner));
    }
    return node;
}

void ZKGaugeBase::fillArc(QSGTransformNode* transform, QSGGeometryNode* arc, int target) const
{
    if (transform->lastChild() != arc)
        return;
    QSGGeometry* geometry = arc->geometry();
    // A zero radius or sweep, or a line width that is no number, draws nothing.
    if (m_curveVertexCount <= 0 || !std::isfinite(m_lineWidth)
        || geometry->vertexCount() < target + 2)
        return;
    const QPointF centre = origin();
    const double start = radians(double(drawnAngle()) * double(m_graphicalSplitPoint));
    // Toward the start of the range when the value lies below the split point.
    const bool backwards = m_graphicalValue < m_graphicalSplitPoint && m_graphicalSplitPoint > 0;
    const double outer = m_radius;
    const double inner = double(m_radius) - double(m_lineWidth);
    QSGGeometry::Point2D* points = geometry->vertexDataAsPoint2D();
    for (int i = 0; i <= target; i += 2) {
        const double step = double(m_curveSize) * M_PI * i / m_curveVertexCount;
        const double a = backwards ? start - step : start + step;
        points[i].set(float(centre.x() + std::cos(a) * outer),
                      float(centre.y() + std::sin(a) * outer));
        points[i + 1].set(float(centre.x() + std::cos(a) * inner),
                          float(centre.y() + std::sin(a) * inner));
    }
    arc->markDirty(QSGNode::DirtyGeometry);
}
