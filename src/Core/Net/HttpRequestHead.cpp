/*
 * Finds where a received HTTP/1.x request head ends and parses it into an HttpRequestHead, or
 * names the status to refuse it with. ParseRequestHead takes the request line first, then collects
 * the fields, and lets ApplyFraming judge the body length last, when all fields are known. The
 * helpers work on views into the caller's bytes and copy what they keep, so the result does not
 * depend on that buffer. The output is filled along the way, so after a refusal it may be partly
 * set.
 */
#include "Core/Net/HttpRequestHead.h"

#include <cctype>

#include "Core/System/StringUtils.h"

namespace Halvenmark::Core {

namespace {

constexpr int kBadRequest = 400;
constexpr int kFieldsTooLarge = 431;
constexpr int kVersionNotSupported = 505;
// A body length of more digits than this does not fit and is no real one.
constexpr size_t kMaxLengthDigits = 18;

// The casts matter: tolower is undefined for negative values, which a plain char above 0x7F can
// have.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The characters of a method or field name (RFC 9110 "tchar").
bool IsTokenCharacter(char c)
{
    if (std::isalnum(static_cast<unsigned char>(c)))
        return true;
    for (char allowed : std::string_view("!#$%&'*+-.^_`|~"))
        if (c == allowed)
            return true;
    return false;
}

bool IsToken(std::string_view text, size_t maxLength)
{
    if (text.empty() || text.size() > maxLength)
        return false;
    for (char c : text)
        if (!IsTokenCharacter(c))
            return false;
    return true;
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The next line without its ending; false when the text is used up.
bool NextLine(std::string_view& rest, std::string_view& line)
{
    if (rest.empty())
        return false;
    // Without a line feed the substr takes everything left, so an unterminated last line still
    // counts as a line.
    const size_t end = rest.find('\n');
    line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Removes one carriage return only. A line sent as "a" CR CR LF keeps one, which
    // ParseRequestHead then refuses.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return true;
}

// Path and query of the target; false for a form this server does not take.
bool SplitTarget(std::string_view target, HttpRequestHead& out)
{
    for (std::string_view scheme : {"http://", "https://"})
    {
        if (target.size() >= scheme.size() && EqualsNoCase(target.substr(0, scheme.size()), scheme))
        {
            const size_t end = target.find_first_of("/?", scheme.size());
            if (end == scheme.size())
                return false;
            target = end == std::string_view::npos ? std::string_view("/") : target.substr(end);
            if (target.front() == '?')
            {
                // (Assigned as a character: GCC 12 misreads a one-character
                // literal here as an overlapping copy.)
                out.path.assign(1, '/');
                out.hasQuery = true;
                out.query = std::string(target.substr(1));
                return true;
            }
            break;
        }
    }
    // This also refuses the "*" and "host:port" forms of a target.
    if (target.empty() || target.front() != '/')
        return false;
    // The split comes before decoding, so an escaped question mark stays in the path: "/a%3Fb?c"
    // gives the path "/a?b" and the query "c".
    const size_t question = target.find('?');
    out.path = DecodePercent(target.substr(0, question), false);
    out.hasQuery = question != std::string_view::npos;
    if (out.hasQuery)
        out.query = std::string(target.substr(question + 1));
    return true;
}

bool ParseRequestLine(std::string_view line, HttpRequestHead& out, int& refusal)
{
    // Splitting at the first and last space leaves any extra space inside the target, where the
    // byte check below refuses it. "GET /a" has a single space and fails at once.
    const size_t firstSpace = line.find(' ');
    const size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace)
        return false;
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = line.substr(lastSpace + 1);
    if (!IsToken(method, HttpRequestHead::kMaxMethodLength) || target.empty())
        return false;
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    // The length is tested first, which keeps the indexed reads within the view.
    if (version.size() != 8 || version.compare(0, 5, "HTTP/") != 0 || !std::isdigit(static_cast<unsigned char>(version[5])) ||
        version[6] != '.' || !std::isdigit(static_cast<unsigned char>(version[7])))
        return false;
    // A well-formed version outside 1.0 and 1.1, such as "HTTP/2.0", gets 505, while a malformed
    // one keeps the caller's 400.
    if (version[5] != '1' || (version[7] != '0' && version[7] != '1'))
    {
        refusal = kVersionNotSupported;
        return false;
    }
    out.method = std::string(method);
    out.minorVersion = version[7] - '0';
    return SplitTarget(target, out);
}

// Takes digits only, so "+5", "5,5" and an empty value fail, and `length` is left unchanged then.
bool ParseLength(std::string_view text, int64_t& length)
{
    // Eighteen digits stay below 10^18, which an int64_t holds, so the loop cannot overflow.
    if (text.empty() || text.size() > kMaxLengthDigits)
        return false;
    int64_t value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    length = value;
    return true;
}

// The fields that decide how the body is read.
bool ApplyFraming(HttpRequestHead& out)
{
    // Set by the first Transfer-Encoding field. A second one is refused even when it repeats the
    // same value.
    bool transferEncoding = false;
    for (const auto& [name, value] : out.fields)
    {
        if (EqualsNoCase(name, "Content-Length"))
        {
            int64_t length = 0;
            // The length starts at -1, so the first field passes. After "5" another "5" is
            // accepted and "6" is refused.
            if (!ParseLength(value, length) || (out.contentLength >= 0 && out.contentLength != length))
                return false;
            out.contentLength = length;
        }
        else if (EqualsNoCase(name, "Transfer-Encoding"))
        {
            if (transferEncoding)
                return false;
            transferEncoding = true;
            // The whole value is compared, so a list such as "gzip, chunked" is refused.
            if (EqualsNoCase(value, "chunked"))
                out.chunked = true;
            else if (!EqualsNoCase(value, "identity"))
                return false;
        }
        else if (EqualsNoCase(name, "Expect"))
        {
            out.expectsContinue = EqualsNoCase(value, "100-continue");
        }
    }
    // Checked after the loop because the two fields may come in either order.
    return !(out.chunked && out.contentLength >= 0);
}

} // namespace

// A field sent with an empty value gives the same result as a missing one; a caller that must tell
// them apart has to look through `fields`.
std::string HttpRequestHead::Field(std::string_view name) const
{
    for (const auto& [fieldName, value] : fields)
        if (EqualsNoCase(fieldName, name))
            return value;
    return std::string();
}

// For "GET / HTTP/1.1" CR LF CR LF the line feeds sit at 15 and 17, and the result is 18. `from`
// must not lie past the line feed that ends the last line, or the end is missed.
size_t FindHeadEnd(std::string_view received, size_t from)
{
    for (size_t i = from; i < received.size(); ++i)
    {
        if (received[i] != '\n')
            continue;
        size_t next = i + 1;
        if (next < received.size() && received[next] == '\r')
            ++next;
        if (next < received.size() && received[next] == '\n')
            return next + 1;
    }
    return 0;
}

bool ParseRequestHead(std::string_view head, HttpRequestHead& out, int& refusal)
{
    out = HttpRequestHead();
    // The answer for every refusal below that does not set a status of its own.
    refusal = kBadRequest;
    if (head.find('\0') != std::string_view::npos)
        return false;
    std::string_view rest = head;
    std::string_view line;
    if (!NextLine(rest, line) || line.find('\r') != std::string_view::npos || !ParseRequestLine(line, out, refusal))
        return false;
    // NextLine has already removed the line ending, so CR LF and a bare LF both end the fields
    // here, and line.front() is valid inside the loop.
    while (NextLine(rest, line) && !line.empty())
    {
        // A carriage return inside a line, or a line folded onto the one
        // before, is read differently by different readers.
        if (line.find('\r') != std::string_view::npos || line.front() == ' ' || line.front() == '\t')
            return false;
        const size_t colon = line.find(':');
        // The name may be as long as the head allows, but not empty. "Host : a" is refused because
        // a blank is no token character.
        if (colon == std::string_view::npos || !IsToken(line.substr(0, colon), head.size()))
            return false;
        // Tested before adding: the 64th field is stored and the 65th gives 431.
        if (out.fields.size() >= HttpRequestHead::kMaxFields)
        {
            refusal = kFieldsTooLarge;
            return false;
        }
        // The split is at the first colon, so "Host: a:80" keeps the value "a:80".
        out.fields.emplace_back(std::string(line.substr(0, colon)), std::string(TrimBlanks(line.substr(colon + 1))));
    }
    return ApplyFraming(out);
}

} // namespace Halvenmark::Core
