#pragma once

#include "mcuservice.h"

#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <QVector>

// Firmware service 2: configuration parameters. Answers the library's
// requests (class 2, a four-character name) from a value table: 1 to 4
// bytes, least significant first, FF FF FF FF for a name without a value.
// Asks the library for keys of the running application and keeps the
// answers. Faults: leave the next requests unanswered, answer late.
// Lives in the simulator's thread.
class McuConfigurationService : public McuService
{
    Q_OBJECT
public:
    static constexpr int NameBytes = 4;
    static const QByteArray NoValue; // FF FF FF FF

    // One request read from the link.
    struct Request
    {
        qint64 timeMs = 0; // since the firmware started
        QString name; // the payload as Latin-1
        bool answered = false;
    };
    // The library's answer to one of the firmware's key requests.
    struct KeyAnswer
    {
        QString name;
        QByteArray value; // 4 bytes as received
    };

    explicit McuConfigurationService(McuSimulator* mcu);

    // The answers by name; the constructor fills in the 19 parameters the
    // library asks for (DefaultAnswers()).
    static QMap<QString, QByteArray> DefaultAnswers();
    void setAnswer(const QString& name, const QByteArray& bytes) { answers.insert(name, bytes); }
    void removeAnswer(const QString& name) { answers.remove(name); }
    QMap<QString, QByteArray> answerTable() const { return answers; }

    // Leaves the next n requests unanswered (as if they were lost).
    void ignoreRequests(int n) { toIgnore = n; }
    // Answers go out this long after the request (0: at once).
    void setAnswerDelayMs(int ms) { answerDelayMs = ms; }

    // Asks the library for a key (class 2); returns the packet number.
    quint8 requestKey(const QString& name);

    QVector<Request> requests() const { return received; }
    QStringList requestNames() const;
    QVector<KeyAnswer> keyAnswers() const { return keyAnswersReceived; }

    void receive(const McuMessage& message) override;
    void started() override;

signals:
    void requestReceived(const QString& name);
    void keyAnswered(const QString& name, const QByteArray& value);

private:
    QMap<QString, QByteArray> answers;
    int toIgnore = 0;
    int answerDelayMs = 0;
    QMap<quint8, QString> keyRequests; // packet number -> name asked
    QElapsedTimer clock;
    QVector<Request> received;
    QVector<KeyAnswer> keyAnswersReceived;
};
