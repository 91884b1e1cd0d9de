// McuLoader: loads a Motorola S-record firmware image into the STM32
// microcontroller of a base unit or a remote unit through its factory serial
// boot loader, verifies it and optionally sets read protection.
// One thread; every step blocks; every failure ends the run with a fatal message.

#include "readfile.h"
#include "stmdevicetype.h"
#include "stmisp.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* ApplicationName = "McuLoader";
constexpr const char* ApplicationVersion = "V1.2";
constexpr const char* ApplicationDescription = "McuLoader V1.2 for KR-20 BU & RU";
constexpr int UsageErrorStatus = 1;

// The parsed command line.
struct Parameters
{
    bool debug = false; // write debug lines
    int resetPin = 0; // sysfs GPIO of the target's reset line, 0 = none
    int bootPin = 0; // sysfs GPIO of the target's boot-mode line, 0 = none
    StmDeviceType targetDevice = STM_UNKNOWN;
    QByteArray inputFileName; // local 8-bit encoding
    QByteArray serialPort;
    QByteArray options; // option letters
};

// The three objects of the run; they live until the process ends.
Parameters Param;
ReadFile InputFile;
StmIsp Isp;

void writeSevere(const char* level, const QMessageLogContext& context, const QByteArray& app,
                 const QByteArray& text)
{
    if (context.file) {
        std::fprintf(stderr, "%s %s (%s:%d, %s): \"%s\"\n", app.constData(), level, context.file,
                     context.line, context.function ? context.function : "", text.constData());
    } else {
        std::fprintf(stderr, "%s %s: \"%s\"\n", app.constData(), level, text.constData());
    }
}

// Writes every message to standard error; debug lines only with -d.
void myMessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray app = QCoreApplication::applicationName().toLocal8Bit();
    const QByteArray text = message.toLocal8Bit();
    switch (type) {
    case QtDebugMsg:
        if (!Param.debug)
            return;
        if (context.file) {
            std::fprintf(stderr, "%s:%d:\"%s\"\n", context.function ? context.function : "",
                         context.line, text.constData());
        } else {
            std::fprintf(stderr, "%s:\"%s\"\n", app.constData(), text.constData());
        }
        return;
    case QtInfoMsg:
        std::fprintf(stderr, "Info: \"%s\"\n", text.constData());
        return;
    case QtWarningMsg:
        std::fprintf(stderr, "Warning: \"%s\"\n", text.constData());
        return;
    case QtCriticalMsg:
        writeSevere("Critical", context, app, text);
        return;
    case QtFatalMsg:
        writeSevere("Fatal", context, app, text);
        // Let go of the serial port and its lock file; the target's reset and
        // boot-mode lines stay as they were last set.
        Isp.releasePort();
        std::abort();
    }
}

void parseCommandLine(QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QLatin1String(ApplicationDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("inputfile"),
                                 QStringLiteral("S-record input file."));
    parser.addPositionalArgument(QStringLiteral("port"), QStringLiteral("Serial port name."));
    const QCommandLineOption debugOption(QStringLiteral("d"),
                                         QStringLiteral("Show debug messages."));
    const QCommandLineOption f76Option(QStringLiteral("stm32f76"),
                                       QStringLiteral("Select STM32F76xxx/77xxx device."));
    const QCommandLineOption l47Option(QStringLiteral("stm32l47"),
                                       QStringLiteral("Select STM32L47xxx/48xxx device."));
    const QCommandLineOption resetOption(QStringLiteral("r"), QStringLiteral("Reset pin <number>."),
                                         QStringLiteral("reset"), QStringLiteral("0"));
    const QCommandLineOption bootOption(QStringLiteral("b"),
                                        QStringLiteral("Boot mode pin <number>."),
                                        QStringLiteral("boot"), QStringLiteral("0"));
    const QCommandLineOption optionOption(QStringLiteral("o"),
                                          QStringLiteral("Option byte flags <value>."),
                                          QStringLiteral("option"), QString());
    parser.addOption(debugOption);
    parser.addOption(f76Option);
    parser.addOption(l47Option);
    parser.addOption(resetOption);
    parser.addOption(bootOption);
    parser.addOption(optionOption);
    parser.process(app);

    bool usageError = false;
    Param.debug = parser.isSet(debugOption);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() >= 2) {
        Param.inputFileName = positional.at(0).toLocal8Bit();
        Param.serialPort = positional.at(1).toLocal8Bit();
    } else {
        usageError = true;
    }
    // Text that is not a decimal number gives 0: no pin.
    Param.resetPin = parser.value(resetOption).toInt(nullptr, 10);
    Param.bootPin = parser.value(bootOption).toInt(nullptr, 10);
    Param.options = parser.value(optionOption).toLocal8Bit();
    if (parser.isSet(f76Option)) {
        Param.targetDevice = STM32F76XXX;
    } else if (parser.isSet(l47Option)) {
        Param.targetDevice = STM32L47XXX;
    } else {
        Param.targetDevice = STM_UNKNOWN;
        usageError = true;
    }

    qDebug() << "Command line options:";
    qDebug() << "- Debug      :" << Param.debug;
    qDebug() << "- Input file :" << Param.inputFileName;
    qDebug() << "- Serial port:" << Param.serialPort;
    qDebug() << "- Reset pin  :" << Param.resetPin;
    qDebug() << "- Boot pin   :" << Param.bootPin;
    qDebug() << "- Device     :" << Param.targetDevice;
    qDebug() << "- Options    :" << Param.options;

    if (usageError) {
        qCritical("Usage error");
        std::fputs(parser.helpText().toLocal8Bit().constData(), stderr);
        std::exit(UsageErrorStatus);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    qInstallMessageHandler(myMessageOutput);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(ApplicationName));
    QCoreApplication::setApplicationVersion(QLatin1String(ApplicationVersion));

    parseCommandLine(app);
    InputFile.processFile(Param.inputFileName);

    // Refuse what could only fail on the target, before it is touched: an
    // image without data would erase the chip and report success, and one
    // outside the device's flash would fail only after the erase.
    if (InputFile.data().isEmpty())
        qFatal("No data records in input file %s", Param.inputFileName.constData());
    const QString fitError = StmIsp::imageFitError(Param.targetDevice, InputFile.dataOffset(),
                                                   InputFile.data().size());
    if (!fitError.isEmpty())
        qFatal("%s", qPrintable(fitError));

    const int zero = Param.serialPort.indexOf('\0');
    const QByteArray port = zero < 0 ? Param.serialPort : Param.serialPort.left(zero);
    Isp.connect(QString::fromLocal8Bit(port), Param.targetDevice, quint32(Param.resetPin),
                quint32(Param.bootPin));
    Isp.erase();
    Isp.programFlash(InputFile.dataOffset(), InputFile.data());
    Isp.programOptionBytes(Param.options);
    Isp.disconnect();
    return 0;
}
