#pragma once

#include <QColor>
#include <QQuickItem>

class QSGGeometryNode;
class QSGNode;
class QSGTransformNode;

// The compiled circular gauge of the ZK library: a background band over the
// whole sweep, an arc of the gauge's colour from the split point to the value,
// and three white ticks. It also classifies the value against four thresholds
// into the item's state ("NORMAL", "WARNING", "ALARM"; empty while every
// threshold is 0), on which the QML gauge bases its colours.
//
// Properties live in the GUI thread. updatePaintNode() runs in the render step
// (on the render thread with the threaded render loop, the GUI thread blocked)
// and only reads them; `radius` is kept equal to the smaller half of the
// item's size on the GUI thread. No geometry is sized or filled from a
// non-finite number: an empty range keeps the previous fractions, and a zero
// radius or sweep draws nothing.
class ZKGaugeBase : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(float value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(float radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(float lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    Q_PROPERTY(float minValue READ minValue WRITE setMinValue NOTIFY minValueChanged)
    Q_PROPERTY(float maxValue READ maxValue WRITE setMaxValue NOTIFY maxValueChanged)
    Q_PROPERTY(float lowWarning READ lowWarning WRITE setLowWarning NOTIFY lowWarningChanged)
    Q_PROPERTY(float highWarning READ highWarning WRITE setHighWarning NOTIFY highWarningChanged)
    Q_PROPERTY(float lowAlarm READ lowAlarm WRITE setLowAlarm NOTIFY lowAlarmChanged)
    Q_PROPERTY(float highAlarm READ highAlarm WRITE setHighAlarm NOTIFY highAlarmChanged)
    Q_PROPERTY(float splitPoint READ splitPoint WRITE setSplitPoint NOTIFY splitPointChanged)
    Q_PROPERTY(int maximumAngle READ maximumAngle WRITE setMaximumAngle NOTIFY maximumAngleChanged)
    Q_PROPERTY(
        int gaugeRotation READ gaugeRotation WRITE setGaugeRotation NOTIFY gaugeRotationChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    static constexpr const char* StateNormal = "NORMAL";
    static constexpr const char* StateWarning = "WARNING";
    static constexpr const char* StateAlarm = "ALARM";
    // Sweeps above a full turn are drawn less one turn.
    static constexpr int FullTurnDegrees = 360;

    explicit ZKGaugeBase(QQuickItem* parent = nullptr);

    float value() const { return m_value; }
    float radius() const { return m_radius; }
    float lineWidth() const { return m_lineWidth; }
    float minValue() const { return m_minValue; }
    float maxValue() const { return m_maxValue; }
    float lowWarning() const { return m_lowWarning; }
    float highWarning() const { return m_highWarning; }
    float lowAlarm() const { return m_lowAlarm; }
    float highAlarm() const { return m_highAlarm; }
    float splitPoint() const { return m_splitPoint; }
    int maximumAngle() const { return m_maximumAngle; }
    int gaugeRotation() const { return m_gaugeRotation; }
    QColor color() const { return m_color; }

    void setValue(float value);
    void setRadius(float radius);
    void setLineWidth(float lineWidth);
    void setMinValue(float minValue);
    void setMaxValue(float maxValue);
    void setLowWarning(float lowWarning);
    void setHighWarning(float highWarning);
    void setLowAlarm(float lowAlarm);
    void setHighAlarm(float highAlarm);
    void setSplitPoint(float splitPoint);
    void setMaximumAngle(int maximumAngle);
    void setGaugeRotation(int gaugeRotation);
    void setColor(const QColor& color);

    // The drawing's inner figures, for tests and diagnostics.
    float graphicalValue() const { return m_graphicalValue; }
    float graphicalSplitPoint() const { return m_graphicalSplitPoint; }
    int curveVertexCount() const { return m_curveVertexCount; }
    float curveSize() const { return m_curveSize; }
    bool redrawPending() const { return m_triggerRedraw; }

    // The arc steps over the whole sweep for a radius and sweep: a multiple of
    // the sweep per started 100 pixels of radius, a multiple of 4; 0 when
    // either is not positive.
    static int curveVertexCountFor(float radius, int maximumAngle);
    // The state for `value` against the thresholds.
    static QString classify(float value, float lowWarning, float highWarning, float lowAlarm,
                            float highAlarm);

signals:
    void valueChanged(float value);
    void radiusChanged(float r);
    void lineWidthChanged(float lineWidth);
    void minValueChanged(float minValue);
    void maxValueChanged(float maxValue);
    void lowWarningChanged(float lowWarning);
    void highWarningChanged(float highWarning);
    void lowAlarmChanged(float lowAlarm);
    void highAlarmChanged(float highAlarm);
    void splitPointChanged(float splitPoint);
    void maximumAngleChanged(int maximumAngle);
    void gaugeRotationChanged(int gaugeRotation);
    void colorChanged(QColor color);

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void updatePolish() override;

private slots:
    void updateRadius();

private:
    enum class SplitFraction { Keep, Update };
    // The setters of the properties that shape the drawing: store, mark the
    // tree for a rebuild, (recompute the split point's fraction,) emit and
    // ask for a frame; nothing when the value is unchanged.
    template<typename T>
    void setGeometric(T& field, T value, void (ZKGaugeBase::*changed)(T),
                      SplitFraction split = SplitFraction::Keep);
    // Marks the tree for a rebuild.
    void geometryChanged();
    // (v - min) / (max - min) into `fraction`; false, with "ZKGauge: no range",
    // when the range is empty or the result is not a finite number.
    bool rangeFraction(float v, float* fraction) const;
    void updateGraphicalSplitPoint();
    void updateGraphicalValue(float v);
    int targetValue() const;
    int drawnAngle() const;
    QPointF origin() const;

    QSGGeometryNode* tick(float degrees, QSGNode* sharedMaterialOwner) const;
    QSGGeometryNode* backgroundBand() const;
    void fillArc(QSGTransformNode* transform, QSGGeometryNode* arc, int target) const;

    float m_value = 0;
    float m_graphicalValue = 0;
    float m_radius = 100;
    float m_lineWidth = 25;
    float m_minValue = 0;
    float m_maxValue = 1;
    float m_lowWarning = 0;
    float m_highWarning = 0;
    float m_lowAlarm = 0;
    float m_highAlarm = 0;
    float m_splitPoint = -1;
    float m_graphicalSplitPoint = 0;
    int m_maximumAngle = 180;
    int m_gaugeRotation = 120;
    QColor m_color = QColor(0x23, 0xce, 0x6b);
    int m_curveVertexCount = 180;
    float m_curveSize = 1;
    bool m_triggerRedraw = false;
};
