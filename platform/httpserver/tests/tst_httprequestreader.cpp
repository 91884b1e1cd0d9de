// The request reader as a codec: bytes in, requests or a refusal out.
#include "httprequestreader.h"

#include <QtTest>

namespace {
using State = HttpRequestReader::State;

// Small enough for the rows to overstep with short inputs. The two limits differ, so a body
// between 1000 and 5000 bytes shows which one was applied.
HttpRequestReader::Limits smallLimits()
{
    HttpRequestReader::Limits limits;
    limits.maxRequestSize = 1000;
    limits.maxMultiPartSize = 5000;
    return limits;
}

// Every request the bytes hold, fed in parts of `step` bytes (0: at once);
// `status` gets the refusal, 0 when there was none.
QList<HttpRequest> readAll(const QByteArray& bytes, int step, int* status)
{
    // One reader takes the whole input, as on one connection, so what is left over from one
    // request carries into the next.
    HttpRequestReader reader(smallLimits());
    QList<HttpRequest> requests;
    const auto drain = [&] {
        // One feed may complete several requests. next() goes on with bytes already fed and may be
        // Complete again at once, hence a loop and not a single check.
        while (reader.state() == State::Complete) {
            requests.append(reader.takeRequest());
            reader.next();
        }
    };
    if (step <= 0) {
        reader.feed(bytes);
        drain();
    } else {
        // Stops at the first refusal. The last part may be shorter than `step`, since mid() ends
        // with the data.
        for (int i = 0; i < bytes.size() && reader.state() != State::Error; i += step) {
            reader.feed(bytes.mid(i, step));
            // Completed requests are taken before the next part is fed, so the reader is not fed
            // while it still holds one.
            drain();
        }
    }
    *status = reader.state() == State::Error ? httpStatusCode(reader.errorStatus()) : 0;
    // Requests completed before a refusal are returned along with its status.
    return requests;
}

// Numbered names keep the lines distinct, so a refusal cannot come from a repeated header.
QByteArray headerLines(int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += "X-" + QByteArray::number(i) + ": a\r\n";
    return lines;
}
} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row. The slots share no state: readers are created inside the test that uses them.
class TestHttpRequestReader : public QObject
{
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
    void refusals_data();
    void refusals();
    void announcedBodyRefusedBeforeItArrives();
    void startedOnlyWithTheFirstByte();
    void keepAlive_data();
    void keepAlive();
    void continueAskedWhileTheBodyIsAwaited_data();
    void continueAskedWhileTheBodyIsAwaited();
};

