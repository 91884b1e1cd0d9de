#include "configfile.h"
#include "logcapture.h"
#include "testenv.h"
#include "testmain.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using Rows = QMap<QString, QMap<QString, QString>>;

class TestConfigFile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void parsing_data();
    void parsing();
    void invalidLinesAreReportedWithTheirNumbers_data();
    void invalidLinesAreReportedWithTheirNumbers();
    void tableFromADeviceRefusesWrites();
    void unreadableDeviceGivesAnEmptyTable();
    void missingFileGivesAnEmptyTable();
    void unknownRowOrColumnIsNull();
    void labels();
    void duplicateColumnKeysKeepTheLaterCell();
    void rewrite_data();
    void rewrite();
    void addChangeTagRefusals();
    void rewriteOfAFileWithoutTwoLinesTouchesNothing();
    void removeAllData();
    void rewriteReplacesTheFileAtomically();
    void rewriteKeepsNonAsciiCells();

private:
    QString write(const QByteArray& content);
    QScopedPointer<QTemporaryDir> dir;
};

void TestConfigFile::init()
{
    dir.reset(new QTemporaryDir());
}

QString TestConfigFile::write(const QByteArray& content)
{
    const QString path = dir->filePath(QStringLiteral("table.csv"));
    TestEnv::writeFile(path, content);
    return path;
}

void TestConfigFile::parsing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("columnKeys");
    QTest::addColumn<QStringList>("rowKeys");
    QTest::addColumn<Rows>("cells"); // row key -> column key -> expected cell

    QTest::newRow("empty file") << QByteArray() << QStringList() << QStringList() << Rows();
    QTest::newRow("one line") << QByteArray("key;a;b\n") << QStringList { "key", "a", "b" }
                              << QStringList() << Rows();
    QTest::newRow("plain rows") << QByteArray("key;a;b\nKey;A;B\nr1;1;2\nr2;3;4\n")
                                << QStringList { "key", "a", "b" } << QStringList { "r1", "r2" }
                                << Rows { { "r1", { { "key", "r1" }, { "a", "1" }, { "b", "2" } } },
                                          { "r2", { { "a", "3" }, { "b", "4" } } } };
    QTest::newRow("last line without line end")
        << QByteArray("key;a\nK;A\nr1;x") << QStringList { "key", "a" } << QStringList { "r1" }
        << Rows { { "r1", { { "a", "x" } } } };
    QTest::newRow("short row reads missing cells as empty")
        << QByteArray("key;a;b\nK;A;B\nr1;1\n") << QStringList { "key", "a", "b" }
        << QStringList { "r1" } << Rows { { "r1", { { "a", "1" }, { "b", "" } } } };
    QTest::newRow("cells and keys simplified, row key raw")
        << QByteArray(" key ; a  \t;b\nK;A;B\n r1 ;  one   two  ;\t3 \n")
        << QStringList { "key", "a", "b" } << QStringList { " r1 " }
        << Rows { { " r1 ", { { "key", "r1" }, { "a", "one two" }, { "b", "3" } } } };
    QTest::newRow("empty cells count")
        << QByteArray("key;a;b\nK;A;B\nr1;;2\n") << QStringList { "key", "a", "b" }
        << QStringList { "r1" } << Rows { { "r1", { { "a", "" }, { "b", "2" } } } };
    QTest::newRow("line end only is a row key")
        << QByteArray("key;a\nK;A\n\nr1;1\n") << QStringList { "key", "a" }
        << QStringList { "\n", "r1" } << Rows { { "\n", { { "key", "" }, { "a", "" } } } };
    QTest::newRow("CR LF line ends")
        << QByteArray("key;a;b\r\nK;A;B\r\nr1;1;2\r\nalone\r\n\r\n")
        << QStringList { "key", "a", "b" } << QStringList { "r1", "alone\r\n", "\r\n" }
        << Rows { { "r1", { { "b", "2" } } }, { "alone\r\n", { { "key", "alone" } } } };
    QTest::newRow("NUL ends the line's text")
        << QByteArray("key;a;b\nK;A;B\nr1;1") + QByteArray(1, '\0') + QByteArray(";9;9;9\nr2;2;3\n")
        << QStringList { "key", "a", "b" } << QStringList { "r1", "r2" }
        << Rows { { "r1", { { "a", "1" }, { "b", "" } } }, { "r2", { { "b", "3" } } } };
    QTest::newRow("row key on two lines")
        << QByteArray("key;a\nK;A\nr1;first\nr2;x\nr1;second\n") << QStringList { "key", "a" }
        << QStringList { "r1", "r2", "r1" } << Rows { { "r1", { { "a", "second" } } } };
    QTest::newRow("lines longer than a read chunk")
        << QByteArray("key;a\nK;A\nr1;") + QByteArray(40000, 'x') + QByteArray("\nr2;y")
        << QStringList { "key", "a" } << QStringList { "r1", "r2" }
        << Rows { { "r1", { { "a", QString(40000, 'x') } } }, { "r2", { { "a", "y" } } } };
    QTest::newRow("UTF-8 cells") << QByteArray("key;a\nK;A\nr\xc3\xbc;\xe2\x82\xac 5\n")
                                 << QStringList { "key", "a" }
                                 << QStringList { QString::fromUtf8("r\xc3\xbc") }
                                 << Rows { { QString::fromUtf8("r\xc3\xbc"),
                                             { { "a", QString::fromUtf8("\xe2\x82\xac 5") } } } };
}

