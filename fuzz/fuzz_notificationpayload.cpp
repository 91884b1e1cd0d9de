// Feeds arbitrary bytes to the service-3 payload decoder as a received
// payload, and checks what it makes of them.
#include "notificationcodec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray payload(reinterpret_cast<const char*>(data), static_cast<int>(size));
    NOTIFICATION_MSG_T msg;
    switch (NotificationCodec::decode(payload, &msg)) {
    case NotificationCodec::Kind::TooShort:
        if (payload.size() >= NotificationCodec::MinimumNotificationBytes)
            std::abort();
        break;
    case NotificationCodec::Kind::Withdrawal:
    case NotificationCodec::Kind::Notification:
        if (msg.reference < 0 || msg.reference > 0xFFFF || msg.message.contains(QChar(0)))
            std::abort();
        (void)NotificationCodec::encodeAcknowledgement(msg.reference);
        break;
    }
    return 0;
}