// The three lists run in parallel, with one entry per request expected from the bytes; a request
// without a body has an empty entry.
void TestHttpRequestReader::requests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("methods");
    QTest::addColumn<QByteArrayList>("paths");
    QTest::addColumn<QByteArrayList>("bodies");

    QTest::newRow("simple GET") << QByteArray("GET /api/1.0/tags HTTP/1.1\r\nHost: a\r\n\r\n")
                                << QByteArrayList { "GET" } << QByteArrayList { "/api/1.0/tags" }
                                << QByteArrayList { "" };
    QTest::newRow("HTTP/1.0 needs no Host")
        << QByteArray("GET / HTTP/1.0\r\n\r\n") << QByteArrayList { "GET" }
        << QByteArrayList { "/" } << QByteArrayList { "" };
    QTest::newRow("body by length")
        << QByteArray("POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello")
        << QByteArrayList { "POST" } << QByteArrayList { "/x" } << QByteArrayList { "hello" };
    // The chunks of 3 and 2 bytes are joined to "abcde"; sizes and line ends do not show in the
    // body.
    QTest::newRow("chunked body") << QByteArray(
        "PUT /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
        "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n")
                                  << QByteArrayList { "PUT" } << QByteArrayList { "/x" }
                                  << QByteArrayList { "abcde" };
    // The extension after the semicolon does not disturb the size, and the trailer line after the
    // last chunk stays out of the body.
    QTest::newRow("chunk extension and trailer")
        << QByteArray("PUT /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "3;name=value\r\nabc\r\n0\r\nX-Trailer: t\r\n\r\n")
        << QByteArrayList { "PUT" } << QByteArrayList { "/x" } << QByteArrayList { "abc" };
    // The POST body ends after its 3 announced bytes, exactly where DELETE begins: one byte too
    // many or too few would spoil the third request.
    QTest::newRow("pipelined requests keep their order")
        << QByteArray("GET /1 HTTP/1.1\r\nHost: a\r\n\r\n"
                      "POST /2 HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc"
                      "DELETE /3 HTTP/1.1\r\nHost: a\r\n\r\n")
        << QByteArrayList { "GET", "POST", "DELETE" } << QByteArrayList { "/1", "/2", "/3" }
        << QByteArrayList { "", "abc", "" };
    // The reader decodes but does not resolve: "%2e%2e" comes out as a plain "..", and refusing it
    // is left to whoever maps the path to something. The query is cut off the path.
    QTest::newRow("path decoded, query apart")
        << QByteArray("GET /a%20b/%2e%2e?id=x HTTP/1.1\r\nHost: a\r\n\r\n")
        << QByteArrayList { "GET" } << QByteArrayList { "/a b/.." } << QByteArrayList { "" };
    // Scheme, host and port are dropped from the target, so a handler sees the same path as for
    // "GET /p?q".
    QTest::newRow("absolute target")
        << QByteArray("GET http://a:80/p?q HTTP/1.1\r\nHost: a\r\n\r\n") << QByteArrayList { "GET" }
        << QByteArrayList { "/p" } << QByteArrayList { "" };
    // 3000 bytes exceed the ordinary limit of 1000 but not the 5000 for multipart, so this passes
    // only if the content type selects the limit.
    QTest::newRow("multipart body up to its own limit")
        << QByteArray("POST /m HTTP/1.1\r\nHost: a\r\nContent-Type: multipart/form-data; "
                      "boundary=x\r\nContent-Length: 3000\r\n\r\n")
            + QByteArray(3000, 'm')
        << QByteArrayList { "POST" } << QByteArrayList { "/m" }
        << QByteArrayList { QByteArray(3000, 'm') };
}

void TestHttpRequestReader::requests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, methods);
    QFETCH(QByteArrayList, paths);
    QFETCH(QByteArrayList, bodies);

    // At once, then split at every size, so every token is cut everywhere.
    for (int step = 0; step <= bytes.size(); ++step) {
        // Starts at a value that readAll() does not report for a good input, so the comparison
        // below depends on its having been set.
        int status = -1;
        const QList<HttpRequest> requests = readAll(bytes, step, &status);
        QCOMPARE(status, 0);
        // Checked before the loop, which indexes the expected lists by request; QCOMPARE leaves
        // the test on a mismatch.
        QCOMPARE(requests.size(), methods.size());
        for (int i = 0; i < requests.size(); ++i) {
            QCOMPARE(requests.at(i).getMethod(), methods.at(i));
            QCOMPARE(requests.at(i).getPath(), paths.at(i));
            QCOMPARE(requests.at(i).getBody(), bodies.at(i));
        }
    }
}

