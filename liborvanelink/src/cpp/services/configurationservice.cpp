#include "configurationservice.h"

#include "app.h"
#include "bytehelpers.h"
#include "configfile.h"
#include "systemeventservice.h"
#include "tagdatabase.h"
#include "transportlayer.h"

#include <QDebug>
#include <QTimer>

namespace {
constexpr quint8 RequestClass = MSG_CLASS_SERVICE_ACK;
constexpr quint8 AnswerClass = MSG_CLASS_ACK;
const QString ValueColumn = QStringLiteral("value");
// Payload bytes that make up the version texts.
constexpr int VersionMajorByte = 3;
constexpr int VersionMinorByte = 2;
constexpr int VersionPatchByte = 0;

quint8 byteAt(const QByteArray& data, int index)
{
    return index < data.size() ? quint8(data.at(index)) : 0;
}

// 1 to 4 bytes, least significant first; missing bytes count as 0.
quint32 answerValue(const QByteArray& data)
{
    quint32 value = 0;
    for (int i = 0; i < ConfigurationService::ValueBytes; ++i)
        value |= quint32(byteAt(data, i)) << (8 * i);
    return value;
}
} // namespace

QVector<ConfigurationService::RCConfig> ConfigurationService::parameterTable()
{
    return {
        { QStringLiteral("RCSR"), QStringLiteral("rc_sw_rev") },
        { QStringLiteral("ECSR"), QStringLiteral("ec_sw_rev") },
        { QStringLiteral("HWRV"), QStringLiteral("hw_rev") },
        { QStringLiteral("HWID"), QStringLiteral("hw_id") },
        { QStringLiteral("RUID"), QStringLiteral("ru_id") },
        { QStringLiteral("IRTY"), QStringLiteral("clink_radio_type") },
        { QStringLiteral("IJS1"), QStringLiteral("joystick_01_id") },
        { QStringLiteral("IJS2"), QStringLiteral("joystick_02_id") },
        { QStringLiteral("IJS3"), QStringLiteral("joystick_03_id") },
        { QStringLiteral("IJS4"), QStringLiteral("joystick_04_id") },
        { QStringLiteral("IEF1"), QStringLiteral("switch_01_id") },
        { QStringLiteral("IEF2"), QStringLiteral("switch_02_id") },
        { QStringLiteral("IEF3"), QStringLiteral("switch_03_id") },
        { QStringLiteral("IEF4"), QStringLiteral("switch_04_id") },
        { QStringLiteral("IEF5"), QStringLiteral("switch_05_id") },
        { QStringLiteral("IEF6"), QStringLiteral("switch_06_id") },
        { QStringLiteral("IEF7"), QStringLiteral("switch_07_id") },
        { QStringLiteral("IEF8"), QStringLiteral("switch_08_id") },
        { QStringLiteral("IENC"), QStringLiteral("encoder_id") },
    };
}

ConfigurationService::ConfigurationService(QObject* parent, TagDatabase* tagDatabase,
                                           qint8 serviceId)
    : ServiceBase(parent, serviceId)
    , m_configParams(parameterTable())
    , m_tagDatabase(tagDatabase)
{
    m_configParamsIterator = m_configParams.constEnd();
    for (const RCConfig& row : m_configParams)
        configurationParameters.insert(row.tagName, 0);
    retryTimer = new QTimer(this);
    retryTimer->setSingleShot(true);
    retryTimer->setInterval(RequestRetryDelayMs);
    retryTimer->setTimerType(Qt::PreciseTimer); // never before the firmware's time is up
    connect(retryTimer, SIGNAL(timeout()), this, SLOT(retryPendingRequest()));
}

void ConfigurationService::readData(QByteArray data, Link fromLink, quint8 messageClass)
{
    Q_UNUSED(fromLink)
    if (messageClass == MSG_CLASS_SERVICE_ACK)
        answerRequest(data);
    else if (messageClass == MSG_CLASS_ACK)
        takeAnswer(data);
}

