/*
 * Exercises the two steps of reading an HTTP request head: FindHeadEnd() locates the blank line
 * that closes it, and ParseRequestHead() turns the bytes before it into fields or a refusal
 * status. Tables of literal heads pin down what is accepted, what is refused and with which
 * status, and how the end is found when bytes trickle in. The last test pushes damaged heads
 * through the fuzz target's entry point, where a failure would show as a crash or a sanitizer
 * report.
 */
#include "Core/Net/HttpRequestHead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/HttpHeadFuzzTarget.h"

namespace Halvenmark::Core {
namespace {

// Each row is a complete head with no body, so its end must equal its size. The rows also fix the
// lenient cases: bare line feeds end lines, broken escapes such as "%zz%4" stay as they are, and a
// repeated Content-Length is accepted when both are the same number, as with 0012 and 12.
TEST(HttpRequestHeadTest, TakesWellFormedHeads)
{
    const struct
    {
        std::string head;
        const char* method;
        // The decoded path: "%20" becomes a space, while "+" stays a plus. The query, in contrast,
        // is kept as it was sent.
        const char* path;
        const char* query; // null: no query
        int minorVersion;
        // -1 stands for a head without a length, which keeps it apart from a length of 0.
        int64_t contentLength;
        bool chunked;
        bool expectsContinue;
        // The value of the Host field without surrounding blanks, empty if the field is absent. A
        // host named in an absolute target is not reported here.
        const char* host;
    } kCases[] = {
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n", "GET", "/", nullptr, 1, -1, false, false, "127.0.0.1:80"},
        {"GET /a%20b+c?x=%2c+y HTTP/1.0\r\n\r\n", "GET", "/a b+c", "x=%2c+y", 0, -1, false, false, ""},
        {"GET /index.html? HTTP/1.1\r\n\r\n", "GET", "/index.html", "", 1, -1, false, false, ""},
        {"get /%zz%4 HTTP/1.1\n\n", "get", "/%zz%4", nullptr, 1, -1, false, false, ""},
        {"GET http://Player.local:8910/control?uid=a HTTP/1.1\r\n\r\n", "GET", "/control", "uid=a", 1, -1, false,
         false, ""},
        {"GET HTTP://host HTTP/1.1\r\n\r\n", "GET", "/", nullptr, 1, -1, false, false, ""},
        {"GET https://host?q HTTP/1.1\r\n\r\n", "GET", "/", "q", 1, -1, false, false, ""},
        {"POST /x HTTP/1.1\r\nhost:\th \t\r\ncontent-length: 0012\r\nContent-Length: 12\r\n\r\n", "POST", "/x",
         nullptr, 1, 12, false, false, "h"},
        {"POST /x HTTP/1.1\r\nTransfer-Encoding: Chunked\r\nExpect: 100-Continue\r\n\r\n", "POST", "/x", nullptr, 1,
         -1, true, true, ""},
        {"PUT /x HTTP/1.1\r\nTransfer-Encoding: identity\r\nContent-Length: 3\r\n\r\n", "PUT", "/x", nullptr, 1, 3,
         false, false, ""},
        {"GET /\xC3\xA9 HTTP/1.1\n\r\n", "GET", "/\xC3\xA9", nullptr, 1, -1, false, false, ""},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.head);
        const size_t end = FindHeadEnd(c.head);
        ASSERT_EQ(end, c.head.size());
        HttpRequestHead head;
        int refusal = 0;
        ASSERT_TRUE(ParseRequestHead(c.head, head, refusal));
        EXPECT_EQ(head.method, c.method);
        EXPECT_EQ(head.path, c.path);
        // "/index.html?" has a query that is empty, "/" has none. The text is "" in both cases, so
        // hasQuery is what tells them apart.
        EXPECT_EQ(head.hasQuery, c.query != nullptr);
        EXPECT_EQ(head.query, c.query ? c.query : "");
        EXPECT_EQ(head.minorVersion, c.minorVersion);
        EXPECT_EQ(head.contentLength, c.contentLength);
        EXPECT_EQ(head.chunked, c.chunked);
        EXPECT_EQ(head.expectsContinue, c.expectsContinue);
        // The rows write "Host" and "host"; looking up "HOST" shows that field names match without
        // regard to case.
        EXPECT_EQ(head.Field("HOST"), c.host);
    }
}

// What two readers could take differently is refused, not guessed at.
TEST(HttpRequestHeadTest, RefusesWhatItCannotReadOneWay)
{
    std::string manyFields = "GET / HTTP/1.1\r\n";
    // The loop includes its upper bound, so it writes one field more than kMaxFields and the head
    // must be refused with 431.
    for (size_t i = 0; i <= HttpRequestHead::kMaxFields; ++i)
        manyFields += "F" + std::to_string(i) + ": v\r\n";
    manyFields += "\r\n";
    const struct
    {
        // A std::string and not a pointer, because one row contains a null byte; its explicit
        // length of 21 keeps the text from ending there.
        std::string head;
        // A well-formed version other than 1.0 or 1.1 gives 505, as "HTTP/1.2" does, but a
        // malformed one such as "HTTP/1.1x" gives 400.
        int refusal;
    } kCases[] = {
        {"GET / HTTP/2.0\r\n\r\n", 505},
        {"GET / HTTP/1.2\r\n\r\n", 505},
        {"GET / HTTP/1.1x\r\n\r\n", 400},
        {"GET / http/1.1\r\n\r\n", 400},
        {"GET /\r\n\r\n", 400},
        {"GET  / HTTP/1.1\r\n\r\n", 400},
        {"GET / x HTTP/1.1\r\n\r\n", 400},
        {"G(T / HTTP/1.1\r\n\r\n", 400},
        {"GET x HTTP/1.1\r\n\r\n", 400},
        {"GET * HTTP/1.1\r\n\r\n", 400},
        {"GET http:///x HTTP/1.1\r\n\r\n", 400},
        {"GET /a\x7F HTTP/1.1\r\n\r\n", 400},
        {std::string("GET /a\0b HTTP/1.1\r\n\r\n", 21), 400},
        {"GET / HTTP/1.1\rX: y\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX: a\r\n folded\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX : a\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\n: a\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nNo colon\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1234567890123456789\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {manyFields, 431},
        {"", 400},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.head);
        HttpRequestHead head;
        // Starts at 0, which no row expects, so a parser that returned false without setting a
        // status would fail the comparison.
        int refusal = 0;
        EXPECT_FALSE(ParseRequestHead(c.head, head, refusal));
        EXPECT_EQ(refusal, c.refusal);
    }
}

// A head that arrives in pieces is found where it ends, and bytes after it
// (the body's start) are not part of it, however the pieces fall.
TEST(HttpRequestHeadTest, FindsTheEndOfAHeadArrivingInPieces)
{
    const struct
    {
        std::string bytes;
        size_t end;
    } kCases[] = {
        {"GET / HTTP/1.1\r\nA: b\r\n\r\nbody", 24},
        {"GET / HTTP/1.1\nA: b\n\nbody", 21},
        {"GET / HTTP/1.1\nA: b\n\r\nbody", 22},
        {"GET / HTTP/1.1\r\nA: b\r\n", 0},
        {"GET / HTTP/1.1\r\nA: b\r\n\r", 0},
        {"GET / HTTP/1.1\r\r\n", 0},
    };
    for (const auto& c : kCases)
        for (size_t piece = 1; piece <= 4; ++piece)
        {
            SCOPED_TRACE(c.bytes + " in pieces of " + std::to_string(piece));
            std::string received;
            size_t scanFrom = 0;
            size_t end = 0;
            for (size_t at = 0; at < c.bytes.size() && end == 0; at += piece)
            {
                received += c.bytes.substr(at, piece);
                end = FindHeadEnd(received, scanFrom);
                // The longest ending, "\n\r\n", can be split with two bytes already here, so the
                // next scan steps back by two. In the first row, fed byte by byte, 23 bytes end in
                // "\n\r"; scanning resumes at 21, where that line feed is, and finds the end at
                // 24.
                scanFrom = received.size() >= 2 ? received.size() - 2 : 0;
            }
            EXPECT_EQ(end, c.end);
        }
}

// Every cut and every single-byte corruption of a few heads, each in an
// exact-sized heap block, through the path the fuzz target takes.
TEST(HttpRequestHeadTest, HeadsSurviveCutsAndCorruptions)
{
    const std::string kSeeds[] = {
        "GET /control?uid=speed&value=0.5%2c1 HTTP/1.1\r\nHost: 127.0.0.1:8910\r\nCookie: quilm_token=61\r\n\r\n",
        "\x03POST http://h:1/x HTTP/1.0\nContent-Length: 5\nExpect: 100-continue\n\nabcde",
        "\x05PUT /%41%4 HTTP/1.1\r\nTransfer-Encoding: chunked\r\nA:\t b \r\n\r\n0\r\n\r\n",
    };
    for (const std::string& seed : kSeeds)
    {
        // The bounds include both the empty input and the whole seed.
        for (size_t cut = 0; cut <= seed.size(); ++cut)
        {
            std::vector<char> copy(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(cut));
            Fuzz::FeedHttpHead(std::string_view(copy.data(), copy.size()));
        }
        // The values are mostly the characters that separate the parts of a head, so each position
        // in turn becomes a false delimiter. Every round starts from a fresh copy, so damage does
        // not add up.
        for (size_t at = 0; at < seed.size(); ++at)
            for (char value : {'\0', '\xFF', '\r', '\n', ' ', ':', '%', '?', '/'})
            {
                std::vector<char> copy(seed.begin(), seed.end());
                copy[at] = value;
                Fuzz::FeedHttpHead(std::string_view(copy.data(), copy.size()));
            }
    }
}

} // namespace
} // namespace Halvenmark::Core