// Each row gives the status expected however the bytes are cut. Where a limit is tested, the input
// is chosen so that no other rule explains the refusal.
void TestHttpRequestReader::refusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");

    QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n") << 400;
    QTest::newRow("bad version") << QByteArray("GET / HTTP/9.x\r\nHost: a\r\n\r\n") << 400;
    QTest::newRow("HTTP/1.1 without Host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("two Host headers")
        << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n") << 400;
    QTest::newRow("conflicting lengths") << QByteArray(
        "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab")
                                         << 400;
    QTest::newRow("length beside chunked")
        << QByteArray("POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nTransfer-Encoding: "
                      "chunked\r\n\r\n0\r\n\r\n")
        << 400;
    QTest::newRow("transfer coding not chunked")
        << QByteArray("POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\nab") << 400;
    QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\nHost a\r\n\r\n") << 400;
    QTest::newRow("CONNECT") << QByteArray("CONNECT a:443 HTTP/1.1\r\nHost: a\r\n\r\n") << 400;
    // Host and the 100 generated lines make 101. Together with the request line they come to 917
    // bytes, below the limit of 1000, so it is the number of lines that is refused and not their
    // size.
    QTest::newRow("101 header lines")
        << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n") + headerLines(100) + "\r\n"
        << 431;
    QTest::newRow("headers over the size limit")
        << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nX-Big: ") + QByteArray(1100, 'b') + "\r\n\r\n"
        << 431;
    QTest::newRow("request line over the size limit") << QByteArray("GET /") + QByteArray(1100, 'p')
            + " HTTP/1.1\r\nHost: a\r\n\r\n" << 431;
    // One byte over the limit, and no body follows: the announcement alone has to be enough.
    QTest::newRow("announced body over the limit")
        << QByteArray("POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1001\r\n\r\n") << 413;
    // 3e9 is hexadecimal for 1001, one byte over the limit; no Content-Length announces the total
    // here.
    QTest::newRow("chunked body over the limit")
        << QByteArray("POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n")
            + QByteArray(1001, 'c') + "\r\n0\r\n\r\n"
        << 413;
    QTest::newRow("multipart over its limit")
        << QByteArray("POST / HTTP/1.1\r\nHost: a\r\nContent-Type: multipart/form-data\r\n"
                      "Content-Length: 5001\r\n\r\n")
        << 413;
    // Framing that a strict server refuses and a lenient one reads some way
    // of its own: a request smuggled behind the body must never come out.
    const QByteArray chunked
        = "POST /acknotify HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Its path is the marker that refusals() looks for in the requests that come out.
    const QByteArray smuggled = "GET /smuggled HTTP/1.1\r\nHost: a\r\n\r\n";
    // 13 is hexadecimal for 19, so the chunk ends after the last 'r' and "XX" stands where its
    // CRLF is due.
    QTest::newRow("chunk longer than its size")
        << chunked + "13\r\n" + QByteArray(19, 'r') + "XX0\r\n\r\n" + smuggled << 400;
    // After "abc" the line end is due, but "GE" of the hidden request follows. Skipping ahead to
    // the next line end instead would hide the mismatch.
    QTest::newRow("chunk longer than its size, its tail a request") << chunked + "3\r\nabc"
            + smuggled + "\r\n0\r\n\r\n" << 400;
    // Five bytes take in "abc" and its CRLF; then "0" stands where the chunk's own line end should
    // be.
    QTest::newRow("chunk shorter than its size")
        << chunked + "5\r\nabc\r\n0\r\n\r\n" + smuggled << 400;
    // A general number parser such as strtoull in base 16 accepts "+3" and "0x3" as 3. This row
    // and the next hold the reader to bare hexadecimal digits.
    QTest::newRow("chunk size with a sign") << chunked + "+3\r\nabc\r\n0\r\n\r\n" << 400;
    QTest::newRow("chunk size in 0x form") << chunked + "0x3\r\nabc\r\n0\r\n\r\n" << 400;
    QTest::newRow("chunk size not hex") << chunked + "3g\r\nabc\r\n0\r\n\r\n" << 400;
    QTest::newRow("blank after the chunk size") << chunked + "3 \r\nabc\r\n0\r\n\r\n" << 400;
    QTest::newRow("chunk size line ended by LF alone") << chunked + "3\nabc\r\n0\r\n\r\n" << 400;
    // The size is 2^64 + 3. Kept in 64 bits it would wrap to 3, which matches "abc", and the
    // overflow would pass unnoticed.
    QTest::newRow("chunk size overflowing 64 bits")
        << chunked + "10000000000000003\r\nabc\r\n0\r\n\r\n"
        << 400;
    // The earlier row with the two headers in the other order must not be the only one refused. By
    // length the body ends after "0" and its CRLF, by chunks two bytes later, so two readers would
    // disagree on where the next request starts.
    QTest::newRow("Transfer-Encoding before Content-Length")
        << QByteArray("POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nContent-Length: "
                      "3\r\n\r\n0\r\n\r\n")
            + smuggled
        << 400;
    // Repeating the header is refused even when the values agree; the body here is complete and of
    // the right length, so nothing else is wrong.
    QTest::newRow("two equal Content-Lengths") << QByteArray(
        "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc")
                                               << 400;
    QTest::newRow("Content-Length as a list")
        << QByteArray("POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3, 3\r\n\r\nabc") << 400;
    // With another coding applied after chunked, the chunk framing no longer marks the end of the
    // body.
    QTest::newRow("chunked not the last coding")
        << QByteArray("POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, gzip\r\n\r\n"
                      "0\r\n\r\n")
        << 400;
    // A line that begins with a blank or a tab would continue the value before it. These rows
    // expect a refusal instead of joining, whichever header is folded.
    QTest::newRow("folded header value")
        << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nX-Long: a\r\n b\r\n\r\n") << 400;
    QTest::newRow("folded by a tab")
        << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nX-Long: a\r\n\tb\r\n\r\n") << 400;
    QTest::newRow("folded value after an empty start")
        << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nX-Long:\r\n b\r\n\r\n") << 400;
    // Joined, the value reads "chunked"; taken line by line, it is empty. The two readings give
    // the body different ends.
    QTest::newRow("folded Transfer-Encoding")
        << QByteArray("POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding:\r\n chunked\r\n\r\n"
                      "0\r\n\r\n")
        << 400;
    // Glued together the parts read 10, the number of bytes that follow; the first line alone says
    // 1.
    QTest::newRow("folded Content-Length")
        << QByteArray("POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\n 0\r\n\r\n")
            + QByteArray(10, 'b')
        << 400;
    // Read leniently this is a correct length for "abc"; taken as an unknown name, it would leave
    // "abc" to be read as the next request.
    QTest::newRow("blank before the colon")
        << QByteArray("POST / HTTP/1.1\r\nHost: a\r\nContent-Length : 3\r\n\r\nabc") << 400;
    QTest::newRow("header line ended by CR alone")
        << QByteArray("GET / HTTP/1.1\r\nHost: a\rX: b\r\n\r\n") << 400;
    // The first request is complete and is handed out; the refusal then concerns what follows it
    // on the same connection.
    QTest::newRow("refusal after a good request")
        << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n\r\nBAD\r\n\r\n") << 400;
}

