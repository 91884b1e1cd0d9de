#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMultiMap>
#include <QPair>

// One HTTP request as the request reader completed it: method, target, headers,
// body and the decoded parameters of the query (and of a form-encoded body).
// A plain value; the handler thread that answers it owns it.
class HttpRequest
{
public:
    QByteArray getMethod() const { return m_method; }
    // The path of the target, percent-decoded.
    QByteArray getPath() const { return m_path; }
    // The path of the target as it was sent.
    QByteArray getRawPath() const { return m_rawPath; }
    QByteArray getQuery() const { return m_query; }
    // "HTTP/1.0" or "HTTP/1.1".
    QByteArray getVersion() const;
    QByteArray getBody() const { return m_body; }
    // The first header of that name (case-insensitive); empty when absent.
    QByteArray getHeader(const QByteArray& name) const;
    QList<QByteArray> getHeaders(const QByteArray& name) const;
    // The first decoded parameter of that name; empty when absent.
    QByteArray getParameter(const QByteArray& name) const;
    QList<QByteArray> getParameters(const QByteArray& name) const;
    bool hasParameter(const QByteArray& name) const { return m_parameters.contains(name); }
    // Whether the connection may carry a further request after the answer.
    bool keepAlive() const { return m_keepAlive; }
    int versionMajor() const { return m_major; }
    int versionMinor() const { return m_minor; }
    // The address of the client that sent the request.
    QHostAddress getPeerAddress() const { return m_peerAddress; }
    void setPeerAddress(const QHostAddress& address) { m_peerAddress = address; }

private:
    friend class HttpRequestReader;
    // Adds the parameters of an "a=b&c=d" text ('+' for a blank, %XX escapes).
    void addParameters(const QByteArray& text);

    QByteArray m_method;
    QByteArray m_path;
    QByteArray m_rawPath;
    QByteArray m_query;
    QByteArray m_body;
    QList<QPair<QByteArray, QByteArray>> m_headers; // names in lower case, in order
    QMultiMap<QByteArray, QByteArray> m_parameters;
    bool m_keepAlive = false;
    int m_major = 1;
    int m_minor = 1;
    QHostAddress m_peerAddress;
};
