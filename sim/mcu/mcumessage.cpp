/*
 * Turns messages and frame records into single lines of text, with bytes in hex.
 */
#include "mcumessage.h"

QString McuMessage::toString() const
{
    return QStringLiteral("class %1 packet %2 service %3 payload [%4]")
        .arg(messageClass)
        .arg(packetNumber)
        .arg(serviceId)
        .arg(QString::fromLatin1(payload.toHex(' ')));
}

QString McuFrameRecord::toString() const
{
    // A timeUs of 1234567 prints as 1234.567, padded to ten characters so that columns line up.
    QString text = QStringLiteral("%1 ms %2 %3")
                       .arg(double(timeUs) / 1000.0, 10, 'f', 3)
                       .arg(direction == Received ? QStringLiteral("rx") : QStringLiteral("tx"))
                       .arg(QString::fromLatin1(wire.toHex(' ')));
    // The order matters: a frame that was not decoded despite a good CRC is left as the short
    // message.
    if (decoded)
        text += QStringLiteral(" | ") + message.toString();
    else if (!crcOk)
        text += QStringLiteral(" | bad frame");
    else
        text += QStringLiteral(" | short message");
    if (!note.isEmpty())
        text += QStringLiteral(" | ") + note;
    return text;
}
