#include "bootloadersim.h"
#include "testenv.h"
#include "testmain.h"
#include "toolrun.h"

#include <QtTest>

// Debian's stm32flash, a real boot-loader client, against the simulator of
// both devices (8N1: a pseudo-terminal has no parity): identify, write with
// verify, read back, erase, and its protection commands.

namespace {

QStringList lineSettings()
{
    return { "-b", "115200", "-m", "8n1" };
}

ToolRun::Outcome stm32flash(const QStringList& arguments, const QString& port)
{
    return ToolRun::run(QStringLiteral("stm32flash"),
                        lineSettings() + arguments + QStringList { port }, 120000);
}

QByteArray pattern(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = char(seed >> 16);
    }
    return bytes;
}

} // namespace

class TestBootloaderSimStm32flash : public QObject
{
    Q_OBJECT
private slots:
    void init() { root = TestEnv::deviceRoot(); }
    void identify_data();
    void identify();
    void writeVerifyReadBack_data();
    void writeVerifyReadBack();
    void eraseOnly();
    void protectionCommands_data();
    void protectionCommands();

private:
    QString root;
};

void TestBootloaderSimStm32flash::identify_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("deviceLine");
    QTest::newRow("STM32F76x") << int(ChipModel::Kind::F76) << "Device ID    : 0x0451";
    QTest::newRow("STM32L47x") << int(ChipModel::Kind::L47) << "Device ID    : 0x0415";
}

void TestBootloaderSimStm32flash::identify()
{
    QFETCH(int, kind);
    QFETCH(QString, deviceLine);
    BootloaderSim::Options options;
    options.timing = false; // time does not matter here
    options.kind = ChipModel::Kind(kind);
    BootloaderSim sim(options);
    QVERIFY(sim.start());

    const ToolRun::Outcome outcome = stm32flash({}, sim.portPath());
    QVERIFY2(outcome.finished && !outcome.crashed && outcome.exitCode == 0,
             outcome.standardError.constData());
    const QString text = QString::fromLocal8Bit(outcome.standardOutput);
    QVERIFY2(text.contains(QLatin1String("Version      : 0x31")), qPrintable(text));
    QVERIFY2(text.contains(deviceLine), qPrintable(text));
    QVERIFY(sim.commandLog().contains(QStringLiteral("GET")));
    QVERIFY(sim.commandLog().contains(QStringLiteral("GET_VERSION")));
    QVERIFY(sim.commandLog().contains(QStringLiteral("GET_ID")));
}

void TestBootloaderSimStm32flash::writeVerifyReadBack_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<int>("size");
    QTest::newRow("STM32F76x, 5000 bytes across blocks")
        << int(ChipModel::Kind::F76) << 0x08000000u << 5000;
    QTest::newRow("STM32F76x, into sector 5") << int(ChipModel::Kind::F76) << 0x08040000u << 1030;
    QTest::newRow("STM32L47x, across pages") << int(ChipModel::Kind::L47) << 0x08000800u << 6000;
}

void TestBootloaderSimStm32flash::writeVerifyReadBack()
{
    QFETCH(int, kind);
    QFETCH(quint32, address);
    QFETCH(int, size);
    BootloaderSim::Options options;
    options.kind = ChipModel::Kind(kind);
    BootloaderSim sim(options);
    QVERIFY(sim.start());

    const QByteArray image = pattern(size, address);
    const QString in = root + QStringLiteral("/in.bin");
    const QString out = root + QStringLiteral("/out.bin");
    QFile file(in);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(image);
    file.close();
    const QString start = QStringLiteral("0x%1").arg(address, 0, 16);

    ToolRun::Outcome outcome = stm32flash({ "-w", in, "-v", "-S", start }, sim.portPath());
    QVERIFY2(outcome.finished && !outcome.crashed && outcome.exitCode == 0,
             outcome.standardOutput + outcome.standardError);
    const int offset = int(address - ChipModel::FlashBase);
    QCOMPARE(sim.chip().flash().mid(offset, size), image);
    QVERIFY(sim.commandLog().filter(QStringLiteral("EXTENDED_ERASE")).size() >= 1);

    outcome = stm32flash({ "-r", out, "-S", QStringLiteral("%1:%2").arg(start).arg(size) },
                         sim.portPath());
    QVERIFY2(outcome.finished && !outcome.crashed && outcome.exitCode == 0,
             outcome.standardError.constData());
    QFile back(out);
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), image);
}

void TestBootloaderSimStm32flash::eraseOnly()
{
    BootloaderSim::Options options;
    options.timing = false; // time does not matter here
    BootloaderSim sim(options);
    QVERIFY(sim.start());
    sim.chip().loadFlash(0x08000000, pattern(100000, 1));
    const ToolRun::Outcome outcome = stm32flash({ "-o" }, sim.portPath());
    QVERIFY2(outcome.finished && !outcome.crashed && outcome.exitCode == 0,
             outcome.standardError.constData());
    QVERIFY(sim.chip().flash() == QByteArray(sim.chip().flashSize(), char(0xFF)));
}

void TestBootloaderSimStm32flash::protectionCommands_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("protection");
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("levelAfter");
    QTest::addColumn<bool>("writeProtectedAfter");
    QTest::addColumn<QString>("logged");

    using P = ChipModel::Protection;
    const int f76 = int(ChipModel::Kind::F76);
    const int l47 = int(ChipModel::Kind::L47);
    QTest::newRow("-k removes read protection, STM32F76x")
        << f76 << int(P::Read) << "-k" << 0 << false << "READOUT_UNPROTECT";
    QTest::newRow("-k removes read protection, STM32L47x")
        << l47 << int(P::Read) << "-k" << 0 << false << "READOUT_UNPROTECT";
    QTest::newRow("-u removes write protection")
        << f76 << int(P::Write) << "-u" << 0 << false << "WRITE_UNPROTECT";
    QTest::newRow("-j sets read protection")
        << l47 << int(P::None) << "-j" << 1 << false << "READOUT_PROTECT";
}

void TestBootloaderSimStm32flash::protectionCommands()
{
    QFETCH(int, kind);
    QFETCH(int, protection);
    QFETCH(QString, option);
    QFETCH(int, levelAfter);
    QFETCH(bool, writeProtectedAfter);
    QFETCH(QString, logged);

    BootloaderSim::Options options;
    options.timing = false; // time does not matter here
    options.kind = ChipModel::Kind(kind);
    options.protection = ChipModel::Protection(protection);
    BootloaderSim sim(options);
    QVERIFY(sim.start());
    const ToolRun::Outcome outcome = stm32flash({ option }, sim.portPath());
    QVERIFY2(outcome.finished && !outcome.crashed && outcome.exitCode == 0,
             outcome.standardOutput + outcome.standardError);
    QCOMPARE(sim.chip().readProtectionLevel(), levelAfter);
    QCOMPARE(sim.chip().writeProtectionActive(), writeProtectedAfter);
    QVERIFY2(sim.commandLog().contains(logged),
             qPrintable(sim.commandLog().join(QLatin1Char('|'))));
    QVERIFY(sim.commandLog().contains(QStringLiteral("SYSTEM RESET bootloader")));
}

ORVANE_TEST_MAIN(TestBootloaderSimStm32flash)
#include "tst_bootloadersim_stm32flash.moc"
