#pragma once

#include "httpstatus.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <memory>

class HttpRequest;
class QIODevice;

// The answer to one request, written to the connection's device in the
// handler thread that serves the request. A handler sets the status and
// headers and writes the body, in parts if it likes; the kit completes the
// answer after the handler returns (an answer nobody wrote is 200 with no
// body). A small body goes out in one piece with its Content-Length; one that
// grows past StreamThresholdBytes before its last part goes out chunked
// (HTTP/1.0: delimited by the end of the connection). A body too large to
// hold, a file say, is streamed: the kit reads it a piece at a time while
// the connection takes it.
//
// Everything that goes into the status line or a header has CR, LF and NUL
// removed here: handlers put request text into reason phrases and headers,
// and no request may add a header or split the answer.
class HttpResponse
{
public:
    static constexpr int StreamThresholdBytes = 64 * 1024;

    // An answer to `request` on `device`, which must outlive it.
    HttpResponse(QIODevice* device, const HttpRequest& request);
    // An answer to a request the kit could not read: always the last one.
    explicit HttpResponse(QIODevice* device);

    void setStatus(int code, const QByteArray& reasonPhrase);
    // The kit's own status with its usual reason phrase.
    void setStatus(HttpStatus status);
    int getStatusCode() const { return m_statusCode; }
    QByteArray getReasonPhrase() const { return m_reasonPhrase; }

    // Replaces a header of that name. Content-Length, Transfer-Encoding and
    // Connection belong to the kit and are ignored.
    void setHeader(const QByteArray& name, const QByteArray& value);
    void setHeader(const QByteArray& name, int value);
    QByteArray getHeader(const QByteArray& name) const;

    // Writes a part of the body; `lastPart` ends the answer.
    void write(const QByteArray& data, bool lastPart = false);
    // Ends the answer when the handler did not.
    void finish();

    // A body the kit reads while it sends it.
    struct BodyStream
    {
        std::unique_ptr<QIODevice> source;
        qint64 remaining = 0; // bytes still to read and send
        qint64 pieceBytes = 0; // read and written at a time
    };
    // Ends the answer with `length` bytes (its Content-Length) read from
    // `source` in pieces of `pieceBytes`, each written once the connection
    // has taken the one before: however large the body, one piece is held.
    // A source that ends early cuts the connection. Only as the first and
    // only write; otherwise ignored.
    void stream(std::unique_ptr<QIODevice> source, qint64 length, qint64 pieceBytes);
    // The streamed body, for the kit to send after the handler returned.
    BodyStream takeBodyStream();
    bool isFinished() const { return m_finished; }

    // Asks that the connection end after this answer.
    void setCloseConnection() { m_keepAlive = false; }
    bool closesConnection() const { return !m_keepAlive; }

    // The text as it goes into the status line or a header.
    static QByteArray headerSafe(QByteArray text);

private:
    void sendHeaders(qint64 contentLength);
    void sendChunk(const QByteArray& data);

    QIODevice* m_device;
    int m_statusCode = httpStatusCode(HttpStatus::Ok);
    QByteArray m_reasonPhrase = httpReasonPhrase(HttpStatus::Ok);
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_buffer; // body not yet sent
    BodyStream m_stream;
    bool m_keepAlive = false;
    bool m_http10 = false;
    bool m_headersSent = false;
    bool m_chunked = false;
    bool m_finished = false;
};
