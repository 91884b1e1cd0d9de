#include "headlesschromium.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QtTest>

namespace {
const QString Program = QStringLiteral("chromium");
// Written by the browser into its profile once DevTools listens: the port,
// then the browser's path.
const QString ActivePortFile = QStringLiteral("DevToolsActivePort");
const QString LogFile = QStringLiteral("chromium.log");
constexpr int CloseWaitMs = 10000;
} // namespace

HeadlessChromium::HeadlessChromium(QObject* parent)
    : QObject(parent)
    , m_profile(QDir::temp().filePath(QStringLiteral("chromium-profile-XXXXXX")))
{
    connect(&m_devTools, &QWebSocket::textMessageReceived, this, &HeadlessChromium::received);
}

HeadlessChromium::~HeadlessChromium()
{
    if (m_browser.state() == QProcess::NotRunning)
        return;
    // Closed in order, so that its helper processes end with it. The
    // answer may never come: the browser ends instead.
    if (m_devTools.state() == QAbstractSocket::ConnectedState) {
        const QJsonObject close { { QStringLiteral("id"), ++m_lastId },
                                  { QStringLiteral("method"), QStringLiteral("Browser.close") } };
        m_devTools.sendTextMessage(
            QString::fromUtf8(QJsonDocument(close).toJson(QJsonDocument::Compact)));
        m_devTools.flush();
    }
    if (!m_browser.waitForFinished(CloseWaitMs)) {
        m_browser.terminate();
        if (!m_browser.waitForFinished(CloseWaitMs))
            m_browser.kill();
        m_browser.waitForFinished(CloseWaitMs);
    }
}

bool HeadlessChromium::fail(const QString& error)
{
    m_error = error;
    return false;
}

QString HeadlessChromium::browserLog() const
{
    QFile log(QDir(m_profile.path()).filePath(LogFile));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

bool HeadlessChromium::start(int width, int height)
{
    if (!m_profile.isValid())
        return fail(QStringLiteral("no profile directory"));
    const QString program = QStandardPaths::findExecutable(Program);
    if (program.isEmpty())
        return fail(QStringLiteral("chromium is not installed (scripts/install-deps)"));
    // The profile holds the log too: a helper process that outlives the
    // browser holds no pipe of the test's.
    const QString profile = m_profile.path() + QStringLiteral("/profile");
    m_browser.setStandardOutputFile(QDir(m_profile.path()).filePath(LogFile));
    m_browser.setStandardErrorFile(QDir(m_profile.path()).filePath(LogFile), QIODevice::Append);
    m_browser.start(
        program,
        { QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
          QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
          QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
          QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
          QStringLiteral("--user-data-dir=") + profile, QStringLiteral("--remote-debugging-port=0"),
          QStringLiteral("--window-size=%1,%2").arg(width).arg(height),
          QStringLiteral("about:blank") });
    if (!m_browser.waitForStarted(WaitMs))
        return fail(QStringLiteral("chromium did not start: ") + m_browser.errorString());

    QStringList active;
    const bool listening = QTest::qWaitFor(
        [&] {
            QFile file(QDir(profile).filePath(ActivePortFile));
            if (file.open(QIODevice::ReadOnly))
                active = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            return (active.size() >= 2 && !active.at(1).isEmpty())
                || m_browser.state() == QProcess::NotRunning;
        },
        WaitMs);
    if (!listening || active.size() < 2)
        return fail(QStringLiteral("chromium's DevTools did not listen"));
    m_devTools.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(active.at(0), active.at(1))));
    if (!QTest::qWaitFor([&] { return m_devTools.state() == QAbstractSocket::ConnectedState; },
                         WaitMs))
        return fail(QStringLiteral("no DevTools connection: ") + m_devTools.errorString());

    // The tab it opened with about:blank.
    const std::optional<QJsonObject> targets = call(QStringLiteral("Target.getTargets"), {}, true);
    if (!targets)
        return false;
    QString page;
    for (const QJsonValue& target : targets->value(QStringLiteral("targetInfos")).toArray())
        if (target.toObject().value(QStringLiteral("type")) == QLatin1String("page"))
            page = target.toObject().value(QStringLiteral("targetId")).toString();
    if (page.isEmpty())
        return fail(QStringLiteral("chromium opened no page"));
    const std::optional<QJsonObject> attached
        = call(QStringLiteral("Target.attachToTarget"),
               { { QStringLiteral("targetId"), page }, { QStringLiteral("flatten"), true } }, true);
    if (!attached)
        return false;
    m_session = attached->value(QStringLiteral("sessionId")).toString();
    // The window's size leaves room for a frame it does not draw: the page
    // itself is given the size asked for.
    return call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                { { QStringLiteral("width"), width },
                  { QStringLiteral("height"), height },
                  { QStringLiteral("deviceScaleFactor"), 1 },
                  { QStringLiteral("mobile"), false } })
        && call(QStringLiteral("Page.enable")) && call(QStringLiteral("Runtime.enable"));
}

