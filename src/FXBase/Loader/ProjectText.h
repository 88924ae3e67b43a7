#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace Halvenmark::Core {
class Stream;
class XmlDocument;
} // namespace Halvenmark::Core

namespace Halvenmark::FXBase {

// The text rules of the project file, shared by every element writer and
// reader of the document model.
//
// Writing: each element line comes from a printf-like format string, kept
// byte for byte; numbers are formatted in the C locale whatever the process
// locale is (a decimal comma would break the comma-separated channel lists);
// values are written raw, with no entity of any kind, and every double quote
// inside a value is written as the byte 0xA2 so that it cannot end the
// attribute; each line feed reaches the file as carriage return and line
// feed; nothing is cut, however long a value is.
//
// Reading: a value runs raw up to the next double quote and no entity is
// decoded. Whether a 0xA2 byte stands for a double quote depends on the file:
// files written by this build are UTF-8, where only a 0xA2 outside a UTF-8
// sequence is a quote ("¢" is C2 A2 and stays); older files are in the
// Windows narrow character set, where every 0xA2 in a string value was a
// quote.
namespace ProjectText {

enum class Encoding : int32_t
{
    Utf8 = 0,
    Legacy = 1,
};

// What a value is, for the quote rule of legacy files: only string property
// values had their quotes replaced there.
enum class ValueKind : int32_t
{
    Name = 0,
    String = 1,
};

constexpr unsigned char kQuoteStandIn = 0xA2;

// One argument of a format: "%d" takes Int, "%f" and "%.Nf" take Number,
// "%s" takes Text.
struct Arg
{
    enum class Type : uint8_t { Int, Number, Text };

    Arg(int32_t value) : type(Type::Int), intValue(value) {}
    Arg(uint32_t value) = delete;  // say which: a count written with %d is an int32_t
    Arg(bool value) : type(Type::Int), intValue(value ? 1 : 0) {}
    Arg(double value) : type(Type::Number), numberValue(value) {}
    Arg(float value) : type(Type::Number), numberValue(value) {}
    Arg(std::string_view value) : type(Type::Text), text(value) {}
    Arg(const std::string& value) : type(Type::Text), text(value) {}
    Arg(const char* value) : type(Type::Text), text(value ? value : "") {}

    Type type;
    int32_t intValue = 0;
    double numberValue = 0.0;
    std::string_view text;
};

// Formats into out (appending). Supported conversions: %d, %f, %.Nf, %s and
// %%; a conversion whose argument is missing or of another type is reported
// and left out. Text arguments get the quote rule.
void Format(std::string& out, const char* format, std::initializer_list<Arg> args);

// Formats one piece of an element and writes it to the stream, each line
// feed as carriage return and line feed, in one write. False (with a
// report) when the stream is null or takes fewer bytes than given.
bool Write(Core::Stream* stream, const char* format, std::initializer_list<Arg> args = {});
// The same with arguments gathered at run time.
bool Write(Core::Stream* stream, const char* format, std::span<const Arg> args);

// Numbers in the C locale.
void AppendInt(std::string& out, int64_t value);
// printf's "%.<decimals>f".
void AppendFixed(std::string& out, double value, int decimals);
std::string FormatFixed(double value, int decimals);
// atof and atoi: leading blanks skipped, the longest number prefix read,
// 0 for text that is no number. ParseInt clamps to the 32-bit range.
double ParseFloat(const char* text);
double ParseFloat(const std::string& text);
int32_t ParseInt(const char* text);
int32_t ParseInt(const std::string& text);
// A float truncated toward zero, clamped to the 32-bit range; NaN gives 0.
int32_t TruncateToInt(float value);

double ParseFloat(std::string_view text);

// Calls visit(index, piece) for each non-empty piece of a comma-separated
// list, in order.
template <typename Visit>
void ForEachListPiece(std::string_view text, Visit&& visit)
{
    uint32_t index = 0;
    size_t position = 0;
    while (position < text.size())
    {
        const size_t comma = text.find(',', position);
        const size_t end = comma == std::string_view::npos ? text.size() : comma;
        if (end > position)
            visit(index++, text.substr(position, end - position));
        position = end + 1;
    }
}

// Every double quote becomes 0xA2.
std::string EncodeValue(std::string_view value);

// The file's encoding: UTF-8 when its bytes are valid UTF-8 once every 0xA2
// that belongs to no UTF-8 sequence is set aside, otherwise legacy.
Encoding DetectEncoding(std::string_view fileText);

// A value as the file holds it, turned into the value the writer had.
std::string DecodeValue(std::string_view raw, Encoding encoding, ValueKind kind);

// Parses a project text into an element tree that holds every attribute value
// raw, as the streaming reader sees it (TinyXML would decode entities and drop
// a bare '&'). The text's encoding is answered through encoding when given.
bool LoadTree(Core::XmlDocument& document, std::string_view text, Encoding* encoding = nullptr);

} // namespace ProjectText

} // namespace Halvenmark::FXBase
