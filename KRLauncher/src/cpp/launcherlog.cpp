#include "launcherlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace {
// Verbosity levels: at or below 0 only critical and fatal messages show.
constexpr int WarningLevel = 1;
constexpr int InfoLevel = 2;
constexpr int DebugLevel = 3;
constexpr int DefaultLevel = InfoLevel;
constexpr const char* TimeFormat = "yy-MM-dd/HH:mm:ss";

// The program's file path. Before the application object exists its path
// comes from the kernel; asking Qt then would itself log a warning.
QString programFilePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

QByteArray quoted(const QByteArray& text)
{
    return '"' + text + '"';
}
} // namespace

LauncherLog::LauncherLog(std::FILE* out)
    : out(out)
{
}

void LauncherLog::readLevel()
{
    const QString path = programFilePath();
    programName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toLocal8Bit();
    levelKnown = true;
    if (!qEnvironmentVariableIsSet("ZKDEBUG")) {
        verbosity = DefaultLevel;
        return;
    }
    const QByteArray value = qgetenv("ZKDEBUG");
    if (value.isEmpty() || value == programName) {
        verbosity = DebugLevel;
        return;
    }
    bool isNumber = false;
    const int number = value.toInt(&isNumber, 10);
    verbosity = isNumber ? number : DefaultLevel;
}

QByteArray LauncherLog::format(QtMsgType type, const QMessageLogContext& context,
                               const QString& message)
{
    if (!levelKnown)
        readLevel();
    const QByteArray text = quoted(message.toLocal8Bit());
    const bool hasSource = context.file != nullptr;
    const QByteArray function(context.function ? context.function : "");
    auto timeStamped = [&] {
        return QDateTime::currentDateTime().toString(QLatin1String(TimeFormat)).toLocal8Bit() + ' '
            + text;
    };
    auto severe = [&](const char* name) {
        if (!hasSource)
            return programName + ' ' + name + ": " + text;
        return programName + ' ' + name + " (" + context.file + ':'
            + QByteArray::number(context.line) + ", " + function + "): " + text;
    };

    switch (type) {
    case QtDebugMsg:
        if (verbosity < DebugLevel)
            return QByteArray();
        if (hasSource)
            return function + ':' + QByteArray::number(context.line) + ':' + text;
        return programName + ':' + text;
    case QtInfoMsg:
        return verbosity >= InfoLevel ? timeStamped() : QByteArray();
    case QtWarningMsg:
        return verbosity >= WarningLevel ? timeStamped() : QByteArray();
    case QtCriticalMsg:
        return severe("Critical");
    case QtFatalMsg:
        return severe("Fatal");
    }
    return QByteArray();
}

void LauncherLog::write(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray line = format(type, context, message);
    if (!line.isNull()) {
        // One write per line, so lines of the children copied beside them stay whole.
        const QByteArray whole = line + '\n';
        std::fwrite(whole.constData(), 1, size_t(whole.size()), out);
        std::fflush(out);
    }
    if (type == QtFatalMsg)
        std::abort();
}

void LauncherLog::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    static LauncherLog processLog;
    processLog.write(type, context, message);
}

void LauncherLog::install()
{
    qInstallMessageHandler(&LauncherLog::handler);
}
