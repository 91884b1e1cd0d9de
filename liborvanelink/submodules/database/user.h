#pragma once

#include "data.h"

#include <QString>
#include <QVector>

class App;
class AppDatabase;

// One operator: names, colour, the applications the operator may start and
// the password each of them asks of this operator (empty: none). Passwords
// stay in memory: they are never logged and never handed to QML, which only
// asks whether one exists and whether a text matches.
// Lives in the main thread.
class User : public Data
{
    Q_OBJECT
public:
    User(QString tag, QString firstName, QString lastName, QString color,
         QObject* parent = nullptr);

    Q_INVOKABLE QString getFirstName() const;
    Q_INVOKABLE QString getLastName() const;
    Q_INVOKABLE QString getColor() const;
    Q_INVOKABLE void setColor(QString value);
    // All by identity of the App record; texts compare exactly.
    Q_INVOKABLE bool hasPassword(App* application) const;
    Q_INVOKABLE bool isPasswordCorrect(App* application, QString password) const;
    Q_INVOKABLE bool hasAnyPassword() const;
    Q_INVOKABLE bool hasAccessToApplication(App* application) const;
    Q_INVOKABLE AppDatabase* getApps() const;

    // Adds an application with this user's password for it; an application
    // the user has already is refused with a warning.
    void appendApplication(App* application, QString password);
    QVector<QString> getPasswords() const;
    // Replaces the passwords; refused unless there is one per application.
    void setPasswords(const QVector<QString>& passwords);

private:
    int indexOf(const App* application) const;

    QString firstName;
    QString lastName;
    QString color;
    AppDatabase* applications;
    QVector<QString> passwords; // one per entry of applications, same index
};
