#include "scenario.h"

#include "testenv.h"
#include "toolrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace Scenario {

namespace {
constexpr int AddressBytes[] = { 0, 2, 3, 4 };
}

QStringList Result::visible() const
{
    QStringList list;
    for (const QString& message : messages) {
        if (!message.startsWith(QLatin1String("D:")))
            list.append(message);
    }
    return list;
}

QStringList Result::debug() const
{
    QStringList list;
    for (const QString& message : messages) {
        if (message.startsWith(QLatin1String("D:")))
            list.append(message.mid(2));
    }
    return list;
}

QString programPath()
{
    return QStringLiteral(MCULOADER_PATH);
}

QStringList parseMessages(const QByteArray& standardError, QStringList* otherLines)
{
    static const QRegularExpression severe(
        QStringLiteral("^McuLoader (Critical|Fatal)(?: \\(.*\\))?: \"(.*)\"$"));
    static const QRegularExpression plain(QStringLiteral("^(Info|Warning): \"(.*)\"$"));
    static const QRegularExpression debugWithContext(QStringLiteral("^.*?:\\d+:\"(.*)\"$"));
    static const QRegularExpression debugWithoutContext(QStringLiteral("^McuLoader:\"(.*)\"$"));

    QStringList messages;
    const QStringList lines = QString::fromLocal8Bit(standardError).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        QRegularExpressionMatch match = severe.match(line);
        if (match.hasMatch()) {
            messages.append(QLatin1String(match.captured(1) == QLatin1String("Fatal") ? "F:" : "C:")
                            + match.captured(2));
            continue;
        }
        match = plain.match(line);
        if (match.hasMatch()) {
            messages.append(QLatin1String(match.captured(1) == QLatin1String("Info") ? "I:" : "W:")
                            + match.captured(2));
            continue;
        }
        match = debugWithoutContext.match(line);
        if (!match.hasMatch())
            match = debugWithContext.match(line);
        if (match.hasMatch()) {
            messages.append(QLatin1String("D:") + match.captured(1));
            continue;
        }
        if (!line.isEmpty() && otherLines)
            otherLines->append(line);
    }
    return messages;
}

Result run(const QStringList& arguments, int timeoutMs, const QProcessEnvironment& environment)
{
    const ToolRun::Outcome outcome = ToolRun::run(programPath(), arguments, timeoutMs, environment);
    Result result;
    result.finished = outcome.finished;
    result.crashed = outcome.crashed;
    result.exitCode = outcome.exitCode;
    result.standardOutput = outcome.standardOutput;
    result.standardError = outcome.standardError;
    result.messages = parseMessages(result.standardError, &result.otherLines);
    return result;
}

QString useRowDeviceRoot()
{
    static const QString base = TestEnv::deviceRoot();
    QString name = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
        + QString::fromLatin1(QTest::currentDataTag());
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    const QString root = base + QLatin1Char('/') + name;
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    qputenv("ORVANE_DEVICE_ROOT", QFile::encodeName(root));
    return root;
}

QByteArray sRecordLine(char type, const QByteArray& body)
{
    QByteArray bytes;
    bytes.append(char(body.size() + 1));
    bytes.append(body);
    quint8 sum = 0;
    for (const char byte : bytes)
        sum = quint8(sum + quint8(byte));
    bytes.append(char(quint8(~sum)));
    return QByteArray("S") + type + bytes.toHex().toUpper();
}

QByteArray sRecordFile(quint32 address, const QByteArray& data, int type, int perLine)
{
    const int width = AddressBytes[type];
    auto addressBytes = [width](quint32 value) {
        QByteArray bytes;
        for (int i = width - 1; i >= 0; --i)
            bytes.append(char(value >> (8 * i)));
        return bytes;
    };
    QByteArray file = sRecordLine('0', QByteArray(2, '\0') + "test") + '\n';
    for (int offset = 0; offset < data.size(); offset += perLine) {
        const QByteArray body = addressBytes(address + quint32(offset)) + data.mid(offset, perLine);
        file += sRecordLine(char('0' + type), body) + '\n';
    }
    file += sRecordLine(char('0' + 10 - type), addressBytes(address)) + '\n';
    return file;
}

QByteArray pattern(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    quint32 state = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = char(state >> 16);
    }
    return bytes;
}

bool runTool(const QString& program, const QStringList& arguments, QByteArray* output)
{
    constexpr int ToolTimeoutMs = 120000;
    const ToolRun::Outcome outcome = ToolRun::run(program, arguments, ToolTimeoutMs);
    if (output)
        *output = outcome.standardOutput + outcome.standardError;
    if (!outcome.finished || outcome.crashed || outcome.exitCode != 0) {
        qWarning() << program << "failed:" << arguments << outcome.standardOutput
                   << outcome.standardError;
        return false;
    }
    return true;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace Scenario
