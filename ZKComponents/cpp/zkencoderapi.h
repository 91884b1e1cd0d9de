#pragma once

#include <QObject>
#include <QVariant>

class OrvaneLink;

// Turns the rotary encoder's tags into QML signals: `encoder_value`, an 8-bit
// counter that wraps, becomes a signed movement since the last reading, and
// `encoder_switch` at 1 a press of the push switch. Lives in the main thread,
// where the tag store writes the tags.
class ZKEncoderAPI : public QObject
{
    Q_OBJECT
public:
    // Bound to nothing: the form QML creates, which never emits.
    explicit ZKEncoderAPI(QObject* parent = nullptr);
    // Bound to the facade's encoder tags (init()).
    explicit ZKEncoderAPI(OrvaneLink* facade, QObject* parent = nullptr);

    // Takes the encoder's current value and follows both tags. A tag missing
    // from the installation's tables is logged and its half left unbound
    // (without `encoder_value` the previous value stays 0); a null facade is
    // refused with a warning.
    void init(OrvaneLink* facade);

    int prevEncoderValue() const { return m_prevEncoderValue; }

public slots:
    void update(QVariant encoderValue);
    // Only the value 1 is a press.
    void updateSwitch(QVariant encoderSwitch);

signals:
    // The movement since the previous value, after the 8-bit wrap.
    void encoderValueChanged(int value);
    void encoderSwitchChanged(QVariant value);

private:
    int m_prevEncoderValue = 0;
};
