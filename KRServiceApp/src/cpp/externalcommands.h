#pragma once

#include <QProcess>
#include <QString>
#include <QVariantList>

// Runs a program for the service application's QML, and removes application
// folders of the installation. The program is started with an argument list,
// never through a shell; its output, errors and end reach QML through
// QProcess's own signals. Main thread.
class ExternalCommands : public QProcess
{
    Q_OBJECT
public:
    explicit ExternalCommands(QObject* parent = nullptr);

    // Every argument is turned into its string form (1 -> "1", true -> "true").
    Q_INVOKABLE void start(QString program, QVariantList arguments);
    // What the process wrote to standard output and was not read yet.
    Q_INVOKABLE QByteArray readAll();
    // Removes the folder with all its contents when it lies inside the
    // installation's "Applications" directory; a symbolic link is removed as
    // a link, its target untouched. Reports through folderDeleteFinished.
    Q_INVOKABLE void deleteFolder(QString folderPath);

    // The "Applications" directory: the one above the program's own.
    static QString applicationsDirectory();

signals:
    void folderDeleteFinished(bool success, QString errorMsg);
};
