#include "httprequest.h"

#include <algorithm>

namespace {
QByteArray formDecoded(QByteArray text)
{
    text.replace('+', ' ');
    return QByteArray::fromPercentEncoding(text);
}
} // namespace

QByteArray HttpRequest::getVersion() const
{
    return "HTTP/" + QByteArray::number(m_major) + '.' + QByteArray::number(m_minor);
}

QByteArray HttpRequest::getHeader(const QByteArray& name) const
{
    const QByteArray key = name.toLower();
    for (const auto& header : m_headers)
        if (header.first == key)
            return header.second;
    return QByteArray();
}

QList<QByteArray> HttpRequest::getHeaders(const QByteArray& name) const
{
    const QByteArray key = name.toLower();
    QList<QByteArray> values;
    for (const auto& header : m_headers)
        if (header.first == key)
            values.append(header.second);
    return values;
}

QByteArray HttpRequest::getParameter(const QByteArray& name) const
{
    const QList<QByteArray> values = getParameters(name);
    return values.isEmpty() ? QByteArray() : values.first();
}

QList<QByteArray> HttpRequest::getParameters(const QByteArray& name) const
{
    // QMultiMap lists the newest first; callers expect the order sent.
    QList<QByteArray> values = m_parameters.values(name);
    std::reverse(values.begin(), values.end());
    return values;
}

void HttpRequest::addParameters(const QByteArray& text)
{
    for (const QByteArray& pair : text.split('&')) {
        if (pair.isEmpty())
            continue;
        const int equals = pair.indexOf('=');
        const QByteArray name = formDecoded(equals < 0 ? pair : pair.left(equals));
        const QByteArray value = equals < 0 ? QByteArray() : formDecoded(pair.mid(equals + 1));
        m_parameters.insert(name, value);
    }
}
