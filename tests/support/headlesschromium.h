#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebSocket>

#include <optional>

// A real browser for tests of the web services: Debian's Chromium, headless,
// a child process in the test's own network namespace with a new, empty
// profile, driven over its DevTools protocol on loopback. One page (tab).
// Lives in the test's thread; every wait runs the event loop, so servers in
// that thread go on answering meanwhile.
class HeadlessChromium : public QObject
{
    Q_OBJECT
public:
    // Bound on the browser's start and on each call into it.
    static constexpr int WaitMs = 30000;

    explicit HeadlessChromium(QObject* parent = nullptr);
    // Closes the browser and waits for it to end.
    ~HeadlessChromium() override;

    // Starts the browser with a page of `width` x `height` CSS pixels.
    bool start(int width, int height);
    // Loads `url` into the page; true once its load event has fired.
    bool load(const QUrl& url);
    // Evaluates `expression` in the page, waiting for it when it is a
    // promise, and gives its value as JSON. An exception sets `ok` false
    // and errorString().
    QJsonValue evaluate(const QString& expression, bool* ok);
    // Saves what the page shows, as a PNG file (directories made).
    bool screenshot(const QString& path);

    QString errorString() const { return m_error; }
    // What the page wrote to its console and the exceptions it did not
    // catch, in order.
    QStringList console() const { return m_console; }
    // The browser's own output, for a failure's message.
    QString browserLog() const;

private:
    // One DevTools call, to the page's session unless `toBrowser`; the
    // answer's "result", or nothing (with errorString()) on an error.
    std::optional<QJsonObject> call(const QString& method, const QJsonObject& params = {},
                                    bool toBrowser = false);
    void received(const QString& text);
    bool fail(const QString& error);

    QTemporaryDir m_profile;
    QProcess m_browser;
    QWebSocket m_devTools;
    int m_lastId = 0;
    QHash<int, QJsonObject> m_answers;
    QString m_session;
    bool m_loaded = false;
    QString m_error;
    QStringList m_console;
};