void TestConfigFile::parsing()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, columnKeys);
    QFETCH(QStringList, rowKeys);
    QFETCH(Rows, cells);

    // The same bytes from a file and from memory make the same table.
    ConfigFile fromFile(write(content));
    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    ConfigFile fromDevice(&buffer);
    for (const ConfigFile* table : { &fromFile, &fromDevice }) {
        QCOMPARE(QStringList(table->getAllColumnKeys().toList()), columnKeys);
        QCOMPARE(QStringList(table->getAllTags().toList()), rowKeys);
        for (const QString& key : rowKeys)
            QVERIFY(table->keyExists(key));
        for (const QString& column : columnKeys)
            QVERIFY(table->columnExists(column));
        for (auto row = cells.cbegin(); row != cells.cend(); ++row) {
            for (auto cell = row->cbegin(); cell != row->cend(); ++cell) {
                QCOMPARE(table->getValue(row.key(), cell.key()), cell.value());
            }
        }
    }
}

void TestConfigFile::tableFromADeviceRefusesWrites()
{
    QByteArray content("key;a\nK;A\nr1;1\n");
    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    LogCapture log;
    ConfigFile table(&buffer);
    QVERIFY(!table.addChangeTag(QStringLiteral("r1"), QStringLiteral("a"), QStringLiteral("2")));
    QVERIFY(!table.removeAllData());
    QCOMPARE(
        log.messages(QtWarningMsg)
            .count(QStringLiteral("ConfigFile: a table read from a device has no file to rewrite")),
        2);
    QCOMPARE(content, QByteArray("key;a\nK;A\nr1;1\n"));
}

void TestConfigFile::unreadableDeviceGivesAnEmptyTable()
{
    QBuffer closed;
    LogCapture log;
    ConfigFile table(&closed);
    QVERIFY(table.getAllTags().isEmpty());
    QVERIFY(table.getAllColumnKeys().isEmpty());
    QCOMPARE(log.messages(QtCriticalMsg),
             QStringList { "Load Configurations File Error: the device is not open for reading" });
}

void TestConfigFile::invalidLinesAreReportedWithTheirNumbers_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("rowKeys");
    QTest::addColumn<QList<int>>("invalidLines");
    QTest::newRow("too many fields") << QByteArray("key;a\nK;A\nr1;1\nr2;2;3\nr3;3\n")
                                     << QStringList { "r1", "r3" } << QList<int> { 4 };
    QTest::newRow("empty first field") << QByteArray("key;a;b\nK;A;B\n;1;2\nr;1\n;\n")
                                       << QStringList { "r" } << QList<int> { 3, 5 };
    QTest::newRow("label line is never checked")
        << QByteArray("key\n;;;;\nr\n") << QStringList { "r\n" } << QList<int> {};
}

