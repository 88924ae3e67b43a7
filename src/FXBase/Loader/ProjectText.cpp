#include "FXBase/Loader/ProjectText.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "Base/LogMessage.h"
#include "Core/File/Stream.h"
#include "Core/Xml/XmlDocument.h"

namespace Halvenmark::FXBase::ProjectText {

namespace {

locale_t CLocale()
{
    // glibc answers "C" with its built-in locale object; nothing is allocated.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// Appends a run of literal text, each line feed as CR LF when asked.
void AppendRun(std::string& out, const char* run, size_t length, bool crLf)
{
    if (!crLf)
    {
        out.append(run, length);
        return;
    }
    const char* const end = run + length;
    while (run < end)
    {
        const char* feed = static_cast<const char*>(std::memchr(run, '\n', static_cast<size_t>(end - run)));
        if (!feed)
        {
            out.append(run, static_cast<size_t>(end - run));
            return;
        }
        out.append(run, static_cast<size_t>(feed - run));
        out.append("\r\n", 2);
        run = feed + 1;
    }
}

// A value with the quote rule; runs without a quote go in one piece.
void AppendText(std::string& out, std::string_view text, bool crLf = false)
{
    size_t position = 0;
    while (position < text.size())
    {
        const size_t quote = text.find('"', position);
        const size_t end = quote == std::string_view::npos ? text.size() : quote;
        AppendRun(out, text.data() + position, end - position, crLf);
        if (quote == std::string_view::npos)
            break;
        out.push_back(static_cast<char>(kQuoteStandIn));
        position = quote + 1;
    }
}

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at p (overlong forms, surrogates
// and values above U+10FFFF refused), or 0.
size_t Utf8SequenceLength(const unsigned char* p, size_t remaining)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF)
    {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    }
    else
        return 0;
    if (remaining < length)
        return 0;
    if (p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (!IsContinuation(p[i]))
            return 0;
    return length;
}

// A conversion of the format: the kind of argument it takes and its decimals.
struct Conversion
{
    Arg::Type type;
    int decimals;
    size_t length;  // characters of the format it spans after the '%'
};

bool ParseConversion(const char* p, Conversion& conversion)
{
    if (*p == 'd')
    {
        conversion = {Arg::Type::Int, 0, 1};
        return true;
    }
    if (*p == 's')
    {
        conversion = {Arg::Type::Text, 0, 1};
        return true;
    }
    if (*p == 'f')
    {
        conversion = {Arg::Type::Number, 6, 1};
        return true;
    }
    if (*p == '.')
    {
        size_t i = 1;
        int decimals = 0;
        while (p[i] >= '0' && p[i] <= '9' && decimals < 100)
            decimals = decimals * 10 + (p[i++] - '0');
        if (p[i] == 'f')
        {
            conversion = {Arg::Type::Number, decimals, i + 1};
            return true;
        }
    }
    return false;
}

} // namespace

void AppendInt(std::string& out, int64_t value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

void AppendFixed(std::string& out, double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    // The longest double has 309 integer digits.
    char buffer[320 + 128];
    if (decimals > 128)
        decimals = 128;
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    out.append(buffer, result.ptr);
}

std::string FormatFixed(double value, int decimals)
{
    std::string out;
    AppendFixed(out, value, decimals);
    return out;
}

namespace {

// Plain decimals, which are nearly every value a project stores, are read by
// std::from_chars: it rounds correctly as the C library does and takes the
// same longest prefix, without the library's locale and state. Whatever it
// might read differently goes to the library: leading spaces or '+',
// "inf" and "nan", a hexadecimal "0x", and any value out of range.
// The powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A decimal of at most 2^53 in its digits and at most 22 digits after the
// point, with no exponent: the digits and the power of ten are both exact
// doubles, so one division rounds the value correctly, which is what
// from_chars gives, at a fraction of its cost. False for anything else.
bool ParseShortDecimal(const char* first, const char* last, double& out)
{
    const char* p = first;
    const bool negative = p != last && *p == '-';
    p += negative ? 1 : 0;
    uint64_t significand = 0;
    int32_t digits = 0;
    int32_t fraction = 0;
    for (; p != last && *p >= '0' && *p <= '9' && digits < 19; ++p, ++digits)
        significand = significand * 10 + static_cast<uint64_t>(*p - '0');
    if (p != last && *p == '.')
        for (++p; p != last && *p >= '0' && *p <= '9' && digits < 19; ++p, ++digits, ++fraction)
            significand = significand * 10 + static_cast<uint64_t>(*p - '0');
    if (digits == 0 || significand > (uint64_t{1} << 53) || fraction >= static_cast<int32_t>(std::size(kExactPowersOfTen)))
        return false;
    // More digits, an exponent or a hexadecimal prefix: the general reading.
    if (p != last && ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E' || *p == 'x' || *p == 'X'))
        return false;
    const double value = static_cast<double>(significand) / kExactPowersOfTen[fraction];
    out = negative ? -value : value;
    return true;
}

bool ParsePlainDecimal(const char* first, const char* last, double& out)
{
    const char* digits = first != last && *first == '-' ? first + 1 : first;
    if (digits == last || !((*digits >= '0' && *digits <= '9') || *digits == '.'))
        return false;
    if (ParseShortDecimal(first, last, out))
        return true;
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec != std::errc())
        return false;
    if (result.ptr != last && (*result.ptr == 'x' || *result.ptr == 'X'))
        return false;
    out = value;
    return true;
}

} // namespace

double ParseFloat(const char* text)
{
    if (!text)
        return 0.0;
    double value = 0.0;
    if (ParsePlainDecimal(text, text + std::strlen(text), value))
        return value;
    return strtod_l(text, nullptr, CLocale());
}

double ParseFloat(const std::string& text)
{
    return ParseFloat(text.c_str());
}

double ParseFloat(std::string_view text)
{
    // The text ends at its first NUL, as it would for the library.
    const size_t length = std::min(text.size(), text.find('\0'));
    double value = 0.0;
    if (ParsePlainDecimal(text.data(), text.data() + length, value))
        return value;
    char buffer[64];
    if (text.size() < sizeof(buffer))
    {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = 0;
        return ParseFloat(buffer);
    }
    return ParseFloat(std::string(text));
}

int32_t ParseInt(const char* text)
{
    if (!text)
        return 0;
    // Most values are short plain decimals: read up to nine digits here,
    // where no overflow can happen; anything else (spaces, '+', longer
    // numbers) goes to the library, which reads the same digits the same way.
    const char* p = text + (*text == '-' ? 1 : 0);
    int32_t digits = 0;
    int32_t magnitude = 0;
    while (digits < 10 && p[digits] >= '0' && p[digits] <= '9')
    {
        magnitude = digits < 9 ? magnitude * 10 + (p[digits] - '0') : magnitude;
        ++digits;
    }
    if (digits > 0 && digits <= 9)
        return *text == '-' ? -magnitude : magnitude;
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t ParseInt(const std::string& text)
{
    return ParseInt(text.c_str());
}

int32_t TruncateToInt(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

namespace {

// Format, with every line feed written as CR LF when crLf is set.
void FormatLines(std::string& out, const char* format, std::span<const Arg> args, bool crLf)
{
    const Arg* arg = args.data();
    const Arg* const end = args.data() + args.size();
    for (const char* p = format; *p; ++p)
    {
        if (*p != '%')
        {
            // The literal run up to the next conversion in one piece.
            const char* run = p;
            while (p[1] && p[1] != '%')
                ++p;
            AppendRun(out, run, static_cast<size_t>(p - run + 1), crLf);
            continue;
        }
        if (p[1] == '%')
        {
            out.push_back('%');
            ++p;
            continue;
        }
        Conversion conversion;
        if (!ParseConversion(p + 1, conversion))
        {
            HM_ERROR() << "unsupported conversion in format: " << format;
            out.push_back(*p);
            continue;
        }
        p += conversion.length;
        if (arg == end || arg->type != conversion.type)
        {
            HM_ERROR() << "argument does not match format: " << format;
            if (arg != end)
                ++arg;
            continue;
        }
        switch (conversion.type)
        {
        case Arg::Type::Int:
            AppendInt(out, arg->intValue);
            break;
        case Arg::Type::Number:
            AppendFixed(out, arg->numberValue, conversion.decimals);
            break;
        case Arg::Type::Text:
            AppendText(out, arg->text, crLf);
            break;
        }
        ++arg;
    }
    HM_ASSERT(arg == end) << "more arguments than the format takes: " << format;
}

} // namespace

void Format(std::string& out, const char* format, std::initializer_list<Arg> args)
{
    FormatLines(out, format, {args.begin(), args.size()}, false);
}

bool Write(Core::Stream* stream, const char* format, std::initializer_list<Arg> args)
{
    return Write(stream, format, std::span<const Arg>(args.begin(), args.size()));
}

bool Write(Core::Stream* stream, const char* format, std::span<const Arg> args)
{
    if (!stream)
    {
        HM_ERROR() << "invalid stream";
        return false;
    }
    // Formatted straight into the bytes the file gets, in one pass.
    thread_local std::string bytes;
    bytes.clear();
    FormatLines(bytes, format, args, true);
    if (bytes.empty())
        return true;
    const uint64_t written = stream->Write(bytes.data(), bytes.size());
    if (written != bytes.size())
    {
        HM_ERROR() << "unable to write to stream";
        return false;
    }
    return true;
}

std::string EncodeValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    AppendText(out, value);
    return out;
}

Encoding DetectEncoding(std::string_view fileText)
{
    const auto* p = reinterpret_cast<const unsigned char*>(fileText.data());
    const size_t size = fileText.size();
    size_t i = 0;
    while (i < size)
    {
        // Plain ASCII, the bulk of a project, 32 bytes at a time (the
        // compiler turns the four words into one vector test), then eight.
        if (size - i >= 32)
        {
            uint64_t words[4];
            std::memcpy(words, p + i, sizeof(words));
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) == 0)
            {
                i += sizeof(words);
                continue;
            }
        }
        uint64_t word;
        if (size - i >= sizeof(word))
        {
            std::memcpy(&word, p + i, sizeof(word));
            if ((word & 0x8080808080808080ull) == 0)
            {
                i += sizeof(word);
                continue;
            }
        }
        if (p[i] < 0x80)
        {
            ++i;
            continue;
        }
        const size_t length = Utf8SequenceLength(p + i, size - i);
        if (length > 0)
            i += length;
        else if (p[i] == kQuoteStandIn)
            ++i;
        else
            return Encoding::Legacy;
    }
    return Encoding::Utf8;
}

std::string DecodeValue(std::string_view raw, Encoding encoding, ValueKind kind)
{
    // Plain ASCII needs no decoding.
    bool ascii = true;
    for (const char c : raw)
        if (static_cast<unsigned char>(c) >= 0x80)
        {
            ascii = false;
            break;
        }
    if (ascii)
        return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    const size_t size = raw.size();
    if (encoding == Encoding::Legacy)
    {
        for (size_t i = 0; i < size; ++i)
            out.push_back(kind == ValueKind::String && p[i] == kQuoteStandIn ? '"' : static_cast<char>(p[i]));
        return out;
    }
    size_t i = 0;
    while (i < size)
    {
        if (p[i] < 0x80)
        {
            out.push_back(static_cast<char>(p[i++]));
            continue;
        }
        const size_t length = Utf8SequenceLength(p + i, size - i);
        if (length > 0)
        {
            out.append(raw.data() + i, length);
            i += length;
        }
        else
        {
            out.push_back(p[i] == kQuoteStandIn ? '"' : static_cast<char>(p[i]));
            ++i;
        }
    }
    return out;
}

bool LoadTree(Core::XmlDocument& document, std::string_view text, Encoding* encoding)
{
    if (encoding)
        *encoding = DetectEncoding(text);
    // '&' is the only byte TinyXML reads differently from the streaming
    // reader inside a value; written as an entity it comes back as itself.
    // Every byte is read as one character, so a lead byte of the Windows
    // character set never swallows the closing quote.
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 16);
    for (const char c : text)
    {
        if (c == '\0')
            break;
        if (c == '&')
            escaped.append("&amp;");
        else
            escaped.push_back(c);
    }
    return document.LoadFromMemory(escaped.c_str(), Core::kXmlEncodingLegacy);
}

} // namespace Halvenmark::FXBase::ProjectText
