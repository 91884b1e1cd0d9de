#pragma once

#include "database.h"

#include <QString>
#include <QVector>

class AppDatabase;
class User;

// The operators of the unit, collected from every application's
// "config/users.csv": a user listed by several applications is one user with
// one entry (and password) per application. Also knows the current user.
// Lives in the main thread.
class UserDatabase : public Database
{
    Q_OBJECT
public:
    UserDatabase(AppDatabase* apps, QObject* parent = nullptr);

    // The first user whose key equals the text exactly, or null.
    Q_INVOKABLE User* getUser(QString tag) const;
    // Every user with exactly that first and last name, in store order.
    Q_INVOKABLE QVector<User*> getUserByName(QString firstName, QString lastName) const;
    Q_INVOKABLE User* getCurrentUser() const;
    // Sets the current user, or clears it with null; nothing else.
    Q_INVOKABLE void setCurrentUser(User* value);

private:
    void initiate(AppDatabase* apps);

    User* currentUser = nullptr;
};
