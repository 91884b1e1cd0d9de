#pragma once

#include <QJsonObject>

class NotificationStorageElement;

// One entry of the notification history as the REST API lists it: "id",
// "when" (UTC, "yyyy-MM-dd HH:mm:ss"), "severity", "reference", "msg",
// "acked" and "popup". Any thread: the entry guards its own fields.
QJsonObject JsonAlarm(const NotificationStorageElement* entry);
