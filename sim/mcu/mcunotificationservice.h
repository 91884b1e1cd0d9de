#pragma once

#include "mcuservice.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QVector>

// Firmware service 3 of the simulated microcontroller: raises notifications
// for the operator and withdraws them, and records what the unit sends back
// (acknowledgements, buzzer and vibration requests, anything malformed).
// Builds and reads its payloads itself, from the firmware's side. Lives in
// the simulator's thread; the recorded lists may be read from any thread.
//
// Payloads it sends (little-endian):
//   notification  00, reference (2), kind (2), target (2 = popup),
//                 severity (1 warning, 2 alarm, else info), acknowledge,
//                 UTF-8 text normally ended by a NUL
//   withdrawal    01, reference (2)
// Payloads it accepts:
//   acknowledgement  02, reference (2)                       exactly 3 bytes
//   audible          03, left motor, right motor, buzzer     exactly 4 bytes
class McuNotificationService : public McuService
{
    Q_OBJECT
public:
    static constexpr quint8 Id = 3;
    static constexpr quint8 NotificationMessage = 0;
    static constexpr quint8 WithdrawalMessage = 1;
    static constexpr quint8 AcknowledgementMessage = 2;
    static constexpr quint8 AudibleMessage = 3;
    static constexpr quint8 PopupTarget = 2;
    static constexpr quint8 PlainTarget = 0;
    static constexpr quint8 SeverityInfo = 0;
    static constexpr quint8 SeverityWarning = 1;
    static constexpr quint8 SeverityAlarm = 2;
    static constexpr int AcknowledgementBytes = 3;
    static constexpr int AudibleBytes = 4;
    static constexpr int NotificationHeaderBytes = 8;

    // One notification as the firmware raises it.
    struct Notification
    {
        quint16 reference = 0;
        quint16 kind = 0;
        quint8 target = PlainTarget;
        quint8 severity = SeverityInfo;
        quint8 acknowledge = 0;
        QByteArray text; // sent as it is: add the NUL yourself, or use textOf()
    };

    // One audible request: per device the pulse count, plus 100 for long
    // pulses, as the unit sent it.
    struct Audible
    {
        quint8 left = 0;
        quint8 right = 0;
        quint8 buzzer = 0;
        bool operator==(const Audible& other) const
        {
            return left == other.left && right == other.right && buzzer == other.buzzer;
        }
    };

    explicit McuNotificationService(McuSimulator* mcu);

    void receive(const McuMessage& message) override;

    // The firmware's C-string form of a text: UTF-8 and a closing NUL.
    static QByteArray textOf(const QString& text);
    static QByteArray notificationPayload(const Notification& notification);
    static QByteArray withdrawalPayload(quint16 reference);

    // Each sends one class-1 message and returns its packet number.
    quint8 sendNotification(const Notification& notification);
    quint8 sendNotification(quint16 reference, quint16 kind, bool popup, quint8 severity,
                            const QString& text);
    quint8 sendWithdrawal(quint16 reference);
    // The 2-byte withdrawal: the reference's low byte alone.
    quint8 sendShortWithdrawal(quint8 reference);
    // Any payload on service 3, for malformed and cut-off messages.
    quint8 sendRaw(const QByteArray& payload);

    QVector<quint16> acknowledgements() const;
    QVector<Audible> audibles() const;
    // What the unit sent that was neither a well-formed acknowledgement nor
    // an audible message (or came with another class than 1).
    QVector<QByteArray> malformed() const;
    void clearRecords();

signals:
    void acknowledgementReceived(quint16 reference);
    void audibleReceived(quint8 left, quint8 right, quint8 buzzer);
    void malformedReceived(QByteArray payload);

private:
    mutable QMutex mutex;
    QVector<quint16> acks;
    QVector<Audible> audibleLog;
    QVector<QByteArray> badPayloads;
};
