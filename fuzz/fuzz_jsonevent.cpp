// Feeds arbitrary received texts to the JSON push interface's event decoder
// and checks that whatever it makes of them stays inside what the facade can
// be handed: LEDs 1 to 8 with a byte, references of the link, finite
// intensities, and a refusal always carrying its text.
#include "jsoneventcodec.h"
#include "quietapplication.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietApplication application("fuzz_jsonevent");
    using JsonEventCodec::Event;
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    const Event event = JsonEventCodec::decode(text);
    bool sound = !event.message.isEmpty();
    switch (event.kind) {
    case Event::Kind::Refused: {
        // The error event built from it must be JSON again.
        const QJsonDocument reply = QJsonDocument::fromJson(JsonEventCodec::error(event.message));
        sound = sound
            && reply.object().value("error").toObject().value("message").toString()
                == event.message;
        break;
    }
    case Event::Kind::SetLed:
        sound = sound && event.number >= JsonEventCodec::FirstLed
            && event.number <= JsonEventCodec::LastLed && event.value >= 0
            && event.value <= JsonEventCodec::MaxLedValue;
        break;
    case Event::Kind::SetBacklight:
        sound = sound && std::isfinite(event.real);
        break;
    case Event::Kind::AckNotification:
        sound = sound && event.number >= 0
            && event.number <= JsonEventCodec::MaxNotificationReference;
        break;
    default:
        break;
    }
    if (!sound)
        std::abort();
    return 0;
}
