/*
 * Serves parameter requests from a name table and pairs the library's acknowledgements with the
 * keys the firmware asked for. receive() branches on the message class: an acknowledgement is
 * looked up in keyRequests by packet number, while a class-2 request is logged, announced by
 * signal and then answered or left unanswered. requestKey() fills keyRequests, and started()
 * restarts the clock that stamps the log.
 */
#include "mcuconfigurationservice.h"

#include <QTimer>

const QByteArray McuConfigurationService::NoValue = QByteArray(4, '\xFF');

McuConfigurationService::McuConfigurationService(McuSimulator* mcu)
    : McuService(2, mcu)
    , answers(DefaultAnswers())
{
    clock.start();
}

QMap<QString, QByteArray> McuConfigurationService::DefaultAnswers()
{
    QMap<QString, QByteArray> table;
    table.insert(QStringLiteral("RCSR"), QByteArray::fromHex("04000201")); // 1.2.4
    table.insert(QStringLiteral("ECSR"), QByteArray::fromHex("00000502")); // 2.5
    table.insert(QStringLiteral("HWRV"), QByteArray::fromHex("03000101")); // 1.1.3
    table.insert(QStringLiteral("HWID"), QByteArray::fromHex("3412")); // 4660
    table.insert(QStringLiteral("RUID"), QByteArray::fromHex("2a000000")); // 42
    table.insert(QStringLiteral("IRTY"), QByteArray::fromHex("02"));
    for (int i = 1; i <= 4; ++i)
        table.insert(QStringLiteral("IJS%1").arg(i), QByteArray(1, char(0x10 + i)));
    for (int i = 1; i <= 8; ++i)
        table.insert(QStringLiteral("IEF%1").arg(i), QByteArray(1, char(0x20 + i)));
    table.insert(QStringLiteral("IENC"), QByteArray::fromHex("31"));
    return table;
}

void McuConfigurationService::started()
{
    clock.restart();
}

QStringList McuConfigurationService::requestNames() const
{
    QStringList names;
    for (const Request& request : received)
        names << request.name;
    return names;
}

quint8 McuConfigurationService::requestKey(const QString& name)
{
    // A longer name is cut to four bytes on the wire, but the map keeps the full name, so
    // keyAnswered reports what the caller passed.
    const quint8 packet = send(name.toLatin1().left(NameBytes), McuMessage::ServiceAck);
    keyRequests.insert(packet, name);
    return packet;
}

void McuConfigurationService::receive(const McuMessage& message)
{
    if (message.messageClass == McuMessage::Ack) {
        // take() also removes the entry, so a second acknowledgement of the same packet is
        // recorded with an empty name.
        const QString name = keyRequests.take(message.packetNumber);
        keyAnswersReceived.append({ name, message.payload });
        emit keyAnswered(name, message.payload);
        return;
    }
    if (message.messageClass != McuMessage::ServiceAck)
        return;

    Request request;
    request.timeMs = clock.elapsed();
    request.name = QString::fromLatin1(message.payload);
    // Decided before the counter drops: with toIgnore at 1 this request is logged as unanswered,
    // and the next one finds 0.
    request.answered = toIgnore == 0;
    received.append(request);
    emit requestReceived(request.name);
    if (toIgnore > 0) {
        --toIgnore;
        return;
    }
    // Looked up after the signal but before the delay: a directly connected slot can still change
    // this answer, a later setAnswer() cannot.
    const QByteArray value = answers.value(request.name, NoValue);
    if (answerDelayMs > 0)
        QTimer::singleShot(answerDelayMs, this, [this, message, value] { answer(message, value); });
    else
        answer(message, value);
}