void TestHttpRequestReader::refusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    for (int step = 0; step <= bytes.size(); ++step) {
        // Zero stands for no refusal and appears in no row, so an input wrongly accepted fails the
        // check.
        int seen = 0;
        // The number of requests is not checked, because the last row rightly yields one before
        // its refusal.
        const QList<HttpRequest> requests = readAll(bytes, step, &seen);
        QVERIFY2(seen == status,
                 qPrintable(QStringLiteral("fed %1 bytes at a time: %2").arg(step).arg(seen)));
        // Nothing of a refused request reaches a handler.
        for (const HttpRequest& request : requests)
            QVERIFY(!request.getPath().contains("smuggled"));
    }
}

void TestHttpRequestReader::announcedBodyRefusedBeforeItArrives()
{
    HttpRequestReader reader(smallLimits());
    // The limit is 1000, so the state is Error as soon as the headers end, with none of the body
    // received.
    QCOMPARE(reader.feed("POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 999999\r\n\r\n"),
             State::Error);
    QCOMPARE(reader.errorStatus(), HttpStatus::PayloadTooLarge);
    // A refusal is final: later bytes do not bring the reader back to waiting for a request.
    QCOMPARE(reader.feed("more"), State::Error);
}

// Follows one reader through two requests to tell an idle connection from one with a request
// partly received; both report Incomplete, and requestStarted() makes the difference.
void TestHttpRequestReader::startedOnlyWithTheFirstByte()
{
    HttpRequestReader reader(smallLimits());
    QVERIFY(!reader.requestStarted());
    QCOMPARE(reader.feed("GE"), State::Incomplete);
    QVERIFY(reader.requestStarted());
    // Completes the first request and brings the start of the second in the same feed.
    QCOMPARE(reader.feed("T / HTTP/1.1\r\nHost: a\r\n\r\nGET /2"), State::Complete);
    QCOMPARE(reader.takeRequest().getPath(), QByteArray("/"));
    // The bytes kept back, "GET /2", are not yet a whole request, so next() has to report
    // Incomplete without losing them.
    QCOMPARE(reader.next(), State::Incomplete);
    QVERIFY(reader.requestStarted()); // the pipelined request's first bytes
    QCOMPARE(reader.feed(" HTTP/1.1\r\nHost: a\r\n\r\n"), State::Complete);
    QCOMPARE(reader.takeRequest().getPath(), QByteArray("/2"));
    QCOMPARE(reader.next(), State::Incomplete);
    // Nothing was left over this time, so the reader is as idle as when it was new.
    QVERIFY(!reader.requestStarted());
}

