// PairArchive: unpacking archives of the system's tar exactly (modes, links,
// long names), packing what tar lists back, one job at a time, and failures
// that leave the previous directory as it was.
#include "logcapture.h"
#include "pairarchive.h"
#include "pairfailure.h"
#include "pairingtarwriter.h"
#include "testenv.h"
#include "testmain.h"
#include "treesnapshot.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// A directory with what an application holds: modes, links, long names.
void makeApplication(const QString& app, const QByteArray& marker)
{
    QVERIFY(TestEnv::writeFile(app + "/config/app.csv",
                               "key;label;value\nKey;Label;Value\nBUID;id;7\n"));
    QVERIFY(TestEnv::writeFile(app + "/App", "#!/bin/sh\necho " + marker + "\n"));
    QVERIFY(QFile::setPermissions(app + "/App",
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ExeGroup));
    const QString deep
        = app + "/" + QString(90, 'a') + "/" + QString(90, 'b') + "/" + QString(40, 'c');
    QVERIFY(TestEnv::writeFile(deep + "/" + QString(120, 'n') + ".qml", marker));
    QVERIFY(TestEnv::writeFile(app + "/private/secret", marker));
    QVERIFY(QFile::setPermissions(app + "/private/secret", QFileDevice::ReadOwner));
    QVERIFY(::chmod(QFile::encodeName(app + "/private").constData(), 0700) == 0);
    QVERIFY(QFile::link("config/app.csv", app + "/table"));
    QVERIFY(TestEnv::writeFile(app + "/empty", QByteArray()));
    QVERIFY(TreeSnapshot::run("ln", { app + "/App", app + "/AppHardLink" }));
}

} // namespace

