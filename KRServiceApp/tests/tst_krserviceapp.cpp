// The KRServiceApp program under Xvfb against the pairing simulator: it
// starts from an installation, loads "qml/main.qml" beside it without a QML
// warning and lists the applications the simulator offers; without a usable
// "qml/main.qml" it ends at once with an error. Its screen is looked at
// closely by tst_serviceappscreen.
#include "dummyeth0.h"
#include "pairingserver.h"
#include "testenv.h"
#include "testmain.h"

#include <QProcess>

namespace {

constexpr int WaitMs = 60000;

bool copyExecutable(const QString& from, const QString& to)
{
    return QFile::copy(from, to)
        && QFile::setPermissions(
               to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The program in `directory` of the fixture installation, with the plain
// application's configuration and without its "qml" folder. The directory's
// path, or "" when it could not be laid out.
QString installProgram(const QString& directory)
{
    const QString applications = TestEnv::installFixture();
    if (applications.isEmpty())
        return QString();
    const QString programDir = applications + "/" + directory;
    if (!TestEnv::copyTree(applications + "/plainapp/config", programDir + "/config")
        || !copyExecutable(KRSERVICEAPP_PROGRAM, programDir + "/KRServiceApp"))
        return QString();
    return programDir;
}

} // namespace

class TestKRServiceApp : public QObject
{
    Q_OBJECT
private slots:
    void startsAndListsTheSimulatorsApplications()
    {
        if (!DummyEth0::add(QStringLiteral("127.0.0.2/32")))
            QSKIP("needs a network namespace of its own with only loopback (run through CTest)");
        const QString programDir = installProgram("KRServiceApp");
        QVERIFY(!programDir.isEmpty());
        QVERIFY(TestEnv::copyTree(TestEnv::sourceDir() + "/KRServiceApp/qml", programDir + "/qml"));

        const QString served = TestEnv::deviceRoot() + "/served";
        QVERIFY(TestEnv::writeFile(served + "/Crane/config/app.csv",
                                   "tag;label;value\nTag;Label;Value\n"));
        QVERIFY(TestEnv::writeFile(served + "/Service/config/app.csv",
                                   "tag;label;value\nTag;Label;Value\n"));
        PairingServer server;
        server.setOffers(
            { { { "Crane", "1.2.0", "user", "/base/Crane" }, served + "/Crane" },
              { { "Service", "2.0.1", "system", "/base/Service" }, served + "/Service" } });
        QVERIFY2(server.listen(QHostAddress(QStringLiteral("127.0.0.1"))),
                 qPrintable(server.errorString()));

        QProcess program;
        QByteArray output;
        program.setProcessChannelMode(QProcess::MergedChannels);
        connect(&program, &QProcess::readyRead, this, [&] { output += program.readAll(); });
        program.start(programDir + "/KRServiceApp", QStringList());
        QVERIFY(program.waitForStarted(WaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(output.contains("KRServiceApp: applications: Crane, Service"),
                                 WaitMs);
        QVERIFY(server.records().size() >= 1);
        QCOMPARE(server.records().first().peer, QHostAddress(QStringLiteral("127.0.0.2")));

        program.terminate();
        QVERIFY(program.waitForFinished(WaitMs));
        output += program.readAll();
        for (const QByteArray& line : output.split('\n')) {
            QVERIFY2(!line.contains("main.qml:") && !line.contains("TypeError")
                         && !line.contains("ReferenceError") && !line.contains("Cannot "),
                     line.constData());
        }
        QVERIFY(DummyEth0::remove());
    }

    // Without a window the technician would face a blank screen: the program
    // says why and ends, and the launcher brings back the dashboard.
    void aBrokenRootDocumentEndsWithAnError_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("missing") << "NoScreen" << QByteArray();
        QTest::newRow("syntax error")
            << "BrokenScreen" << QByteArray("import QtQuick 2.15\nItem { width: \n");
    }
    void aBrokenRootDocumentEndsWithAnError()
    {
        QFETCH(QString, directory);
        QFETCH(QByteArray, document);
        const QString programDir = installProgram(directory);
        QVERIFY(!programDir.isEmpty());
        const QString root = programDir + "/qml/main.qml";
        if (!document.isEmpty())
            QVERIFY(TestEnv::writeFile(root, document));

        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(programDir + "/KRServiceApp", QStringList());
        QVERIFY(program.waitForStarted(WaitMs));
        QVERIFY(program.waitForFinished(WaitMs));
        const QByteArray output = program.readAll();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 1, output.constData());
        QVERIFY2(output.contains("KRServiceApp: the root document " + root.toUtf8()
                                 + " could not be loaded, ending"),
                 output.constData());
    }
};

ORVANE_TEST_MAIN(TestKRServiceApp)
#include "tst_krserviceapp.moc"