// Without a Connection header the version decides: 1.1 stays open, 1.0 closes. The header can
// reverse either default.
void TestHttpRequestReader::keepAlive_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("keepAlive");
    QTest::newRow("1.1") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n\r\n") << true;
    QTest::newRow("1.1 close") << QByteArray(
        "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")
                               << false;
    QTest::newRow("1.0") << QByteArray("GET / HTTP/1.0\r\n\r\n") << false;
    QTest::newRow("1.0 keep-alive")
        << QByteArray("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << true;
    // The connection is given up although nobody asked to close it: a client that wanted another
    // protocol gets no further request on this one.
    QTest::newRow("upgrade not taken up")
        << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nConnection: Upgrade\r\nUpgrade: x\r\n\r\n")
        << false;
}

void TestHttpRequestReader::keepAlive()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, keepAlive);
    int status = -1;
    const QList<HttpRequest> requests = readAll(bytes, 0, &status);
    // Comes first because first() on an empty list is undefined.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().keepAlive(), keepAlive);
}

void TestHttpRequestReader::continueAskedWhileTheBodyIsAwaited_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Carried as an int, so the enum need not be known to Qt's meta-type system.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("continueAsked");

    // Ends without the blank line that closes the headers; the rows add it, except the last, which
    // uses this text as it is.
    const QByteArray put = "PUT / HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n";
    QTest::newRow("body announced") << put + "Content-Length: 3\r\n\r\n"
                                    << int(State::Incomplete) << true;
    QTest::newRow("chunked body") << put + "Transfer-Encoding: chunked\r\n\r\n"
                                  << int(State::Incomplete) << true;
    QTest::newRow("expectation in capitals") << QByteArray(
        "PUT / HTTP/1.1\r\nHost: a\r\nExpect: 100-Continue\r\nContent-Length: 3\r\n\r\n")
                                             << int(State::Incomplete) << true;
    // With the body in the same feed there is nothing left to wait for, so no interim answer is
    // due.
    QTest::newRow("body already here")
        << put + "Content-Length: 3\r\n\r\nabc" << int(State::Complete) << false;
    QTest::newRow("no body") << put + "Content-Length: 0\r\n\r\n" << int(State::Complete) << false;
    QTest::newRow("HTTP/1.0 never waits")
        << QByteArray("PUT / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n")
        << int(State::Incomplete) << false;
    // 5000 would fit the multipart limit, but no such type is given, so 1000 applies. The client
    // must not be invited to send a body that is already refused.
    QTest::newRow("refused at once") << put + "Content-Length: 5000\r\n\r\n"
                                     << int(State::Error) << false;
    QTest::newRow("headers not complete") << put << int(State::Incomplete) << false;
}

void TestHttpRequestReader::continueAskedWhileTheBodyIsAwaited()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, state);
    QFETCH(bool, continueAsked);
    HttpRequestReader reader(smallLimits());
    // Fed in one piece, unlike the other tables: whether the client is still waiting depends on
    // what has arrived when the question is asked.
    QCOMPARE(int(reader.feed(bytes)), state);
    // Taking the request also clears it, so a caller that asks after each feed sends one interim
    // answer per request.
    QCOMPARE(reader.takeContinueRequest(), continueAsked);
    QVERIFY(!reader.takeContinueRequest()); // once
}

QTEST_GUILESS_MAIN(TestHttpRequestReader)
#include "tst_httprequestreader.moc"
