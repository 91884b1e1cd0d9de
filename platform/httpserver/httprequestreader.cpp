#include "httprequestreader.h"

#include <http_parser.h>

#include <utility>

namespace {
constexpr int BadRequest = 400;
constexpr int PayloadTooLarge = 413;
constexpr int HeadersTooLarge = 431;

const QByteArray MultipartType = "multipart/form-data";
const QByteArray FormType = "application/x-www-form-urlencoded";
} // namespace

// The parser's state for one request and its callbacks, which fill the
// reader's request. Every callback that refuses sets the reader's error first.
struct HttpRequestReader::Parser
{
    explicit Parser(HttpRequestReader* owner)
        : reader(owner)
    {
        http_parser_init(&parser, HTTP_REQUEST);
        parser.data = this;
    }

    void beginMessage()
    {
        url.clear();
        field.clear();
        value.clear();
        inValue = false;
        headerLines = 0;
        headerBytes = 0;
        bodyLimit = 0;
    }

    bool countHeaderBytes(size_t length)
    {
        headerBytes += qint64(length);
        if (headerBytes <= reader->m_limits.maxRequestSize)
            return true;
        reader->fail(HeadersTooLarge, "request line and headers over the size limit");
        return false;
    }

    void finishHeader()
    {
        if (inValue || !field.isEmpty())
            reader->m_request.m_headers.append(qMakePair(field.toLower(), value.trimmed()));
        field.clear();
        value.clear();
        inValue = false;
    }

    static Parser* of(http_parser* p) { return static_cast<Parser*>(p->data); }

    static int onMessageBegin(http_parser* p)
    {
        Parser* self = of(p);
        self->beginMessage();
        self->reader->m_request = HttpRequest();
        self->reader->m_messageStarted = true;
        return 0;
    }

    static int onUrl(http_parser* p, const char* at, size_t length)
    {
        Parser* self = of(p);
        if (!self->countHeaderBytes(length))
            return -1;
        self->url.append(at, int(length));
        return 0;
    }

    static int onHeaderField(http_parser* p, const char* at, size_t length)
    {
        Parser* self = of(p);
        if (self->inValue || self->headerLines == 0) {
            self->finishHeader();
            if (++self->headerLines > MaxHeaderLines) {
                self->reader->fail(HeadersTooLarge, "too many header lines");
                return -1;
            }
        }
        if (!self->countHeaderBytes(length))
            return -1;
        self->field.append(at, int(length));
        return 0;
    }

    static int onHeaderValue(http_parser* p, const char* at, size_t length)
    {
        Parser* self = of(p);
        if (!self->countHeaderBytes(length))
            return -1;
        self->inValue = true;
        self->value.append(at, int(length));
        return 0;
    }

    static int onHeadersComplete(http_parser* p)
    {
        Parser* self = of(p);
        HttpRequestReader* reader = self->reader;
        HttpRequest& request = reader->m_request;
        self->finishHeader();

        request.m_method = http_method_str(http_method(p->method));
        request.m_major = p->http_major;
        request.m_minor = p->http_minor;
        if (p->method == HTTP_CONNECT) {
            reader->fail(BadRequest, "CONNECT is not served");
            return -1;
        }
        if (!self->splitTarget())
            return -1;

        // HTTP/1.1 names exactly one host; an older request may name none.
        const int hosts = request.getHeaders("Host").size();
        if (hosts > 1 || (hosts == 0 && (p->http_major > 1 || p->http_minor >= 1))) {
            reader->fail(BadRequest, "HTTP/1.1 request without exactly one Host header");
            return -1;
        }

        const bool multipart
            = request.getHeader("Content-Type").trimmed().toLower().startsWith(MultipartType);
        self->bodyLimit
            = multipart ? reader->m_limits.maxMultiPartSize : reader->m_limits.maxRequestSize;
        if ((p->flags & F_CONTENTLENGTH) && p->content_length > quint64(self->bodyLimit)) {
            reader->fail(PayloadTooLarge, "announced body over the size limit");
            return -1;
        }
        // An upgrade is not taken up: the request is answered, then the
        // connection ends, as its further bytes are not HTTP.
        request.m_keepAlive = http_should_keep_alive(p) != 0 && !p->upgrade;
        return 0;
    }

