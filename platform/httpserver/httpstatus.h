#pragma once

#include <QByteArray>

// The status codes the kit writes, each named once, with the reason phrase
// that goes with it in the status line. Used by the kit's threads alike; a
// plain value.
enum class HttpStatus {
    Continue = 100,
    Ok = 200,
    BadRequest = 400,
    Forbidden = 403,
    NotFound = 404,
    RequestTimeout = 408,
    PayloadTooLarge = 413,
    RequestHeaderFieldsTooLarge = 431,
    ServiceUnavailable = 503,
};

// The number as it goes into the status line.
constexpr int httpStatusCode(HttpStatus status)
{
    return static_cast<int>(status);
}

// "Bad Request" for 400, and so on.
QByteArray httpReasonPhrase(HttpStatus status);

// The whole status line, "HTTP/1.1 400 Bad Request\r\n".
QByteArray httpStatusLine(HttpStatus status);