void ConfigurationService::setConfigurationParameters(App* app)
{
    calls.run([this, app] {
        if (!app) {
            qWarning() << "void ConfigurationService::setConfigurationParameters(App*)"
                       << "No valid app passed to function.";
            return;
        }
        configFile = app->getConfigFile();
        if (!loadConfigFromFile(configFile))
            qWarning() << "void ConfigurationService::setConfigurationParameters(App*)"
                       << "App exists, but has no valid config file.";
        keyFile = app->getKeyFile();
        if (!loadConfigFromFile(keyFile))
            qWarning() << "void ConfigurationService::setConfigurationParameters(App*)"
                       << "App exists, but has no valid key file.";
    });
}

void ConfigurationService::requestConfigurationParameters()
{
    calls.run([this] {
        retryTimer->stop();
        m_configParamsIterator = m_configParams.constBegin();
        qDebug() << "Requesting first parameter" << m_configParamsIterator->configName
                 << m_configParamsIterator->tagName;
        sendRequest(*m_configParamsIterator);
    });
}

bool ConfigurationService::hasValidConfigurationParameters()
{
    return false;
}

void ConfigurationService::pendingRequestLost()
{
    // Link failures repeat every few hundred ms while the microcontroller is
    // away: a running retry wait is not pushed back by them.
    if (m_configParamsIterator != m_configParams.constEnd() && !retryTimer->isActive())
        retryTimer->start();
}

void ConfigurationService::sendBufferCleared(quint8 state)
{
    if (state == SystemEventService::SELECTED)
        pendingRequestLost();
}

void ConfigurationService::retryPendingRequest()
{
    if (m_configParamsIterator == m_configParams.constEnd())
        return;
    qDebug() << "ConfigurationService: request dropped by the link, asking again"
             << m_configParamsIterator->configName << m_configParamsIterator->tagName;
    sendRequest(*m_configParamsIterator);
}

bool ConfigurationService::loadConfigFromFile(ConfigFile* file)
{
    if (!file) {
        qWarning() << "bool ConfigurationService::loadConfigFromFile(ConfigFile*)"
                   << "File does not exist.";
        return false;
    }
    for (const QString& key : file->getAllTags())
        configurationParameters.insert(key, file->getValue(key, ValueColumn).toUInt());
    return true;
}

// A request from the microcontroller: four Latin-1 characters naming a key.
void ConfigurationService::answerRequest(const QByteArray& data)
{
    quint32 value = NoValue;
    if (data.size() >= ConfigNameBytes) {
        const QString name = QString::fromLatin1(data.left(ConfigNameBytes));
        if ((configFile && configFile->keyExists(name)) || (keyFile && keyFile->keyExists(name)))
            value = configurationParameters.value(name);
    }
    QByteArray answer;
    appendUint32(answer, value);
    emit readyReadFromService(answer, Internal, serviceId, AnswerClass);
}

// The answer to the request of the row under the iterator.
void ConfigurationService::takeAnswer(const QByteArray& data)
{
    const quint32 value = answerValue(data);
    if (m_configParamsIterator == m_configParams.constEnd()) {
        qDebug() << "At the end of tag names";
        return;
    }
    retryTimer->stop();

    const RCConfig& row = *m_configParamsIterator;
    Tag* tag = m_tagDatabase ? m_tagDatabase->get(row.tagName) : nullptr;
    if (!tag) {
        qDebug() << "Could not find tag" << row.tagName;
    } else if (value != NoValue) {
        if (row.tagName == QLatin1String("rc_sw_rev") || row.tagName == QLatin1String("hw_rev")) {
            tag->setValue(QVariant(QStringLiteral("%1.%2.%3")
                                       .arg(byteAt(data, VersionMajorByte))
                                       .arg(byteAt(data, VersionMinorByte))
                                       .arg(byteAt(data, VersionPatchByte))));
        } else if (row.tagName == QLatin1String("ec_sw_rev")) {
            tag->setValue(QVariant(QStringLiteral("%1.%2")
                                       .arg(byteAt(data, VersionMajorByte))
                                       .arg(byteAt(data, VersionMinorByte))));
        } else {
            tag->setValue(QVariant(uint(value)));
        }
    }

    ++m_configParamsIterator;
    if (m_configParamsIterator == m_configParams.constEnd())
        return;
    qDebug() << "Requesting next parameter" << m_configParamsIterator->configName
             << m_configParamsIterator->tagName;
    sendRequest(*m_configParamsIterator);
}

void ConfigurationService::sendRequest(const RCConfig& row)
{
    emit readyReadFromService(row.configName.toLatin1(), Internal, serviceId, RequestClass);
}
