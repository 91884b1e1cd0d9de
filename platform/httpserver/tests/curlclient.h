#pragma once

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QStringList>
#include <QTimer>

// curl as a child process in the test's network namespace, waited for with
// the event loop running (the server under test lives in the same thread).
struct CurlAnswer
{
    int exitCode = -1;
    QByteArray status; // "200", "" when there was no answer
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;
    QByteArray raw; // standard output as received
    QByteArray errors; // standard error

    QByteArray header(const QByteArray& name) const
    {
        for (const auto& header : headers)
            if (header.first == name.toLower())
                return header.second;
        return QByteArray();
    }
    bool hasHeader(const QByteArray& name) const
    {
        for (const auto& header : headers)
            if (header.first == name.toLower())
                return true;
        return false;
    }
    int statusCode() const { return status.toInt(); }
};

class CurlClient
{
public:
    static constexpr int WaitMs = 30000;

    // Runs curl with `arguments` and returns its output, unparsed.
    static CurlAnswer run(const QStringList& arguments, int waitMs = WaitMs)
    {
        CurlAnswer answer;
        QProcess process;
        // The event loop keeps running, so a server in this thread answers.
        QEventLoop loop;
        QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                         &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        process.start(QStringLiteral("curl"), arguments);
        loop.exec();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(WaitMs);
            return answer;
        }
        answer.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        answer.raw = process.readAllStandardOutput();
        answer.errors = process.readAllStandardError();
        return answer;
    }

    // One request (curl -i): the answer's status line, headers and body.
    static CurlAnswer request(const QStringList& arguments, int waitMs = WaitMs)
    {
        QStringList all { QStringLiteral("-sS"), QStringLiteral("-i"), QStringLiteral("--max-time"),
                          QString::number(waitMs / 1000) };
        all += arguments;
        CurlAnswer answer = run(all, waitMs + 5000);
        parse(&answer, answer.raw);
        return answer;
    }

    // Raw bytes over a plain connection (curl telnet://, uploading a file);
    // curl ends when the server closes the connection.
    static CurlAnswer raw(const QString& url, const QByteArray& bytes,
                          const QStringList& extra = {}, int waitMs = WaitMs)
    {
        const QString path
            = QDir::temp().filePath(QStringLiteral("raw-request-%1").arg(++counter()));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return CurlAnswer();
        file.close();
        QStringList all { QStringLiteral("-sS"), QStringLiteral("--max-time"),
                          QString::number(waitMs / 1000), QStringLiteral("-T"), path };
        all += extra;
        all += url;
        CurlAnswer answer = run(all, waitMs + 5000);
        parse(&answer, answer.raw);
        return answer;
    }

    // Splits the first final answer of `bytes` (after any 1xx ones) into
    // status, headers and body.
    static void parse(CurlAnswer* answer, QByteArray bytes)
    {
        while (bytes.startsWith("HTTP/1.1 1") && bytes.indexOf("\r\n\r\n") > 0)
            bytes = bytes.mid(bytes.indexOf("\r\n\r\n") + 4);
        const int end = bytes.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = bytes.left(end).split('\n');
        QByteArray statusLine = lines.first();
        if (statusLine.endsWith('\r'))
            statusLine.chop(1); // a reason phrase may end in a blank
        const QList<QByteArray> parts = statusLine.split(' ');
        answer->status = parts.value(1);
        const int reasonAt = statusLine.indexOf(' ', statusLine.indexOf(' ') + 1);
        answer->reason = reasonAt < 0 ? QByteArray() : statusLine.mid(reasonAt + 1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                answer->headers.append(
                    qMakePair(line.left(colon).toLower(), line.mid(colon + 1).trimmed()));
        }
        answer->body = bytes.mid(end + 4);
    }

    // The status lines of every answer in `raw`, in order.
    static QList<QByteArray> statusLines(const QByteArray& raw)
    {
        QList<QByteArray> lines;
        for (const QByteArray& line : raw.split('\n'))
            if (line.startsWith("HTTP/1."))
                lines.append(line.trimmed());
        return lines;
    }

private:
    static int& counter()
    {
        static int value = 0;
        return value;
    }
};
