#include "httpresponse.h"

#include "httprequest.h"

#include <QDebug>
#include <QIODevice>

#include <utility>

namespace {
bool kitHeader(const QByteArray& name)
{
    const QByteArray lower = name.toLower();
    return lower == "content-length" || lower == "transfer-encoding" || lower == "connection";
}
} // namespace

HttpResponse::HttpResponse(QIODevice* device, const HttpRequest& request)
    : m_device(device)
    , m_keepAlive(request.keepAlive())
    , m_http10(request.versionMajor() == 1 && request.versionMinor() == 0)
{
}

HttpResponse::HttpResponse(QIODevice* device)
    : m_device(device)
{
}

QByteArray HttpResponse::headerSafe(QByteArray text)
{
    text.replace('\r', QByteArray()).replace('\n', QByteArray()).replace('\0', QByteArray());
    return text;
}

void HttpResponse::setStatus(int code, const QByteArray& reasonPhrase)
{
    m_statusCode = code;
    m_reasonPhrase = headerSafe(reasonPhrase);
}

void HttpResponse::setStatus(HttpStatus status)
{
    setStatus(httpStatusCode(status), httpReasonPhrase(status));
}

void HttpResponse::setHeader(const QByteArray& name, const QByteArray& value)
{
    QByteArray safeName = headerSafe(name);
    safeName.replace(':', QByteArray()).replace(' ', QByteArray());
    if (safeName.isEmpty() || kitHeader(safeName))
        return;
    const QByteArray safeValue = headerSafe(value);
    for (auto& header : m_headers) {
        if (header.first.compare(safeName, Qt::CaseInsensitive) == 0) {
            header.second = safeValue;
            return;
        }
    }
    m_headers.append(qMakePair(safeName, safeValue));
}

void HttpResponse::setHeader(const QByteArray& name, int value)
{
    setHeader(name, QByteArray::number(value));
}

QByteArray HttpResponse::getHeader(const QByteArray& name) const
{
    for (const auto& header : m_headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    return QByteArray();
}

void HttpResponse::write(const QByteArray& data, bool lastPart)
{
    if (m_finished)
        return;
    if (!m_headersSent) {
        m_buffer.append(data);
        if (lastPart) {
            sendHeaders(m_buffer.size());
            m_device->write(m_buffer);
            m_buffer.clear();
            m_finished = true;
        } else if (m_buffer.size() > StreamThresholdBytes) {
            sendHeaders(-1);
            sendChunk(m_buffer);
            m_buffer.clear();
        }
        return;
    }
    sendChunk(data);
    if (lastPart) {
        if (m_chunked)
            m_device->write("0\r\n\r\n");
        m_finished = true;
    }
}

void HttpResponse::finish()
{
    write(QByteArray(), true);
}

void HttpResponse::stream(std::unique_ptr<QIODevice> source, qint64 length, qint64 pieceBytes)
{
    if (m_finished || m_headersSent || !m_buffer.isEmpty() || !source || length < 0
        || pieceBytes <= 0) {
        qWarning() << "HttpResponse: body to stream ignored: a part already written, or no source";
        return;
    }
    sendHeaders(length);
    m_finished = true;
    if (length > 0)
        m_stream = BodyStream { std::move(source), length, pieceBytes };
}

HttpResponse::BodyStream HttpResponse::takeBodyStream()
{
    return std::exchange(m_stream, BodyStream());
}

void HttpResponse::sendHeaders(qint64 contentLength)
{
    // A length unknown to an HTTP/1.0 client is told by closing.
    if (contentLength < 0 && m_http10)
        m_keepAlive = false;
    m_chunked = contentLength < 0 && !m_http10;

    QByteArray head;
    head.reserve(256);
    head += "HTTP/1.1 " + QByteArray::number(m_statusCode) + ' ' + m_reasonPhrase + "\r\n";
    for (const auto& header : m_headers)
        head += header.first + ": " + header.second + "\r\n";
    if (contentLength >= 0)
        head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    else if (m_chunked)
        head += "Transfer-Encoding: chunked\r\n";
    if (!m_keepAlive)
        head += "Connection: close\r\n";
    else if (m_http10)
        head += "Connection: keep-alive\r\n";
    head += "\r\n";
    m_device->write(head);
    m_headersSent = true;
}

void HttpResponse::sendChunk(const QByteArray& data)
{
    if (data.isEmpty())
        return;
    if (!m_chunked) {
        m_device->write(data);
        return;
    }
    m_device->write(QByteArray::number(data.size(), 16) + "\r\n");
    m_device->write(data);
    m_device->write("\r\n");
}
