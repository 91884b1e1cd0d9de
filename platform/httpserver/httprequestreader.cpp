#include "httprequestreader.h"

#include <llhttp.h>

#include <utility>

namespace {
const QByteArray MultipartType = "multipart/form-data";
const QByteArray FormType = "application/x-www-form-urlencoded";
const QByteArray ContinueExpectation = "100-continue";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The path and query of a request target that llhttp has checked: origin
// form "/p?q#f", "*", or absolute form "scheme://authority/p?q#f". False when
// the target names no path.
bool splitTarget(const QByteArray& target, QByteArray* path, QByteArray* query)
{
    int pathStart = 0;
    if (!target.startsWith('/') && !target.startsWith('*')) {
        const int authority = target.indexOf("://");
        if (authority < 0)
            return false;
        pathStart = target.indexOf('/', authority + 3);
        const int queryStart = target.indexOf('?', authority + 3);
        if (pathStart < 0 || (queryStart >= 0 && queryStart < pathStart))
            return false;
    }
    const int fragment = target.indexOf('#', pathStart);
    const int end = fragment < 0 ? target.size() : fragment;
    const int queryStart = target.indexOf('?', pathStart);
    if (queryStart >= 0 && queryStart < end) {
        *path = target.mid(pathStart, queryStart - pathStart);
        *query = target.mid(queryStart + 1, end - queryStart - 1);
    } else {
        *path = target.mid(pathStart, end - pathStart);
        query->clear();
    }
    return true;
}
} // namespace

// The parser's state for one connection and its callbacks, which fill the
// reader's request. Every callback that refuses sets the reader's error first.
struct HttpRequestReader::Parser
{
    explicit Parser(HttpRequestReader* owner)
        : reader(owner)
    {
        llhttp_init(&parser, HTTP_REQUEST, &callbacks());
        parser.data = this;
    }

    void beginMessage()
    {
        url.clear();
        field.clear();
        value.clear();
        inField = false;
        headerLines = 0;
        headerBytes = 0;
        bodyLimit = 0;
    }

    bool countHeaderBytes(size_t length)
    {
        headerBytes += qint64(length);
        if (headerBytes <= reader->m_limits.maxRequestSize)
            return true;
        reader->fail(HttpStatus::RequestHeaderFieldsTooLarge,
                     "request line and headers over the size limit");
        return false;
    }

    // The last byte before `at` that is not a blank, looking back into the
    // bytes of earlier calls when the current buffer has none.
    char lastNonBlankBefore(const char* at) const
    {
        for (const char* c = at; c > bufferStart;) {
            --c;
            if (!isBlank(*c))
                return *c;
        }
        return lastNonBlank;
    }

    // Keeps what lastNonBlankBefore() needs of the bytes the parser has taken.
    void consumed(const char* data, size_t length)
    {
        for (const char* c = data + length; c > data;) {
            --c;
            if (!isBlank(*c)) {
                lastNonBlank = *c;
                return;
            }
        }
    }

    static Parser* of(llhttp_t* p) { return static_cast<Parser*>(p->data); }

    static int onMessageBegin(llhttp_t* p)
    {
        Parser* self = of(p);
        self->beginMessage();
        self->reader->m_request = HttpRequest();
        self->reader->m_messageStarted = true;
        self->reader->m_continueRequested = false;
        return 0;
    }

    static int onUrl(llhttp_t* p, const char* at, size_t length)
    {
        Parser* self = of(p);
        if (!self->countHeaderBytes(length))
            return -1;
        self->url.append(at, int(length));
        return 0;
    }

    static int onHeaderField(llhttp_t* p, const char* at, size_t length)
    {
        Parser* self = of(p);
        if (!self->inField) {
            self->inField = true;
            if (++self->headerLines > MaxHeaderLines) {
                self->reader->fail(HttpStatus::RequestHeaderFieldsTooLarge,
                                   "too many header lines");
                return -1;
            }
        }
        if (!self->countHeaderBytes(length))
            return -1;
        self->field.append(at, int(length));
        return 0;
    }

