#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QQmlEngine;
class QQuickItem;
class TagDatabase;

// Saves what a QML test shows as PNG files under the build tree:
// "Testing/screenshots/<test>/<name>-<screen width>.png", so the runs at both
// screen widths keep their own pictures after the harness removes the test's
// temporary directory. Offered to QML as the context property `screenshots`.
class Screenshots : public QObject
{
    Q_OBJECT
public:
    explicit Screenshots(QString testName, QObject* parent = nullptr);

    // Grabs the item's window and keeps the item's part of it; returns the
    // path written (also printed), or "" with a warning.
    Q_INVOKABLE QString save(QQuickItem* item, const QString& name);
    // Where a picture of that name goes in this run.
    Q_INVOKABLE QString path(const QString& name) const;

private:
    QString testName;
};

// Adds tags that the fixture tables do not hold to the store that QML sees as
// `tags` (a gauge range of -1000 to 1000, an empty range, `tagDataValid`,
// which the facade adds itself at run time). Offered to QML as `testTags`.
class TestTags : public QObject
{
    Q_OBJECT
public:
    explicit TestTags(QObject* parent = nullptr);

    void setStore(TagDatabase* store);

    // The tag of that name, added to the store when it holds none; the
    // settings (label, unit, min, max, lowAlarm, lowWarning, highWarning,
    // highAlarm, value) are applied either way.
    Q_INVOKABLE QObject* add(const QString& name, const QVariantMap& settings = {});

private:
    TagDatabase* store = nullptr;
};

// Lets a QML test expect a message that is not a warning (a component's
// console.log line): the test function fails unless it comes. Offered to QML
// as `testLog`.
class TestLog : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void expectDebug(const QString& message);
    // The same for a component's console.error() line.
    Q_INVOKABLE void expectError(const QString& message);
    // The same for an error line matching a regular expression.
    Q_INVOKABLE void expectErrorMatching(const QString& pattern);
};

// Set-up of every Qt Quick Test program of the ZK rig (the "setup" object of
// quick_test_main_with_setup):
// - registers the ZK library's types and adds its fonts before any QML runs;
// - gives each test file's engine the context property `tags`, a tag store
//   filled from the fixture installation's tables (or, in a subclass, the real
//   facade's) and `screenshots`;
// - a QML warning, any the engine reports (TypeError, ReferenceError,
//   "Binding loop detected", "Cannot ...", "Unable to assign ..."), fails
//   the run and is named at its end. A component's own console.warn() is not
//   such a warning: tests expect those with ignoreWarning().
// Lives in the main thread.
class QmlTestSetup : public QObject
{
    Q_OBJECT
public:
    explicit QmlTestSetup(QString testName, QObject* parent = nullptr);

    // Runs the Qt Quick Test files of `sourceDir`; a QML warning turns a
    // passing run into a failing one.
    int run(int argc, char** argv, const char* sourceDir);

    // The QML warnings seen so far.
    static QStringList qmlWarnings();

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine* engine);
    void cleanupTestCase();

protected:
    // Sets the context properties of one test file's engine; the default sets
    // `tags` to a plain store filled from the fixture's tables.
    virtual bool prepareEngine(QQmlEngine* engine);

    QString testName;

private:
    TagDatabase* plainTags = nullptr;
    Screenshots* screenshots = nullptr;
    TestTags* testTags = nullptr;
    TestLog* testLog = nullptr;
};
