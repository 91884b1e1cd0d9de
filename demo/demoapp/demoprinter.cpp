#include "demoprinter.h"

#include "orvanelink.h"
#include "systemeventservice.h"
#include "tag.h"
#include "tagdatabase.h"

#include <QMetaEnum>
#include <QTextStream>
#include <QTimer>

namespace {
const QString StateTagName = QStringLiteral("systemEventServiceState");
const QStringList AddressTagNames { QStringLiteral("eth0ip"), QStringLiteral("wlan0ip"),
                                    QStringLiteral("g_link_cable") };
const QStringList DeviceTagNames { QStringLiteral("bat_cap"), QStringLiteral("touch_mode"),
                                   QStringLiteral("g_link_rssi") };
// The G-link's state and a few of the base unit's periodic data and status.
const QStringList BaseUnitTagNames { QStringLiteral("g_link_status"),
                                     QStringLiteral("tagDataValid"), QStringLiteral("boom_angle"),
                                     QStringLiteral("load_weight"), QStringLiteral("bu_identity") };

QString stateName(int state)
{
    const char* key = QMetaEnum::fromType<SystemEventService::States>().valueToKey(state);
    return key ? QString::fromLatin1(key) : QStringLiteral("state %1").arg(state);
}

QString stateHint(int state)
{
    switch (state) {
    case SystemEventService::NO_RI_Link:
        return QStringLiteral(" - sending RESET every 100 ms until the microcontroller answers");
    case SystemEventService::WAITING:
        return QStringLiteral(" - the microcontroller answered RESET; selecting the system");
    case SystemEventService::SELECTED:
        return QStringLiteral(" - the system is selected");
    default:
        return QString();
    }
}

QString severityName(quint8 severity)
{
    const char* key
        = QMetaEnum::fromType<OrvaneLinkDefines::NotificationSeverity>().valueToKey(severity);
    return key ? QString::fromLatin1(key) : QString::number(severity);
}

// Whether a value is still what a tag holds before anything wrote it.
bool isNeutral(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.type() == QVariant::ByteArray || value.type() == QVariant::String)
        return value.toString().isEmpty() && value.toByteArray().isEmpty();
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    return isNumber && number == 0.0;
}

QString valueText(const QVariant& value)
{
    if (value.type() == QVariant::ByteArray)
        return QString::fromLatin1(value.toByteArray().toHex(' '));
    return value.toString();
}
} // namespace

DemoPrinter::DemoPrinter(OrvaneLink* link, QTextStream* out, QObject* parent)
    : QObject(parent)
    , link(link)
    , out(out)
    , summaryTimer(new QTimer(this))
{
    TagDatabase* tags = link->getTags();
    watch(StateTagName, &DemoPrinter::onState);
    for (const QString& name : AddressTagNames + DeviceTagNames + BaseUnitTagNames)
        watch(name, &DemoPrinter::onValue);
    for (int i = 0; i < tags->size(); ++i) {
        Tag* tag = tags->at(i);
        if (tag->getHostLink() == Tag::RICT) {
            watch(tag->getTag(), &DemoPrinter::onConfiguration);
            // The service thread may have read it before this printer came up.
            if (!isNeutral(tag->getValue()))
                onConfiguration(tag);
        } else if (tag->getHostLink() == Tag::RIIT || tag->getHostLink() == Tag::RIOT)
            connect(tag, &Tag::valueUpdated, this, [this, tag] {
                QStringList& changed
                    = tag->getHostLink() == Tag::RIIT ? changedInputs : changedOutputs;
                if (!changed.contains(tag->getTag()))
                    changed.append(tag->getTag());
            });
    }

    connect(link, &OrvaneLink::newNotification, this,
            [this](QString message, NOTIFICATION_ID_T id, int reference, quint8 severity) {
                onNotification(QStringLiteral("notification"), message, id, reference, severity);
            });
    connect(link, &OrvaneLink::newPopupNotification, this,
            [this](QString message, NOTIFICATION_ID_T id, int reference, quint8 severity) {
                onNotification(QStringLiteral("popup notification"), message, id, reference,
                               severity);
            });
    connect(link, &OrvaneLink::removePopupNotification, this, [this](int reference) {
        print(QStringLiteral("notification #%1 withdrawn by the microcontroller").arg(reference));
    });

    connect(summaryTimer, &QTimer::timeout, this, &DemoPrinter::printSummary);
    summaryTimer->start(SummaryIntervalMs);

    onState(tags->get(StateTagName));
}

void DemoPrinter::watch(const QString& tagName, void (DemoPrinter::*handler)(Tag*))
{
    Tag* tag = link->getTags()->get(tagName);
    if (!tag)
        return;
    // Tags are written from several threads; the context object queues the
    // call into this one.
    connect(tag, &Tag::valueUpdated, this, [this, tag, handler] { (this->*handler)(tag); });
}

void DemoPrinter::print(const QString& line)
{
    *out << "demoapp: " << line << '\n';
    out->flush();
}

void DemoPrinter::onState(Tag* tag)
{
    const int state = tag->getValue().toInt();
    print(QStringLiteral("state %1%2").arg(stateName(state), stateHint(state)));
}

void DemoPrinter::onConfiguration(Tag* tag)
{
    print(QStringLiteral("configuration parameter %1 = %2")
              .arg(tag->getTag(), valueText(tag->getValue())));
}

void DemoPrinter::onValue(Tag* tag)
{
    print(QStringLiteral("%1 = %2").arg(tag->getTag(), valueText(tag->getValue())));
}

void DemoPrinter::printSummary()
{
    TagDatabase* tags = link->getTags();
    const auto line = [tags](const QStringList& names) {
        QStringList items;
        for (const QString& name : names)
            if (Tag* tag = tags->get(name))
                items.append(name + QLatin1Char('=') + valueText(tag->getValue()));
        return items.join(QLatin1Char(' '));
    };
    if (!changedInputs.isEmpty())
        print(QStringLiteral("process data in: %1").arg(line(changedInputs)));
    if (!changedOutputs.isEmpty())
        print(QStringLiteral("process data out: %1").arg(line(changedOutputs)));
    changedInputs.clear();
    changedOutputs.clear();
}

void DemoPrinter::onNotification(const QString& kind, const QString& message, NOTIFICATION_ID_T id,
                                 int reference, quint8 severity)
{
    print(QStringLiteral("%1 #%2 [%3] kind %4: \"%5\"")
              .arg(kind)
              .arg(reference)
              .arg(severityName(severity))
              .arg(int(id))
              .arg(message));
}

void DemoPrinter::acknowledge(int reference)
{
    if (reference < 0)
        return;
    print(QStringLiteral("operator acknowledges notification #%1").arg(reference));
    link->ackNotificationSlot(reference);
}
