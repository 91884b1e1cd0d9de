#include "httpstatus.h"

QByteArray httpReasonPhrase(HttpStatus status)
{
    switch (status) {
    case HttpStatus::Continue:
        return "Continue";
    case HttpStatus::Ok:
        return "OK";
    case HttpStatus::BadRequest:
        return "Bad Request";
    case HttpStatus::Forbidden:
        return "Forbidden";
    case HttpStatus::NotFound:
        return "Not Found";
    case HttpStatus::RequestTimeout:
        return "Request Timeout";
    case HttpStatus::PayloadTooLarge:
        return "Payload Too Large";
    case HttpStatus::RequestHeaderFieldsTooLarge:
        return "Request Header Fields Too Large";
    case HttpStatus::ServiceUnavailable:
        return "Service Unavailable";
    }
    return "Error";
}

QByteArray httpStatusLine(HttpStatus status)
{
    return "HTTP/1.1 " + QByteArray::number(httpStatusCode(status)) + ' ' + httpReasonPhrase(status)
        + "\r\n";
}
