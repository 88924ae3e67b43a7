#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Halvenmark::Core {

// The head of one HTTP/1.x request (request line and header fields), read
// strictly: what two readers could take differently (a length given twice
// with different values, a length beside chunked coding, folded or blank-
// led field lines, stray carriage returns, NUL bytes) is refused, not
// guessed at.
struct HttpRequestHead
{
    static constexpr size_t kMaxMethodLength = 32;
    static constexpr size_t kMaxFields = 64;

    std::string method;
    // The target's path with every percent escape of two hexadecimal digits
    // turned into its byte; plus signs stay. An absolute target
    // ("http://host/a") gives its path ("/a").
    std::string path;
    // The query as sent, undecoded; hasQuery tells "/a?" from "/a".
    std::string query;
    bool hasQuery = false;
    // 0 or 1, of HTTP/1.x.
    int minorVersion = 1;
    // In the order sent; names as sent.
    std::vector<std::pair<std::string, std::string>> fields;
    // The declared body length; -1 without a Content-Length field.
    int64_t contentLength = -1;
    bool chunked = false;
    bool expectsContinue = false;

    // The value of the first field of that name (names compare without
    // case); empty when there is none.
    std::string Field(std::string_view name) const;
};

// The length of the head at the start of the bytes received so far, through
// the empty line that ends it (CR LF or a bare LF ends a line); 0 while it
// has not all arrived. The search starts at `from`, so a caller reading a
// head in pieces looks at each byte a bounded number of times.
size_t FindHeadEnd(std::string_view received, size_t from = 0);

// Reads a whole head (as FindHeadEnd delimits it). False, with the status
// to answer (400, 431 for too many fields, 505 for another HTTP version),
// when it cannot be taken.
bool ParseRequestHead(std::string_view head, HttpRequestHead& out, int& refusal);

} // namespace Halvenmark::Core
