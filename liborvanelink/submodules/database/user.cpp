/*
 * Keeps an operator's applications and passwords as two parallel lists: the password at position i
 * belongs to the application at position i. Questions about an application first find its position
 * by pointer through indexOf and then read the password there. The lookups do not check the
 * password list's length, so applications must be added through appendApplication, which grows
 * both lists together.
 */
#include "user.h"

#include "app.h"
#include "appdatabase.h"

#include <QDebug>

User::User(QString tag, QString firstName, QString lastName, QString color, QObject* parent)
    : Data(std::move(tag), parent)
    , firstName(std::move(firstName))
    , lastName(std::move(lastName))
    , color(std::move(color))
    , applications(new AppDatabase(this))
{
}

QString User::getFirstName() const
{
    return firstName;
}
QString User::getLastName() const
{
    return lastName;
}
QString User::getColor() const
{
    return color;
}
void User::setColor(QString value)
{
    color = std::move(value);
}
AppDatabase* User::getApps() const
{
    return applications;
}
QVector<QString> User::getPasswords() const
{
    return passwords;
}

// Gives -1 for null as well as for an application not in the list, so callers need one test, index
// >= 0.
int User::indexOf(const App* application) const
{
    if (!application)
        return -1;
    const QVector<Data*> apps = applications->getAll();
    for (int i = 0; i < apps.size(); ++i) {
        if (apps.at(i) == application)
            return i;
    }
    return -1;
}

bool User::hasAccessToApplication(App* application) const
{
    return indexOf(application) >= 0;
}

bool User::hasPassword(App* application) const
{
    const int index = indexOf(application);
    // The index test must come first: passwords.at(-1) would be out of range.
    return index >= 0 && !passwords.at(index).isEmpty();
}

bool User::hasAnyPassword() const
{
    for (const QString& password : passwords) {
        if (!password.isEmpty())
            return true;
    }
    return false;
}

bool User::isPasswordCorrect(App* application, QString password) const
{
    const int index = indexOf(application);
    // Where no password is set, only an empty text matches; for an application the user does not
    // have, the answer is false even then.
    return index >= 0 && passwords.at(index) == password;
}

void User::appendApplication(App* application, QString password)
{
    if (!application)
        return;
    if (indexOf(application) >= 0) {
        qWarning() << "User already has access to this application.";
        return;
    }
    const int before = applications->size();
    applications->append(application);
    // The store refuses a record with an empty key; the two lists stay equal.
    if (applications->size() > before)
        passwords.append(password);
}

void User::setPasswords(const QVector<QString>& newPasswords)
{
    // With two applications, a list of three passwords is refused and the old list stays whole.
    if (newPasswords.size() != applications->size()) {
        qWarning() << "User::setPasswords: one password per application is needed, got"
                   << newPasswords.size() << "for" << applications->size() << "applications";
        return;
    }
    passwords = newPasswords;
}