void TestConfigFile::invalidLinesAreReportedWithTheirNumbers()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, rowKeys);
    QFETCH(QList<int>, invalidLines);
    LogCapture log;
    const QString path = write(content);
    ConfigFile table(path);
    QCOMPARE(QStringList(table.getAllTags().toList()), rowKeys);
    QStringList expected;
    for (int line : invalidLines)
        expected << QStringLiteral("Invalid line in \"%1\" line %2").arg(path).arg(line);
    QCOMPARE(log.messages(QtWarningMsg), expected);
}

void TestConfigFile::missingFileGivesAnEmptyTable()
{
    LogCapture log;
    const QString path = dir->filePath(QStringLiteral("missing.csv"));
    ConfigFile table(path);
    QVERIFY(table.getAllTags().isEmpty());
    QVERIFY(table.getAllColumnKeys().isEmpty());
    const QStringList critical = log.messages(QtCriticalMsg);
    QCOMPARE(critical.size(), 1);
    QCOMPARE(critical.first(),
             QStringLiteral("Load Configurations File Error:  \"%1\" \"No such file or directory\"")
                 .arg(path));
}

void TestConfigFile::unknownRowOrColumnIsNull()
{
    ConfigFile table(write("key;a\nK;A\nr1;1\n r2;\n"));
    QVERIFY(table.getValue("r1", "nope").isNull());
    QVERIFY(table.getValue("R1", "a").isNull());
    QVERIFY(table.getValue("r2", "a").isNull());
    QVERIFY(table.getValue(" r2", "a").isEmpty());
    QVERIFY(!table.keyExists("r1 "));
    QVERIFY(!table.columnExists("A"));
}

void TestConfigFile::labels()
{
    ConfigFile table(write("key;a;b\nThe key; Label  A ;B;surplus;more\nr;1;2\n"));
    const QMap<QString, QString> expected { { "key", "The key" },
                                            { "a", "Label A" },
                                            { "b", "B" } };
    QCOMPARE(table.getAllColumns(), expected);
    ConfigFile oneLine(write("key;a\n"));
    QVERIFY(oneLine.getAllColumns().isEmpty());
}

void TestConfigFile::duplicateColumnKeysKeepTheLaterCell()
{
    ConfigFile table(write("key;a;a\nK;first;second\nr;1;2\n"));
    QCOMPARE(table.getValue("r", "a"), QStringLiteral("2"));
    QCOMPARE(table.getAllColumns().value("a"), QStringLiteral("second"));
}

void TestConfigFile::rewrite_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("infoLine");

    QTest::newRow("new row in three columns")
        << QByteArray("key;a;b\nKey;A;B\n") << "new"
        << "b"
        << "7" << QByteArray("key;a;b\nKey;A;B\nnew;0;7\n")
        << "Makinq new tag:  \"new\"  because it does not exists in file:  \"%1\"";
    QTest::newRow("change simplifies, pads and keeps headers")
        << QByteArray(" key ;a ;b\r\n Key  ;  A;B \r\nr1;  x  y ;z\nr2;1\n") << "r2"
        << "b"
        << " v " << QByteArray(" key ;a ;b\n Key  ;  A;B \nr1;x y;z\nr2;1; v \n") << QString();
    QTest::newRow("row key on two lines written twice")
        << QByteArray("key;a\nK;A\nr1;first\nr1;second\n") << "r2"
        << "a"
        << "n" << QByteArray("key;a\nK;A\nr1;second\nr1;second\nr2;n\n")
        << "Makinq new tag:  \"r2\"  because it does not exists in file:  \"%1\"";
    QTest::newRow("row key cell is the simplified key")
        << QByteArray("key;a\nK;A\n r ;1\n") << " r "
        << "a"
        << "2" << QByteArray("key;a\nK;A\nr;2\n") << QString();
}