    static int onHeaderValue(llhttp_t* p, const char* at, size_t length)
    {
        Parser* self = of(p);
        if (length == 0)
            return 0; // an empty value, or the line's end found in a new buffer
        // llhttp takes a line that starts with a blank as the continuation of
        // the value above it (obs-fold); a value that follows a line end
        // instead of the colon is one. Such a request is refused, not joined.
        if (self->lastNonBlankBefore(at) == '\n') {
            self->reader->fail(HttpStatus::BadRequest, "header value folded over lines");
            return -1;
        }
        if (!self->countHeaderBytes(length))
            return -1;
        self->value.append(at, int(length));
        return 0;
    }

    static int onHeaderValueComplete(llhttp_t* p)
    {
        Parser* self = of(p);
        self->reader->m_request.m_headers.append(
            qMakePair(self->field.toLower(), self->value.trimmed()));
        self->field.clear();
        self->value.clear();
        self->inField = false;
        return 0;
    }

    static int onHeadersComplete(llhttp_t* p)
    {
        Parser* self = of(p);
        HttpRequestReader* reader = self->reader;
        HttpRequest& request = reader->m_request;

        request.m_method = llhttp_method_name(llhttp_method_t(p->method));
        request.m_major = p->http_major;
        request.m_minor = p->http_minor;
        if (p->method == HTTP_CONNECT) {
            reader->fail(HttpStatus::BadRequest, "CONNECT is not served");
            return -1;
        }
        if (!splitTarget(self->url, &request.m_rawPath, &request.m_query)) {
            reader->fail(HttpStatus::BadRequest, "invalid request target");
            return -1;
        }
        request.m_path = QByteArray::fromPercentEncoding(request.m_rawPath);
        request.addParameters(request.m_query);

        // HTTP/1.1 names exactly one host; an older request may name none.
        const int hosts = request.getHeaders("Host").size();
        if (hosts > 1 || (hosts == 0 && (p->http_major > 1 || p->http_minor >= 1))) {
            reader->fail(HttpStatus::BadRequest,
                         "HTTP/1.1 request without exactly one Host header");
            return -1;
        }

        const bool multipart
            = request.getHeader("Content-Type").trimmed().toLower().startsWith(MultipartType);
        self->bodyLimit
            = multipart ? reader->m_limits.maxMultiPartSize : reader->m_limits.maxRequestSize;
        const bool hasLength = (p->flags & F_CONTENT_LENGTH) != 0;
        if (hasLength && p->content_length > quint64(self->bodyLimit)) {
            reader->fail(HttpStatus::PayloadTooLarge, "announced body over the size limit");
            return -1;
        }
        // The client holds the body back until it hears the request is taken
        // (an HTTP/1.0 client never does).
        const bool bodyFollows = (p->flags & F_CHUNKED) || (hasLength && p->content_length > 0);
        const bool http11 = p->http_major == 1 && p->http_minor >= 1;
        reader->m_continueRequested
            = http11 && bodyFollows && request.getHeader("Expect").toLower() == ContinueExpectation;
        // An upgrade is not taken up: the request is answered, then the
        // connection ends, as its further bytes are not HTTP.
        request.m_keepAlive = llhttp_should_keep_alive(p) != 0 && !p->upgrade;
        return 0;
    }

    static int onBody(llhttp_t* p, const char* at, size_t length)
    {
        Parser* self = of(p);
        HttpRequest& request = self->reader->m_request;
        if (qint64(request.m_body.size()) + qint64(length) > self->bodyLimit) {
            self->reader->fail(HttpStatus::PayloadTooLarge, "body over the size limit");
            return -1;
        }
        request.m_body.append(at, int(length));
        return 0;
    }

    static int onMessageComplete(llhttp_t* p)
    {
        Parser* self = of(p);
        HttpRequestReader* reader = self->reader;
        HttpRequest& request = reader->m_request;
        if (request.getHeader("Content-Type").trimmed().toLower().startsWith(FormType))
            request.addParameters(request.m_body);
        reader->m_state = State::Complete;
        reader->m_messageStarted = false;
        reader->m_continueRequested = false;
        // Pipelined bytes wait until this request is answered.
        return HPE_PAUSED;
    }