    // The path and query of the target; false (with the error) when the
    // target is not a URL.
    bool splitTarget()
    {
        HttpRequest& request = reader->m_request;
        http_parser_url parts;
        http_parser_url_init(&parts);
        if (url.isEmpty()
            || http_parser_parse_url(url.constData(), size_t(url.size()), 0, &parts) != 0
            || !(parts.field_set & (1 << UF_PATH))) {
            reader->fail(BadRequest, "invalid request target");
            return false;
        }
        const auto field = [this, &parts](http_parser_url_fields which) {
            if (!(parts.field_set & (1 << which)))
                return QByteArray();
            return url.mid(parts.field_data[which].off, parts.field_data[which].len);
        };
        request.m_rawPath = field(UF_PATH);
        request.m_path = QByteArray::fromPercentEncoding(request.m_rawPath);
        request.m_query = field(UF_QUERY);
        request.addParameters(request.m_query);
        return true;
    }

    static int onBody(http_parser* p, const char* at, size_t length)
    {
        Parser* self = of(p);
        HttpRequest& request = self->reader->m_request;
        if (qint64(request.m_body.size()) + qint64(length) > self->bodyLimit) {
            self->reader->fail(PayloadTooLarge, "body over the size limit");
            return -1;
        }
        request.m_body.append(at, int(length));
        return 0;
    }

    static int onMessageComplete(http_parser* p)
    {
        Parser* self = of(p);
        HttpRequest& request = self->reader->m_request;
        if (request.getHeader("Content-Type").trimmed().toLower().startsWith(FormType))
            request.addParameters(request.m_body);
        self->reader->m_state = State::Complete;
        self->reader->m_messageStarted = false;
        // Pipelined bytes wait until this request is answered.
        http_parser_pause(p, 1);
        return 0;
    }

    static const http_parser_settings& callbacks()
    {
        static const http_parser_settings settings = [] {
            http_parser_settings s;
            http_parser_settings_init(&s);
            s.on_message_begin = &Parser::onMessageBegin;
            s.on_url = &Parser::onUrl;
            s.on_header_field = &Parser::onHeaderField;
            s.on_header_value = &Parser::onHeaderValue;
            s.on_headers_complete = &Parser::onHeadersComplete;
            s.on_body = &Parser::onBody;
            s.on_message_complete = &Parser::onMessageComplete;
            return s;
        }();
        return settings;
    }

    HttpRequestReader* reader;
    http_parser parser;
    QByteArray url;
    QByteArray field;
    QByteArray value;
    bool inValue = false;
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
    if (m_state == State::Error)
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
    http_parser_pause(&m_parser->parser, 0);
    return parse();
}

bool HttpRequestReader::requestStarted() const
{
    return m_messageStarted || !m_pending.isEmpty();
}

HttpRequestReader::State HttpRequestReader::parse()
{
    if (m_pending.isEmpty())
        return m_state;
    http_parser* p = &m_parser->parser;
    const size_t parsed = http_parser_execute(p, &Parser::callbacks(), m_pending.constData(),
                                              size_t(m_pending.size()));
    if (m_state == State::Error) {
        m_pending.clear();
        return m_state;
    }
    const http_errno error = HTTP_PARSER_ERRNO(p);
    if (error != HPE_OK && error != HPE_PAUSED) {
        fail(error == HPE_HEADER_OVERFLOW ? HeadersTooLarge : BadRequest,
             http_errno_description(error));
        m_pending.clear();
        return m_state;
    }
    m_pending.remove(0, int(parsed));
    if (m_state == State::Complete && p->upgrade)
        m_pending.clear(); // not HTTP; the connection ends after the answer
    return m_state;
}

void HttpRequestReader::fail(int status, const QByteArray& text)
{
    if (m_state == State::Error)
        return;
    m_state = State::Error;
    m_errorStatus = status;
    m_errorText = text;
}
