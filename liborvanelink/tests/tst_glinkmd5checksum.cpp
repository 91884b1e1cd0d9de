/*
 * Builds a small application tree in a temporary directory and compares the MD5 digest of it
 * before and after controlled changes. Qt Test runs init() ahead of each test function and data
 * row, so a test starts from the same three files and may alter them freely. The tests add, rename
 * or replace entries on disk and then have digest() compute the value afresh. Some compare two
 * such digests, others compare one with a hash of the expected bytes computed here.
 */
#include "md5checksum.h"
#include "testenv.h"
#include "testmain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

// The digest of an application directory that INIT carries: which entries
// count, in which order, and that nothing but regular files is read.
class TestGLinkMd5Checksum : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void digestIsTheContentsInPathOrder();
    // Qt Test runs the _data slot first and then the slot of the same name once per row, so the
    // two names have to stay paired.
    void leftOutEntriesDoNotCount_data();
    void leftOutEntriesDoNotCount();
    void anyOtherFileCounts_data();
    void anyOtherFileCounts();
    void movingContentToAnotherNameChangesTheDigest();
    void fifoAndEmptyDirectoriesAddNothing();
    void largeFileIsHashedWhole();
    void missingDirectoryGivesTheEmptyDigest();

private:
    QByteArray digest() const;
    void write(const QString& relative, const QByteArray& content) const;

    QScopedPointer<QTemporaryDir> dir;
};

void TestGLinkMd5Checksum::init()
{
    // Replacing the old QTemporaryDir deletes its tree, so nothing written by an earlier row is
    // left to count.
    dir.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/app-XXXXXX")));
    QVERIFY(dir->isValid());
    write(QStringLiteral("app.csv"), "name;demo\n");
    write(QStringLiteral("qml/main.qml"), "Item {}\n");
    write(QStringLiteral("config/ECOutputTags.csv"), "a;b\n");
}

QByteArray TestGLinkMd5Checksum::digest() const
{
    QByteArray checksum;
    Md5Checksum::getChecksum(checksum, dir->path());
    return checksum;
}

void TestGLinkMd5Checksum::write(const QString& relative, const QByteArray& content) const
{
    QVERIFY(TestEnv::writeFile(dir->path() + QLatin1Char('/') + relative, content));
}

// Sorted full paths: "app.csv" < "config/..." < "qml/...".
void TestGLinkMd5Checksum::digestIsTheContentsInPathOrder()
{
    // init() writes qml before config, so hashing in creation order would fail here. The expected
    // input is bare contents, with no names or separators, although the directory's own name is
    // random.
    const QByteArray expected
        = QCryptographicHash::hash("name;demo\na;b\nItem {}\n", QCryptographicHash::Md5);
    // The checksum is 16 raw bytes, not 32 hex digits.
    QCOMPARE(digest().size(), 16);
    QCOMPARE(digest().toHex(), expected.toHex());
}

void TestGLinkMd5Checksum::leftOutEntriesDoNotCount_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("keys.csv") << "keys.csv";
    QTest::newRow("keys.csv in a subdirectory") << "config/keys.csv";
    QTest::newRow("compiled qml") << "qml/main.qmlc";
    // Placed outside qml/, so the suffix alone must exclude it.
    QTest::newRow("name ending in qmlc") << "notes.qmlc";
    QTest::newRow("Thumbs.db") << "Thumbs.db";
    QTest::newRow("THUMBS.DB") << "qml/THUMBS.DB";
    QTest::newRow("thumbs.db") << "thumbs.db";
    QTest::newRow("hidden file") << ".hidden";
    QTest::newRow("below a hidden directory") << ".git/objects/ab";
    // The file itself has an ordinary name; it is left out because of .cache two levels above it.
    QTest::newRow("deep below a hidden directory") << "qml/.cache/x/y.qml";
}

void TestGLinkMd5Checksum::leftOutEntriesDoNotCount()
{
    QFETCH(QString, path);
    const QByteArray before = digest();
    // The first write shows that a new entry does not count, the second that altering its content
    // does not either.
    write(path, "first");
    QCOMPARE(digest(), before);
    write(path, "second, altered");
    QCOMPARE(digest(), before);
}