    static const llhttp_settings_t& callbacks()
    {
        static const llhttp_settings_t settings = [] {
            llhttp_settings_t s;
            llhttp_settings_init(&s);
            s.on_message_begin = &Parser::onMessageBegin;
            s.on_url = &Parser::onUrl;
            s.on_header_field = &Parser::onHeaderField;
            s.on_header_value = &Parser::onHeaderValue;
            s.on_header_value_complete = &Parser::onHeaderValueComplete;
            s.on_headers_complete = &Parser::onHeadersComplete;
            s.on_body = &Parser::onBody;
            s.on_message_complete = &Parser::onMessageComplete;
            return s;
        }();
        return settings;
    }

    HttpRequestReader* reader;
    llhttp_t parser;
    const char* bufferStart = nullptr; // the bytes of the llhttp_execute() under way
    char lastNonBlank = '\n'; // of the bytes before bufferStart
    QByteArray url;
    QByteArray field;
    QByteArray value;
    bool inField = false;
    int headerLines = 0;
    qint64 headerBytes = 0;
    qint64 bodyLimit = 0;
};

HttpRequestReader::HttpRequestReader(const Limits& limits)
    : m_limits(limits)
    , m_parser(std::make_unique<Parser>(this))
{
}

HttpRequestReader::~HttpRequestReader() = default;

HttpRequestReader::State HttpRequestReader::feed(const QByteArray& bytes)
{
    if (m_state == State::Error || m_protocolChanged)
        return m_state;
    m_pending.append(bytes);
    if (m_state == State::Complete)
        return m_state;
    return parse();
}

HttpRequest HttpRequestReader::takeRequest()
{
    return std::exchange(m_request, HttpRequest());
}

HttpRequestReader::State HttpRequestReader::next()
{
    if (m_state != State::Complete)
        return m_state;
    m_state = State::Incomplete;
    if (m_protocolChanged)
        return m_state;
    llhttp_resume(&m_parser->parser);
    return parse();
}

bool HttpRequestReader::requestStarted() const
{
    return m_messageStarted || !m_pending.isEmpty();
}

bool HttpRequestReader::takeContinueRequest()
{
    const bool requested = m_continueRequested && m_state == State::Incomplete;
    m_continueRequested = false;
    return requested;
}

HttpRequestReader::State HttpRequestReader::parse()
{
    if (m_pending.isEmpty())
        return m_state;
    llhttp_t* p = &m_parser->parser;
    const char* data = m_pending.constData();
    m_parser->bufferStart = data;
    const llhttp_errno_t error = llhttp_execute(p, data, size_t(m_pending.size()));
    m_parser->bufferStart = nullptr;
    if (m_state == State::Error) {
        m_pending.clear();
        return m_state;
    }
    if (error == HPE_PAUSED_UPGRADE) {
        // Only after the request that asked for it has been answered.
        m_protocolChanged = true;
        m_pending.clear();
        return m_state;
    }
    if (error != HPE_OK && error != HPE_PAUSED) {
        fail(HttpStatus::BadRequest,
             QByteArray(llhttp_errno_name(error)) + ": " + llhttp_get_error_reason(p));
        m_pending.clear();
        return m_state;
    }
    // Paused: the parser stopped after the request's last byte.
    const size_t parsed
        = error == HPE_PAUSED ? size_t(llhttp_get_error_pos(p) - data) : size_t(m_pending.size());
    m_parser->consumed(data, parsed);
    m_pending.remove(0, int(parsed));
    if (m_state == State::Complete && p->upgrade) {
        m_protocolChanged = true; // not HTTP; the connection ends after the answer
        m_pending.clear();
    }
    return m_state;
}

void HttpRequestReader::fail(HttpStatus status, const QByteArray& text)
{
    if (m_state == State::Error)
        return;
    m_state = State::Error;
    m_errorStatus = status;
    m_errorText = text;
}
