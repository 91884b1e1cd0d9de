#include "zkencoderapi.h"

#include "orvanelink.h"
#include "tag.h"
#include "tagdatabase.h"

#include <QDebug>

namespace {
constexpr const char* ValueTagName = "encoder_value";
constexpr const char* SwitchTagName = "encoder_switch";
// The encoder counts in 8 bits: a step of more than half the range is a wrap.
constexpr int EncoderRange = 256;
constexpr int EncoderHalfRange = 128;
constexpr int SwitchPressed = 1;
} // namespace

ZKEncoderAPI::ZKEncoderAPI(QObject* parent)
    : QObject(parent)
{
}

ZKEncoderAPI::ZKEncoderAPI(OrvaneLink* facade, QObject* parent)
    : QObject(parent)
{
    init(facade);
}

void ZKEncoderAPI::init(OrvaneLink* facade)
{
    if (!facade) {
        qWarning() << "ZKEncoderAPI::init: no facade; the encoder stays unbound";
        return;
    }
    TagDatabase* tags = facade->getTags();
    Tag* valueTag = tags ? tags->get(QLatin1String(ValueTagName)) : nullptr;
    Tag* switchTag = tags ? tags->get(QLatin1String(SwitchTagName)) : nullptr;

    if (valueTag) {
        m_prevEncoderValue = valueTag->getValue().toInt();
        connect(valueTag, &Tag::valueUpdated, this, &ZKEncoderAPI::update);
    } else {
        m_prevEncoderValue = 0;
        qWarning() << "ZKEncoderAPI::init: no tag" << ValueTagName
                   << "in the tag store; encoder movement is not followed";
    }
    if (switchTag)
        connect(switchTag, &Tag::valueUpdated, this, &ZKEncoderAPI::updateSwitch);
    else
        qWarning() << "ZKEncoderAPI::init: no tag" << SwitchTagName
                   << "in the tag store; the encoder switch is not followed";
}

void ZKEncoderAPI::update(QVariant encoderValue)
{
    if (encoderValue == QVariant(m_prevEncoderValue))
        return;
    const int value = encoderValue.toInt();
    int difference = value - m_prevEncoderValue;
    if (difference > EncoderHalfRange)
        difference -= EncoderRange;
    else if (difference < -EncoderHalfRange)
        difference += EncoderRange;
    emit encoderValueChanged(difference);
    m_prevEncoderValue = value;
}

void ZKEncoderAPI::updateSwitch(QVariant encoderSwitch)
{
    if (encoderSwitch == QVariant(SwitchPressed))
        emit encoderSwitchChanged(encoderSwitch);
}
