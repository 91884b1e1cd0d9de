// ExternalCommands: programs started with argument lists (no shell), and
// deleteFolder, which removes only folders inside the installation's
// "Applications" directory and never follows a link.
#include "externalcommands.h"
#include "logcapture.h"
#include "system/hostseam.h"
#include "testenv.h"
#include "testmain.h"

#include <QProcess>
#include <QSignalSpy>

namespace {

constexpr int WaitMs = 20000;

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(WaitMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

class TestExternalCommands : public QObject
{
    Q_OBJECT
private:
    QString applications;
    QString outside;

private slots:
    void init()
    {
        applications = TestEnv::installFixture();
        QVERIFY(!applications.isEmpty());
        QVERIFY(QDir().mkpath(applications + "/KRServiceApp"));
        HostSeam::setProgramDirectory(applications + "/KRServiceApp");
        outside = TestEnv::deviceRoot() + "/outside";
        QVERIFY(TestEnv::writeFile(outside + "/keep", "keep"));
        QVERIFY(TestEnv::writeFile(applications + "/Crane/config/app.csv", "x"));
        QVERIFY(TestEnv::writeFile(applications + "/Crane/deep/er/file", "x"));
    }

    void cleanup()
    {
        HostSeam::setProgramDirectory(QString());
        QDir(TestEnv::deviceRoot() + "/home").removeRecursively();
        QDir(outside).removeRecursively();
    }

    void argumentsReachTheChildAsStrings()
    {
        LogCapture log;
        ExternalCommands commands;
        QSignalSpy finished(&commands,
                            QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        commands.start("printf", { "%s\\n", 1, true, 2.5, "two words", "$HOME;`id`" });
        QVERIFY(finished.wait(WaitMs));
        QCOMPARE(commands.readAll(), QByteArray("1\ntrue\n2.5\ntwo words\n$HOME;`id`\n"));
        QVERIFY(
            log.contains("STARTING PROGRAM:  \"printf\" , args:  (\"%s\\\\n\", \"1\", \"true\""));
    }

    void missingProgramReportsAnError()
    {
        ExternalCommands commands;
        QSignalSpy failed(&commands, &QProcess::errorOccurred);
        commands.start(TestEnv::deviceRoot() + "/no-such-program", {});
        QVERIFY(failed.count() == 1 || failed.wait(WaitMs));
        QCOMPARE(failed.first().first().value<QProcess::ProcessError>(), QProcess::FailedToStart);
    }

    void deleteFolder_data()
    {
        QTest::addColumn<QString>(
            "path"); // "@" stands for the Applications directory, "~" for the device root
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message"); // "%1" is the path
        QTest::addColumn<QString>("gone"); // a path that must be gone afterwards
        QTest::newRow("deleted") << "@/Crane" << true << "Succesfully deleted %1"
                                 << "@/Crane";
        QTest::newRow("deleted, trailing slash") << "@/Crane/" << true << "Succesfully deleted %1"
                                                 << "@/Crane";
        QTest::newRow("subfolder") << "@/Crane/deep" << true << "Succesfully deleted %1"
                                   << "@/Crane/deep";
        QTest::newRow("missing") << "@/Nothing" << false << "Folder does not exist."
                                 << "";
        QTest::newRow("a file") << "@/Crane/config/app.csv" << false << "Folder does not exist."
                                << "";
        QTest::newRow("empty") << "" << false << "Refused to delete %1"
                               << "";
        QTest::newRow("relative") << "Crane" << false << "Refused to delete %1"
                                  << "";
        QTest::newRow("relative with dots")
            << "../Applications/Crane" << false << "Refused to delete %1"
            << "";
        QTest::newRow("root") << "/" << false << "Refused to delete %1"
                              << "";
        QTest::newRow("root's parent") << "/.." << false << "Refused to delete %1"
                                       << "";
        QTest::newRow("Applications itself") << "@" << false << "Refused to delete %1"
                                             << "";
        QTest::newRow("Applications with a dot") << "@/." << false << "Refused to delete %1"
                                                 << "";
        QTest::newRow("out by dot dot")
            << "@/Crane/../../../../outside" << false << "Refused to delete %1"
            << "";
        QTest::newRow("outside") << "~/outside" << false << "Refused to delete %1"
                                 << "";
        QTest::newRow("link inside, target outside")
            << "@/LinkOut" << true << "Succesfully deleted %1"
            << "@/LinkOut";
        QTest::newRow("through a link") << "@/LinkOut/sub" << false << "Refused to delete %1"
                                        << "";
        QTest::newRow("link outside, target inside")
            << "~/linkIn" << false << "Refused to delete %1"
            << "";
    }

    void deleteFolder()
    {
        QFETCH(QString, path);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QString, gone);
        QVERIFY(TestEnv::writeFile(outside + "/sub/keep", "keep"));
        QVERIFY(QFile::link(outside, applications + "/LinkOut"));
        QVERIFY(QFile::link(applications + "/Crane", TestEnv::deviceRoot() + "/linkIn"));
        auto expand = [&](QString text) {
            if (text.startsWith('@'))
                text = applications + text.mid(1);
            else if (text.startsWith('~'))
                text = TestEnv::deviceRoot() + text.mid(1);
            return text;
        };
        path = expand(path);
        const QString home = TestEnv::deviceRoot() + "/home";
        const int entriesBefore
            = QDir(applications)
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                  .size();

        ExternalCommands commands;
        QSignalSpy done(&commands, &ExternalCommands::folderDeleteFinished);
        commands.deleteFolder(path);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(0).toBool(), success);
        QCOMPARE(done.first().at(1).toString(),
                 message.contains("%1") ? message.arg(path) : message);
        if (!gone.isEmpty())
            QVERIFY(!QFileInfo::exists(expand(gone)) && !QFileInfo(expand(gone)).isSymLink());
        else
            QCOMPARE(QDir(applications)
                         .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                         .size(),
                     entriesBefore);
        // Whatever happened, nothing outside went, nor the Applications tree.
        QCOMPARE(TestEnv::readFile(outside + "/keep"), QByteArray("keep"));
        QCOMPARE(TestEnv::readFile(outside + "/sub/keep"), QByteArray("keep"));
        QVERIFY(QFileInfo(applications + "/KRServiceApp").isDir());
        QVERIFY(QFileInfo(home).isDir());
        QFile::remove(TestEnv::deviceRoot() + "/linkIn");
    }

    void deleteFolderThatCannotAllGo()
    {
        // As root nothing is refused by permission; a mount point inside is.
        const QString mountPoint = applications + "/Crane/mnt";
        QVERIFY(QDir().mkpath(mountPoint));
        if (!run("mount", { "-t", "tmpfs", "-o", "size=64k", "orvane-test-busy", mountPoint }))
            QSKIP("cannot mount a tmpfs here (needs the isolated test harness as root)");
        ExternalCommands commands;
        QSignalSpy done(&commands, &ExternalCommands::folderDeleteFinished);
        commands.deleteFolder(applications + "/Crane");
        run("umount", { mountPoint });
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(0).toBool(), false);
        QCOMPARE(done.first().at(1).toString(),
                 "Failed to delete all of " + applications + "/Crane");
    }
};

ORVANE_TEST_MAIN(TestExternalCommands)
#include "tst_externalcommands.moc"