class TestPairArchive : public QObject
{
    Q_OBJECT
private slots:
    void unpacksTarArchivesExactly_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("gnu") << "--format=gnu";
        QTest::newRow("pax") << "--format=pax";
    }

    void unpacksTarArchivesExactly()
    {
        QFETCH(QString, format);
        QTemporaryDir source;
        QTemporaryDir target;
        makeApplication(source.filePath("App"), "new");
        QVERIFY(TreeSnapshot::run("tar", { format, "-cf", target.filePath("App.tar"), "App" },
                                  source.path()));
        // The previous installation, a directory with other contents.
        makeApplication(target.filePath("App"), "old");
        QVERIFY(TestEnv::writeFile(target.filePath("App/only-old"), "old"));

        PairArchive archive;
        bool tarGoneAtSignal = false;
        bool inMainThread = false;
        connect(&archive, &PairArchive::extractedTarReady, this, [&] {
            tarGoneAtSignal = !QFile::exists(target.filePath("App.tar"));
            inMainThread = QThread::currentThread() == qApp->thread();
        });
        QSignalSpy done(&archive, &PairArchive::extractedTarReady);
        QSignalSpy failed(&archive, &PairArchive::jobFailed);
        QVERIFY(archive.extractTar(target.filePath("App.tar")));
        QVERIFY(done.wait(30000));
        QCOMPARE(failed.count(), 0);
        QVERIFY(tarGoneAtSignal);
        QVERIFY(inMainThread);
        QCOMPARE(TreeSnapshot::of(target.filePath("App")),
                 TreeSnapshot::of(source.filePath("App")));
        QCOMPARE(
            QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { "App" });
        QCOMPARE(archive.job(), PairArchive::NONE);
    }

    void packsWhatTarLists()
    {
        QTemporaryDir dir;
        makeApplication(dir.filePath("App"), "packed");
        LogCapture log;
        PairArchive archive;
        QSignalSpy done(&archive, &PairArchive::createdTarReady);
        QVERIFY(archive.createTar(dir.filePath("App")));
        QVERIFY(done.wait(30000));
        const QString tarPath = dir.filePath("App.tar");
        const QStringList lines = log.messages();
        const QStringList milestones {
            "pairarchive: Start creating tar", "pairarchive: path: \"" + dir.filePath("App") + "\"",
            "pairarchive: tarStarted()",       "pairarchive: tarFinished(int)",
            "pairarchive: create Md5",         "pairarchive: md5Finished(int)"
        };
        int at = 0;
        for (const QString& line : lines) {
            if (at < milestones.size() && line == milestones.at(at))
                ++at;
        }
        QCOMPARE(at, milestones.size());
        const QByteArray bytes = TestEnv::readFile(tarPath);
        const QString digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
        QCOMPARE(done.at(0).at(0).toString(), digest + "  " + tarPath);
        QVERIFY(
            QRegularExpression("^[0-9a-f]{32}  ").match(done.at(0).at(0).toString()).hasMatch());
        QCOMPARE(done.at(0).at(1).toString(), QStringLiteral("App"));
        QCOMPARE(done.at(0).at(2).toString(), tarPath);

        QByteArray listing;
        QVERIFY(TreeSnapshot::run("tar", { "-tf", tarPath }, QString(), &listing));
        QStringList names = QString::fromUtf8(listing).split('\n', Qt::SkipEmptyParts);
        QVERIFY(names.contains("App/"));
        QVERIFY(names.contains("App/config/app.csv"));
        QVERIFY(names.contains("App/table"));
        QVERIFY(names.contains("App/" + QString(90, 'a') + "/" + QString(90, 'b') + "/"
                               + QString(40, 'c') + "/" + QString(120, 'n') + ".qml"));
        // And tar unpacks it to the same tree.
        QTemporaryDir out;
        QVERIFY(TreeSnapshot::run("tar", { "-xpf", tarPath }, out.path()));
        QCOMPARE(TreeSnapshot::of(out.filePath("App")), TreeSnapshot::of(dir.filePath("App")));
    }

    void secondJobRefused()
    {
        QTemporaryDir dir;
        makeApplication(dir.filePath("App"), "x");
        QVERIFY(TreeSnapshot::run("tar", { "-cf", "App.tar", "App" }, dir.path()));
        LogCapture log;
        PairArchive archive;
        QSignalSpy extracted(&archive, &PairArchive::extractedTarReady);
        QSignalSpy created(&archive, &PairArchive::createdTarReady);
        QVERIFY(archive.extractTar(dir.filePath("App.tar")));
        QCOMPARE(archive.job(), PairArchive::EXTRACT);
        QVERIFY(!archive.createTar(dir.filePath("App")));
        QVERIFY(log.contains("pairarchive: Unable to create tar. Another process is running."));
        QVERIFY(!archive.extractTar(dir.filePath("App.tar")));
        QVERIFY(log.contains("pairarchive: Unable to extract tar. Another process is running."));
        QVERIFY(extracted.wait(30000));
        QCOMPARE(created.count(), 0);
        QVERIFY(!QFile::exists(dir.filePath("App.tar.tar")));
    }

    void failureKeepsThePreviousDirectory_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("tarName");
        QTest::addColumn<int>("failure");
        for (const QByteArray& kind : PairingTarWriter::hostileKinds())
            QTest::newRow(kind.constData()) << PairingTarWriter::hostile(kind, "App") << "App.tar"
                                            << int(PairFailure::EntryRefused);
        QTest::newRow("not a tar archive")
            << QByteArray(4096, 'z') << "App.tar" << int(PairFailure::UnpackFailed);
        QTest::newRow("cut short")
            << PairingTarWriter::archive(
                   { { "App/", PairingTarWriter::Entry::Type::Directory, {}, {}, 0755 },
                     { "App/a",
                       PairingTarWriter::Entry::Type::File,
                       QByteArray(5000, 'a'),
                       {},
                       0644 } })
                   .left(1536)
            << "App.tar" << int(PairFailure::UnpackFailed);
        QTest::newRow("no .tar name") << PairingTarWriter::hostile("dotdot", "App") << "App.zip"
                                      << int(PairFailure::UnpackFailed);
    }

    void failureKeepsThePreviousDirectory()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, tarName);
        QFETCH(int, failure);
        QTemporaryDir dir;
        makeApplication(dir.filePath("App"), "old");
        const auto before = TreeSnapshot::of(dir.path());
        QVERIFY(TestEnv::writeFile(dir.filePath(tarName), archive));

        PairArchive pairArchive;
        QSignalSpy failed(&pairArchive, &PairArchive::jobFailed);
        QSignalSpy extracted(&pairArchive, &PairArchive::extractedTarReady);
        QVERIFY(pairArchive.extractTar(dir.filePath(tarName)));
        QVERIFY(failed.count() == 1 || failed.wait(30000));
        QCOMPARE(failed.at(0).at(0).toInt(), failure);
        QCOMPARE(extracted.count(), 0);
        QCOMPARE(pairArchive.job(), PairArchive::NONE);
        // The archive is gone and nothing else changed, no staging left.
        QCOMPARE(TreeSnapshot::of(dir.path()), before);

        // Idle again: the next job runs.
        QSignalSpy created(&pairArchive, &PairArchive::createdTarReady);
        QVERIFY(pairArchive.createTar(dir.filePath("App")));
        QVERIFY(created.wait(30000));
    }

    void unpacksIntoADirectoryReachedThroughALink()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("real")));
        QVERIFY(QFile::link(dir.filePath("real"), dir.filePath("via")));
        QTemporaryDir source;
        makeApplication(source.filePath("App"), "new");
        QVERIFY(
            TreeSnapshot::run("tar", { "-cf", dir.filePath("via/App.tar"), "App" }, source.path()));
        PairArchive archive;
        QSignalSpy done(&archive, &PairArchive::extractedTarReady);
        QVERIFY(archive.extractTar(dir.filePath("via/App.tar")));
        QVERIFY(done.wait(30000));
        QCOMPARE(TreeSnapshot::of(dir.filePath("real/App")),
                 TreeSnapshot::of(source.filePath("App")));
    }

    void missingDirectoryFailsAndStaysIdle()
    {
        LogCapture log;
        PairArchive archive;
        QSignalSpy failed(&archive, &PairArchive::jobFailed);
        QSignalSpy created(&archive, &PairArchive::createdTarReady);
        QVERIFY(archive.createTar(TestEnv::deviceRoot() + "/no/such/dir/App"));
        QCOMPARE(failed.count(), 1);
        QVERIFY(log.contains("pairarchive: Could not find the directory one up from this app!"));
        QCOMPARE(archive.job(), PairArchive::NONE);
        QVERIFY(archive.extractTar(TestEnv::deviceRoot() + "/no/such/dir/App.tar"));
        QCOMPARE(failed.count(), 2);
        // Packing a directory that is not there fails in the job.
        QVERIFY(archive.createTar(TestEnv::deviceRoot() + "/App"));
        QVERIFY(failed.wait(30000));
        QCOMPARE(created.count(), 0);
        QVERIFY(!QFile::exists(TestEnv::deviceRoot() + "/App.tar"));
        QCOMPARE(archive.job(), PairArchive::NONE);
    }

    void previousLinkIsReplacedNotFollowed()
    {
        QTemporaryDir dir;
        makeApplication(dir.filePath("Elsewhere"), "kept");
        const auto elsewhere = TreeSnapshot::of(dir.filePath("Elsewhere"));
        QVERIFY(QFile::link("Elsewhere", dir.filePath("App")));
        QTemporaryDir source;
        makeApplication(source.filePath("App"), "new");
        QVERIFY(TreeSnapshot::run("tar", { "-cf", dir.filePath("App.tar"), "App" }, source.path()));
        PairArchive archive;
        QSignalSpy done(&archive, &PairArchive::extractedTarReady);
        QVERIFY(archive.extractTar(dir.filePath("App.tar")));
        QVERIFY(done.wait(30000));
        QVERIFY(!QFileInfo(dir.filePath("App")).isSymLink());
        QCOMPARE(TreeSnapshot::of(dir.filePath("App")), TreeSnapshot::of(source.filePath("App")));
        QCOMPARE(TreeSnapshot::of(dir.filePath("Elsewhere")), elsewhere);
    }

    void unpackOutOfSpaceKeepsThePreviousDirectory()
    {
        // A small file system of this test's own mount namespace.
        const QString small = TestEnv::deviceRoot() + "/small";
        QVERIFY(QDir().mkpath(small));
        if (!TreeSnapshot::run("mount",
                               { "-t", "tmpfs", "-o", "size=1m", "orvane-test-small", small }))
            QSKIP("cannot mount a tmpfs here (needs the isolated test harness as root)");
        makeApplication(small + "/App", "old");
        const auto before = TreeSnapshot::of(small);
        QTemporaryDir source;
        makeApplication(source.filePath("App"), "new");
        QByteArray big(600 * 1024, '\0');
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 131 + i / 7);
        QVERIFY(TestEnv::writeFile(source.filePath("App/big.bin"), big));
        QVERIFY(TreeSnapshot::run("tar", { "-cf", small + "/App.tar", "App" }, source.path()));

        PairArchive archive;
        QSignalSpy failed(&archive, &PairArchive::jobFailed);
        QSignalSpy done(&archive, &PairArchive::extractedTarReady);
        QVERIFY(archive.extractTar(small + "/App.tar"));
        QVERIFY(failed.wait(30000));
        QCOMPARE(failed.at(0).at(0).toInt(), int(PairFailure::NoSpace));
        QCOMPARE(done.count(), 0);
        QCOMPARE(TreeSnapshot::of(small), before);
        TreeSnapshot::run("umount", { small });
    }

    // An installed application runs as root: no file or folder keeps a mode
    // that raises privileges or lets another user change it.
    void modesAreMasked_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("directory");
        QTest::addColumn<int>("archived");
        QTest::addColumn<int>("unpacked");
        QTest::newRow("setuid program") << QByteArray("App/suid") << false << 04755 << 0755;
        QTest::newRow("setgid, group-writable program")
            << QByteArray("App/sgid") << false << 02775 << 0755;
        QTest::newRow("world-writable file") << QByteArray("App/world") << false << 0666 << 0644;
        QTest::newRow("sticky world-writable folder")
            << QByteArray("App/tmp/") << true << 01777 << 0755;
        QTest::newRow("setgid folder") << QByteArray("App/shared/") << true << 02770 << 0750;
        QTest::newRow("plain file keeps its mode")
            << QByteArray("App/plain") << false << 0640 << 0640;
    }

    void modesAreMasked()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, directory);
        QFETCH(int, archived);
        QFETCH(int, unpacked);
        using Type = PairingTarWriter::Entry::Type;
        PairingTarWriter::Entry entry { name, directory ? Type::Directory : Type::File,
                                        directory ? QByteArray() : QByteArray("#!/bin/sh\n"),
                                        QByteArray(), archived };
        const QByteArray archive
            = PairingTarWriter::archive({ { "App/", Type::Directory, {}, {}, 0777 }, entry });
        QTemporaryDir dir;
        QVERIFY(TestEnv::writeFile(dir.filePath("App.tar"), archive));
        PairArchive pairArchive;
        QSignalSpy done(&pairArchive, &PairArchive::extractedTarReady);
        QVERIFY(pairArchive.extractTar(dir.filePath("App.tar")));
        QVERIFY(done.wait(30000));
        struct stat info;
        QVERIFY(::lstat(QFile::encodeName(dir.filePath(QString::fromUtf8(name))).constData(), &info)
                == 0);
        QCOMPARE(int(info.st_mode & 07777), unpacked);
        QVERIFY(::lstat(QFile::encodeName(dir.filePath("App")).constData(), &info) == 0);
        QCOMPARE(int(info.st_mode & 07777), 0755);
    }
};

ORVANE_TEST_MAIN(TestPairArchive)
#include "tst_pairarchive.moc"
