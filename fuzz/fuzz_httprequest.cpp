// Feeds arbitrary bytes to the HTTP kit's request reader, split where the
// input says, answering each request as the connection handler does (into a
// buffer), until the reader completes nothing more or refuses.
#include "httprequestreader.h"
#include "httpresponse.h"

#include <QBuffer>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the part size, so splits inside every token occur.
    const int step = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));

    HttpRequestReader::Limits limits;
    limits.maxRequestSize = 2000;
    limits.maxMultiPartSize = 8000;
    HttpRequestReader reader(limits);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    for (int at = 0; at < bytes.size() && reader.state() != HttpRequestReader::State::Error;
         at += step) {
        reader.feed(bytes.mid(at, step));
        if (reader.takeContinueRequest())
            sink.write(httpStatusLine(HttpStatus::Continue) + "\r\n");
        while (reader.state() == HttpRequestReader::State::Complete) {
            HttpRequest request = reader.takeRequest();
            HttpResponse response(&sink, request);
            response.setStatus(200, request.getPath() + request.getParameter("id"));
            response.setHeader(request.getHeader("X-Name"), request.getBody().left(64));
            response.write(request.getBody(), false);
            response.finish();
            reader.next();
            if (reader.takeContinueRequest())
                sink.write(httpStatusLine(HttpStatus::Continue) + "\r\n");
        }
    }
    if (reader.state() == HttpRequestReader::State::Error) {
        const HttpStatus status = reader.errorStatus();
        if (status != HttpStatus::BadRequest && status != HttpStatus::PayloadTooLarge
            && status != HttpStatus::RequestHeaderFieldsTooLarge)
            __builtin_trap();
        HttpResponse refusal(&sink);
        refusal.setStatus(httpStatusCode(status), reader.errorText());
        refusal.finish();
    }
    // Nothing a request carries may reach a header line with a line break.
    const QByteArray safe = HttpResponse::headerSafe(bytes);
    if (safe.contains('\r') || safe.contains('\n') || safe.contains('\0'))
        __builtin_trap();
    return 0;
}
