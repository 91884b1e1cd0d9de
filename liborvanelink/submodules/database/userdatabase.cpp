/*
 * Collects operators from the users table in each application's directory and then finds them by
 * key or by name. Loading runs inside the constructor, so the application store must be filled
 * before this object is created; applications added to it later are not read.
 */
#include "userdatabase.h"

#include "app.h"
#include "appdatabase.h"
#include "configfile.h"
#include "user.h"

#include <QDebug>
#include <QFileInfo>

namespace {
const QString UsersTablePath = QStringLiteral("/config/users.csv");
} // namespace

UserDatabase::UserDatabase(AppDatabase* apps, QObject* parent)
    : Database(parent)
{
    qRegisterMetaType<QVector<User*>>("QVector<User*>");
    initiate(apps);
}

void UserDatabase::initiate(AppDatabase* apps)
{
    if (!apps)
        return;
    for (Data* record : apps->getAll()) {
        auto* app = qobject_cast<App*>(record);
        if (!app)
            continue;
        const QString path = app->getDirectory() + UsersTablePath;
        if (!QFileInfo::exists(path)) {
            qWarning() << "UserDatabase initiate: couldn't find the file" << path;
            // A missing table skips this application only; the others are still read.
            continue;
        }
        const auto* table = new ConfigFile(path, this);
        for (const QString& key : table->getAllTags()) {
            const auto cell
                = [&](const char* column) { return table->getValue(key, QLatin1String(column)); };
            // If key "7" stands in the tables of applications A and B, A's row creates the user
            // and B's row finds it and adds B. Names and colour stay those of A's row.
            User* user = getUser(key);
            if (!user) {
                user = new User(key, cell("firstName"), cell("lastName"), cell("color"), this);
                append(user);
            }
            user->appendApplication(app, cell("password"));
        }
    }
}

User* UserDatabase::getUser(QString tag) const
{
    return qobject_cast<User*>(get(tag));
}

QVector<User*> UserDatabase::getUserByName(QString firstName, QString lastName) const
{
    QVector<User*> users;
    for (Data* record : getAll()) {
        auto* user = qobject_cast<User*>(record);
        if (user && user->getFirstName() == firstName && user->getLastName() == lastName)
            users.append(user);
    }
    return users;
}

User* UserDatabase::getCurrentUser() const
{
    return currentUser;
}

void UserDatabase::setCurrentUser(User* value)
{
    // Only the pointer is kept, with no check that the user is in this store.
    currentUser = value;
}
