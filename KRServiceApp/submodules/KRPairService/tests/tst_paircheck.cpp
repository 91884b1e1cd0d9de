// The checks made on a received application before anything on disk changes:
// its directory name, its checksum and every entry of its archive, against
// archives of the system's tar and the simulator's hostile ones.
#include "paircheck.h"
#include "pairingtarwriter.h"
#include "testenv.h"
#include "testmain.h"
#include "treesnapshot.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

using Entry = PairingTarWriter::Entry;
using Type = PairingTarWriter::Entry::Type;

namespace {

QByteArray md5Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

QByteArray written(const QVector<Entry>& extra)
{
    QVector<Entry> entries { { "App/", Type::Directory, {}, {}, 0755 },
                             { "App/config/", Type::Directory, {}, {}, 0755 },
                             { "App/config/app.csv", Type::File, "key;label;value\n", {}, 0644 } };
    return PairingTarWriter::archive(entries + extra);
}

} // namespace

class TestPairCheck : public QObject
{
    Q_OBJECT
private slots:
    void fileName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("plain") << "Crane" << true;
        QTest::newRow("with blanks and dots") << "Crane v1.2" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("two components") << "a/b" << false;
        QTest::newRow("absolute") << "/Crane" << false;
        QTest::newRow("trailing slash") << "Crane/" << false;
        QTest::newRow("launcher") << "KRLauncher" << false;
        QTest::newRow("dashboard") << "kr_dashboard_gui" << false;
        QTest::newRow("service application") << "KRServiceApp" << false;
        QTest::newRow("own directory") << "ServiceHere" << false;
        QTest::newRow("shared tables") << ".config" << false;
        QTest::newRow("hidden") << ".Crane" << false;
        QTest::newRow("nul inside") << QString::fromUtf8("Cr\0ane", 6) << false;
    }

    void fileName()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, allowed);
        QString reason;
        QCOMPARE(PairCheck::fileNameAllowed(fileName, QStringLiteral("ServiceHere"), &reason),
                 allowed);
        QCOMPARE(reason.isEmpty(), allowed);
    }

    void checksum_data()
    {
        const QByteArray archive = written({});
        const QString digest = QString::fromLatin1(md5Hex(archive));
        QTest::addColumn<QString>("checksum");
        QTest::addColumn<bool>("matches");
        QTest::newRow("digest alone") << digest << true;
        QTest::newRow("upper case") << digest.toUpper() << true;
        QTest::newRow("as md5sum prints a file")
            << digest + "  /home/root/Applications/App.tar" << true;
        QTest::newRow("as md5sum prints stdin") << digest + "  -" << true;
        QTest::newRow("tab and name") << digest + "\tApp.tar" << true;
        QTest::newRow("another digest") << QString::fromLatin1(md5Hex(archive + "x")) << false;
        QTest::newRow("31 digits") << digest.left(31) << false;
        QTest::newRow("33 digits") << digest + "0" << false;
        QTest::newRow("no blank before the name") << digest + "x" << false;
        QTest::newRow("leading blank") << " " + digest << false;
        QTest::newRow("empty") << "" << false;
    }

    void checksum()
    {
        QFETCH(QString, checksum);
        QFETCH(bool, matches);
        QCOMPARE(PairCheck::checksumMatches(checksum, written({})), matches);
    }

    void systemTarArchivesPass_data()
    {
        QTest::addColumn<QStringList>("tarOptions");
        QTest::newRow("gnu") << QStringList { "--format=gnu" };
        QTest::newRow("ustar") << QStringList { "--format=ustar" };
        QTest::newRow("pax") << QStringList { "--format=pax" };
    }

    void systemTarArchivesPass()
    {
        QFETCH(QStringList, tarOptions);
        QTemporaryDir dir;
        const QString app = dir.filePath("App");
        QVERIFY(TestEnv::writeFile(app + "/config/app.csv", "key;label;value\n"));
        QVERIFY(TestEnv::writeFile(app + "/bin/program", "#!/bin/sh\n"));
        // 150 characters: beyond ustar's 100-byte name field, within its prefix.
        const QString longDir = QString(60, 'd') + "/" + QString(60, 'e');
        QVERIFY(TestEnv::writeFile(app + "/" + longDir + "/file", "x"));
        QVERIFY(QFile::link("../config/app.csv", app + "/bin/table"));
        QVERIFY(QFile::link("config", app + "/settings"));
        QVERIFY(QFile::link("../bin/program", app + "/config/alias"));
        QVERIFY(TreeSnapshot::run("ln", { app + "/bin/program", app + "/bin/second" }));
        QVERIFY(TreeSnapshot::run("tar", tarOptions + QStringList { "-cf", "App.tar", "App" },
                                  dir.path()));
        const QByteArray archive = TestEnv::readFile(dir.filePath("App.tar"));
        QString reason;
        QVERIFY2(PairCheck::archiveEntriesAllowed(archive, "App", &reason), qPrintable(reason));
        QVERIFY2(PairCheck::archiveFileEntriesAllowed(dir.filePath("App.tar"), "App", &reason),
                 qPrintable(reason));
        QVERIFY(!PairCheck::archiveEntriesAllowed(archive, "Other", &reason));
    }

    void hostileArchivesRefused_data()
    {
        QTest::addColumn<QByteArray>("archive");
        for (const QByteArray& kind : PairingTarWriter::hostileKinds())
            QTest::newRow(kind.constData()) << PairingTarWriter::hostile(kind, "App");
        QTest::newRow("another top directory") << PairingTarWriter::hostile("dotdot", "Other");
        QTest::newRow("top is a file")
            << PairingTarWriter::archive({ { "App", Type::File, "x", {}, 0644 } });
        QTest::newRow("top is a link")
            << PairingTarWriter::archive({ { "App", Type::SymLink, {}, "/etc", 0777 } });
        QTest::newRow("dot dot inside")
            << written({ { "App/a/../../x", Type::File, "x", {}, 0644 } });
        QTest::newRow("dot slash dot dot") << written({ { "./../x", Type::File, "x", {}, 0644 } });
        QTest::newRow("absolute link")
            << written({ { "App/l", Type::SymLink, {}, "/etc/passwd", 0777 } });
        QTest::newRow("empty link") << written({ { "App/l", Type::SymLink, {}, {}, 0777 } });
        QTest::newRow("link to the parent")
            << written({ { "App/l", Type::SymLink, {}, "..", 0777 } });
        QTest::newRow("link up from a subdirectory")
            << written({ { "App/config/l", Type::SymLink, {}, "../../x", 0777 } });
        QTest::newRow("link through a link")
            << written({ { "App/here", Type::SymLink, {}, ".", 0777 },
                         { "App/up", Type::SymLink, {}, "here/..", 0777 } });
        QTest::newRow("directory under a link")
            << written({ { "App/l", Type::SymLink, {}, "config", 0777 },
                         { "App/l/sub/", Type::Directory, {}, {}, 0755 } });
        QTest::newRow("hard link through a link")
            << written({ { "App/l", Type::SymLink, {}, "config", 0777 },
                         { "App/h", Type::HardLink, {}, "App/l/app.csv", 0644 } });
        QTest::newRow("hard link outside the top")
            << written({ { "App/h", Type::HardLink, {}, "Other/app.csv", 0644 } });
        QTest::newRow("block device")
            << written({ { "App/sda", Type::BlockDevice, {}, {}, 0644 } });
        QTest::newRow("empty archive") << PairingTarWriter::archive({});
        QTest::newRow("no archive") << QByteArray();
        QTest::newRow("garbage") << QByteArray(1024, 'g');
        QByteArray cut = written({ { "App/big", Type::File, QByteArray(4000, 'b'), {}, 0644 } });
        cut.chop(3000);
        QTest::newRow("cut short") << cut;
    }

    void hostileArchivesRefused()
    {
        QFETCH(QByteArray, archive);
        QString reason;
        QVERIFY(!PairCheck::archiveEntriesAllowed(archive, "App", &reason));
        QVERIFY(!reason.isEmpty());
        qInfo().noquote() << reason;
    }

    void writtenArchivesPass_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::newRow("plain") << written({});
        QTest::newRow("link inside")
            << written({ { "App/l", Type::SymLink, {}, "config/app.csv", 0777 } });
        QTest::newRow("link to the top")
            << written({ { "App/config/top", Type::SymLink, {}, "..", 0777 } });
        QTest::newRow("hard link inside")
            << written({ { "App/h", Type::HardLink, {}, "App/config/app.csv", 0644 } });
        QTest::newRow("dot slash names") << written({ { "./App/./x", Type::File, "x", {}, 0644 } });
    }

    void writtenArchivesPass()
    {
        QFETCH(QByteArray, archive);
        QString reason;
        QVERIFY2(PairCheck::archiveEntriesAllowed(archive, "App", &reason), qPrintable(reason));
    }
};

ORVANE_TEST_MAIN(TestPairCheck)
#include "tst_paircheck.moc"
