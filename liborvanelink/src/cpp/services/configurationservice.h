#pragma once

#include "servicebase.h"
#include "servicecallqueue.h"

#include <QMap>
#include <QString>
#include <QVector>

class App;
class ConfigFile;
class QTimer;
class TagDatabase;

// Service 2: configuration parameters both ways. Asks the microcontroller,
// one request after the other answer, for 19 parameters (versions and
// identities) and writes each answer into its tag; answers the
// microcontroller's requests for a four-character key of the running
// application's "app.csv" or "keys.csv" (keys.csv wins).
// Lives in the service thread. setConfigurationParameters and
// requestConfigurationParameters may be called from any thread: their effect
// happens in the service thread, in the order of the calls.
//
// A request that the transport layer drops (a link failure, or the send
// buffer emptied on SELECTED) is asked again after RequestRetryDelayMs,
// unless its answer arrives meanwhile, so the sequence never stalls; nothing
// extra goes on the wire while every request is answered.
class ConfigurationService : public ServiceBase
{
    Q_OBJECT
public:
    // One row of the parameter table: the name on the wire, the tag that
    // receives the answer.
    struct RCConfig
    {
        QString configName;
        QString tagName;
    };

    static constexpr int ConfigNameBytes = 4;
    static constexpr int ValueBytes = 4;
    static constexpr quint32 NoValue = 0xFFFFFFFF;
    // Long against the microcontroller's answer time (well within the
    // transport's 50 ms), so a late answer to a dropped request cannot be
    // taken for the answer to its repetition.
    static constexpr int RequestRetryDelayMs = 1000;

    ConfigurationService(QObject* parent, TagDatabase* tagDatabase, qint8 serviceId);

    // Class 2: a request from the microcontroller; class 3: the answer to
    // this service's request; other classes are ignored.
    void readData(QByteArray data, Link fromLink, quint8 messageClass) override;

    // Takes the application's "app.csv" and then "keys.csv" into the
    // parameter values; earlier values stay unless overwritten.
    Q_INVOKABLE void setConfigurationParameters(App* app);
    // Starts the request sequence at its first row (again, when running).
    Q_INVOKABLE void requestConfigurationParameters();
    // Always false.
    bool hasValidConfigurationParameters();

    // The parameter table in request order.
    static QVector<RCConfig> parameterTable();

public slots:
    // The transport layer dropped its waiting messages (link failure): a
    // request of the sequence that was among them is asked again.
    void pendingRequestLost();
    // The transport layer empties its send buffer when the state machine
    // reports SELECTED; the same as pendingRequestLost for that state.
    void sendBufferCleared(quint8 state);

private slots:
    void retryPendingRequest();

private:
    bool loadConfigFromFile(ConfigFile* file);
    void answerRequest(const QByteArray& data);
    void takeAnswer(const QByteArray& data);
    void sendRequest(const RCConfig& row);

    QMap<QString, unsigned int> configurationParameters;
    ConfigFile* configFile = nullptr;
    ConfigFile* keyFile = nullptr;
    const QVector<RCConfig> m_configParams;
    QVector<RCConfig>::const_iterator m_configParamsIterator;
    TagDatabase* m_tagDatabase = nullptr;
    QTimer* retryTimer = nullptr;
    ServiceCallQueue calls { this };
};