void TestConfigFile::rewrite()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, row);
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QByteArray, written);
    QFETCH(QString, infoLine);
    LogCapture log;
    const QString path = write(content);
    ConfigFile table(path);
    QVERIFY(table.addChangeTag(row, column, value));
    QCOMPARE(TestEnv::readFile(path), written);
    QCOMPARE(table.getValue(row, column), value);
    if (!infoLine.isEmpty())
        QCOMPARE(log.messages(QtInfoMsg), QStringList { infoLine.arg(path) });
}

void TestConfigFile::addChangeTagRefusals()
{
    LogCapture log;
    const QByteArray content("key;a\nK;A\nr;1\n");
    const QString path = write(content);
    ConfigFile table(path);
    QVERIFY(!table.addChangeTag("r", "nope", "2"));
    QCOMPARE(log.messages(QtWarningMsg),
             QStringList { QStringLiteral("Trying to change columnkey:  \"nope\"  that does not "
                                          "exists in file:  \"%1\"")
                               .arg(path) });
    QVERIFY(!table.addChangeTag("a", "a", "2"));
    QCOMPARE(TestEnv::readFile(path), content);
    QCOMPARE(QStringList(table.getAllTags().toList()), QStringList { "r" });
    QVERIFY(!table.keyExists("a"));
}

void TestConfigFile::rewriteOfAFileWithoutTwoLinesTouchesNothing()
{
    LogCapture log;
    const QString path = write("key;a\nK;A\nr;1\n");
    ConfigFile table(path);
    TestEnv::writeFile(path, "key;a\n"); // the file shrank on disk since it was loaded
    QVERIFY(!table.addChangeTag("r", "a", "2"));
    QVERIFY(!table.removeAllData());
    QCOMPARE(TestEnv::readFile(path), QByteArray("key;a\n"));
    QCOMPARE(log.count("Something is wrong with configuration file remotes.csv..."), 2);

    QFile::remove(path);
    QVERIFY(!table.addChangeTag("r", "a", "2"));
    QVERIFY(!QFileInfo::exists(path));
}

void TestConfigFile::removeAllData()
{
    const QString path = write("key;a;b\r\nK;A;B\r\nr1;1;2\nr2;3;4\n");
    ConfigFile table(path);
    QVERIFY(table.removeAllData());
    QCOMPARE(TestEnv::readFile(path), QByteArray("key;a;b\nK;A;B\n"));
    QVERIFY(table.getAllTags().isEmpty());
    QCOMPARE(QStringList(table.getAllColumnKeys().toList()), (QStringList { "key", "a", "b" }));
    QCOMPARE(table.getAllColumns().value("a"), QStringLiteral("A"));
}

// The rewrite goes to a new file renamed over the old one: a reader that had
// the old table open keeps reading the old, complete content.
void TestConfigFile::rewriteReplacesTheFileAtomically()
{
    const QString path = write("key;a\nK;A\nr;1\n");
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    ConfigFile table(path);
    QVERIFY(table.addChangeTag("r", "a", "2"));
    QCOMPARE(before.readAll(), QByteArray("key;a\nK;A\nr;1\n"));
    QCOMPARE(TestEnv::readFile(path), QByteArray("key;a\nK;A\nr;2\n"));
    const QStringList leftovers = QDir(dir->path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(leftovers, QStringList { "table.csv" });
}

void TestConfigFile::rewriteKeepsNonAsciiCells()
{
    const QByteArray content("key;a\nK\xc3\xa9;A\nr;\xe2\x82\xac\n");
    const QString path = write(content);
    ConfigFile table(path);
    QVERIFY(table.addChangeTag("s", "a", QString::fromUtf8("\xc3\xbc")));
    QCOMPARE(TestEnv::readFile(path), content + "s;\xc3\xbc\n");
}

ORVANE_TEST_MAIN(TestConfigFile)
#include "tst_configfile.moc"
