#pragma once

#include "httprequest.h"
#include "httpstatus.h"

#include <QByteArray>

#include <memory>

// Turns the bytes of one connection into requests, one at a time and in order,
// with llhttp doing the parsing, strictly. Pure: bytes in, requests or an
// error status out; no socket, timer or thread, so it is tested with tables
// and fuzzed. After a complete request the parser stays paused until next(),
// so pipelined requests are answered in the order they came.
//
// Refusals, as a real server answers them: a malformed request (a chunk
// longer or shorter than its size line, a chunk size that is not hex, a
// folded header line, bare line feeds), two lengths, a length beside chunked,
// or HTTP/1.1 without one Host: 400; a request line and headers over
// maxRequestSize bytes or over MaxHeaderLines lines: 431; a body over
// maxRequestSize (multipart: maxMultiPartSize): 413, at once when the length
// is announced. After an error the reader takes nothing more; after a request
// that asks to take up another protocol it takes nothing more either.
class HttpRequestReader
{
public:
    static constexpr int MaxHeaderLines = 100;

    struct Limits
    {
        int maxRequestSize = 16000;
        int maxMultiPartSize = 1000000;
    };

    enum class State {
        Incomplete, // more bytes are needed
        Complete, // takeRequest() has a request
        Error, // errorStatus() says why; the connection ends
    };

    explicit HttpRequestReader(const Limits& limits);
    ~HttpRequestReader();
    HttpRequestReader(const HttpRequestReader&) = delete;
    HttpRequestReader& operator=(const HttpRequestReader&) = delete;

    // Appends bytes and reads on while no request is complete.
    State feed(const QByteArray& bytes);
    // Hands over the completed request; the reader waits for next().
    HttpRequest takeRequest();
    // Reads on into the bytes already fed, after the answer to the last
    // request (a pipelined request may be complete at once).
    State next();
    State state() const { return m_state; }

    // Whether any byte of a request not yet complete has arrived.
    bool requestStarted() const;
    // Bytes fed but not yet read (pipelined requests behind the current one).
    int pendingBytes() const { return m_pending.size(); }

    // True once for a request whose headers are read and accepted and that
    // waits for a body the client holds back until told to go on
    // ("Expect: 100-continue"); the caller then answers 100 Continue.
    bool takeContinueRequest();

    HttpStatus errorStatus() const { return m_errorStatus; }
    QByteArray errorText() const { return m_errorText; }

private:
    struct Parser;
    friend struct Parser;

    State parse();
    void fail(HttpStatus status, const QByteArray& text);

    Limits m_limits;
    std::unique_ptr<Parser> m_parser;
    QByteArray m_pending; // bytes not yet given to the parser
    HttpRequest m_request; // being read, or complete
    State m_state = State::Incomplete;
    bool m_messageStarted = false;
    bool m_continueRequested = false;
    bool m_protocolChanged = false; // an upgrade was asked: no more HTTP follows
    HttpStatus m_errorStatus = HttpStatus::Ok;
    QByteArray m_errorText;
};