bool HeadlessChromium::load(const QUrl& url)
{
    m_loaded = false;
    const std::optional<QJsonObject> navigated
        = call(QStringLiteral("Page.navigate"), { { QStringLiteral("url"), url.toString() } });
    if (!navigated)
        return false;
    const QString error = navigated->value(QStringLiteral("errorText")).toString();
    if (!error.isEmpty())
        return fail(url.toString() + QStringLiteral(": ") + error);
    if (!QTest::qWaitFor([&] { return m_loaded; }, WaitMs))
        return fail(url.toString() + QStringLiteral(": not loaded"));
    return true;
}

QJsonValue HeadlessChromium::evaluate(const QString& expression, bool* ok)
{
    *ok = false;
    const std::optional<QJsonObject> evaluated
        = call(QStringLiteral("Runtime.evaluate"),
               { { QStringLiteral("expression"), expression },
                 { QStringLiteral("awaitPromise"), true },
                 { QStringLiteral("returnByValue"), true } });
    if (!evaluated)
        return QJsonValue();
    const QJsonObject exception = evaluated->value(QStringLiteral("exceptionDetails")).toObject();
    if (!exception.isEmpty()) {
        const QString thrown = exception.value(QStringLiteral("exception"))
                                   .toObject()
                                   .value(QStringLiteral("description"))
                                   .toString();
        fail(expression + QStringLiteral(": ")
             + (thrown.isEmpty() ? exception.value(QStringLiteral("text")).toString() : thrown));
        return QJsonValue();
    }
    *ok = true;
    return evaluated->value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
}

bool HeadlessChromium::screenshot(const QString& path)
{
    const std::optional<QJsonObject> shot
        = call(QStringLiteral("Page.captureScreenshot"), { { QStringLiteral("format"), "png" } });
    if (!shot)
        return false;
    const QByteArray png
        = QByteArray::fromBase64(shot->value(QStringLiteral("data")).toString().toLatin1());
    QFile file(path);
    if (png.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath())
        || !file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
        return fail(QStringLiteral("could not save ") + path);
    qInfo().noquote() << "Screenshot:" << path;
    return true;
}

std::optional<QJsonObject> HeadlessChromium::call(const QString& method, const QJsonObject& params,
                                                  bool toBrowser)
{
    const int id = ++m_lastId;
    QJsonObject message { { QStringLiteral("id"), id },
                          { QStringLiteral("method"), method },
                          { QStringLiteral("params"), params } };
    if (!toBrowser)
        message.insert(QStringLiteral("sessionId"), m_session);
    m_devTools.sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    if (!QTest::qWaitFor([&] { return m_answers.contains(id); }, WaitMs)) {
        fail(method + QStringLiteral(": no answer"));
        return std::nullopt;
    }
    const QJsonObject answer = m_answers.take(id);
    const QJsonObject error = answer.value(QStringLiteral("error")).toObject();
    if (!error.isEmpty()) {
        fail(method + QStringLiteral(": ") + error.value(QStringLiteral("message")).toString());
        return std::nullopt;
    }
    return answer.value(QStringLiteral("result")).toObject();
}

void HeadlessChromium::received(const QString& text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    if (message.contains(QStringLiteral("id"))) {
        m_answers.insert(message.value(QStringLiteral("id")).toInt(), message);
        return;
    }
    if (message.value(QStringLiteral("sessionId")).toString() != m_session)
        return;
    const QString event = message.value(QStringLiteral("method")).toString();
    const QJsonObject params = message.value(QStringLiteral("params")).toObject();
    if (event == QLatin1String("Page.loadEventFired")) {
        m_loaded = true;
    } else if (event == QLatin1String("Runtime.consoleAPICalled")) {
        QStringList parts;
        for (const QJsonValue& argument : params.value(QStringLiteral("args")).toArray()) {
            const QJsonObject object = argument.toObject();
            const QJsonValue value = object.value(QStringLiteral("value"));
            parts << (value.isString() ? value.toString()
                                       : object.value(QStringLiteral("description")).toString());
        }
        m_console << parts.join(QLatin1Char(' '));
        qInfo().noquote() << "page console:" << m_console.last();
    } else if (event == QLatin1String("Runtime.exceptionThrown")) {
        const QJsonObject details = params.value(QStringLiteral("exceptionDetails")).toObject();
        m_console << QStringLiteral("uncaught: ")
                + details.value(QStringLiteral("exception"))
                      .toObject()
                      .value(QStringLiteral("description"))
                      .toString();
        qWarning().noquote() << "page" << m_console.last();
    }
}