void TestGLinkMd5Checksum::anyOtherFileCounts_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("existing file altered") << "app.csv";
    QTest::newRow("new file") << "users.csv";
    // The match on keys.csv is case-sensitive, whereas Thumbs.db above is left out in several
    // spellings.
    QTest::newRow("keys.csv in other case") << "Keys.csv";
    QTest::newRow("qmlc inside the name") << "main.qmlc.bak";
    QTest::newRow("dot inside a name") << "qml/main.qml";
    QTest::newRow("thumbs.db with a suffix") << "thumbs.db.txt";
}

void TestGLinkMd5Checksum::anyOtherFileCounts()
{
    QFETCH(QString, path);
    const QByteArray before = digest();
    write(path, "changed content");
    QVERIFY(digest() != before);
}

void TestGLinkMd5Checksum::movingContentToAnotherNameChangesTheDigest()
{
    const QByteArray before = digest();
    QVERIFY(QFile::rename(dir->path() + QStringLiteral("/app.csv"),
                          dir->path() + QStringLiteral("/zz.csv")));
    // zz.csv sorts after qml/main.qml, so the hashed bytes go from "name;demo, a;b, Item {}" to
    // "a;b, Item {}, name;demo".
    QVERIFY(digest() != before);
    // Renaming within the same place in the order changes nothing.
    QVERIFY(QFile::rename(dir->path() + QStringLiteral("/zz.csv"),
                          dir->path() + QStringLiteral("/zy.csv")));
    const QByteArray moved = digest();
    QVERIFY(QFile::rename(dir->path() + QStringLiteral("/zy.csv"),
                          dir->path() + QStringLiteral("/zx.csv")));
    QCOMPARE(digest(), moved);
}

// A FIFO nobody writes to would block a plain open for ever.
void TestGLinkMd5Checksum::fifoAndEmptyDirectoriesAddNothing()
{
    const QByteArray before = digest();
    const QByteArray fifo = QFile::encodeName(dir->path() + QStringLiteral("/qml/pipe"));
    // The FIFO sits beside main.qml, in a directory that is scanned anyway.
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("empty/deeper")));
    QCOMPARE(digest(), before);
    // A link to a directory is not followed as a file either.
    QVERIFY(QFile::link(dir->path() + QStringLiteral("/config"),
                        dir->path() + QStringLiteral("/linkdir")));
    // Walking into linkdir would hash the "a;b" of config/ECOutputTags.csv a second time and
    // change the digest.
    QCOMPARE(digest(), before);
}

void TestGLinkMd5Checksum::largeFileIsHashedWhole()
{
    QByteArray large;
    for (int i = 0; i < 300 * 1024; ++i)
        large.append(char(i * 7));
    // This removes the directory itself along with the files from init(), hence the mkpath()
    // before writing. Only big.bin and then small.txt remain to be hashed.
    QDir(dir->path()).removeRecursively();
    QVERIFY(QDir().mkpath(dir->path()));
    write(QStringLiteral("big.bin"), large);
    write(QStringLiteral("small.txt"), "end");
    QCOMPARE(digest().toHex(),
             QCryptographicHash::hash(large + "end", QCryptographicHash::Md5).toHex());
}

void TestGLinkMd5Checksum::missingDirectoryGivesTheEmptyDigest()
{
    // Starts non-empty to prove that getChecksum() replaces the buffer's content instead of
    // appending to it or leaving it alone.
    QByteArray checksum("left over");
    Md5Checksum::getChecksum(checksum, dir->path() + QStringLiteral("/absent"));
    QCOMPARE(checksum.toHex(), QCryptographicHash::hash("", QCryptographicHash::Md5).toHex());
}

// The class is declared in a .cpp file, so its moc output is included below; Qt Test finds the
// private slots through it.
ORVANE_TEST_MAIN(TestGLinkMd5Checksum)
#include "tst_glinkmd5checksum.moc"
