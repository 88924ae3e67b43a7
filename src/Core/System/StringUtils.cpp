/*
 * Formats, compares, cuts, splits and decodes strings, with no state kept between calls. Path
 * functions first turn their input into a view that ends at the first zero byte, let SplitSpans
 * find the ranges of the parts, and copy those out through PartOf or CopyPart, which cap each
 * part's length. The joining functions go the other way through JoinPath and its bounded writer.
 * Comparisons read through CharAt, so they too stop at a zero byte.
 */
#include "Core/System/StringUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Core/System/StringTokenizer.h"

namespace Halvenmark::Core {

namespace {

// Character i of a text read as a C string: the end of the view reads as the
// terminator, and a zero byte inside it ends the text as well.
inline unsigned char CharAt(std::string_view text, size_t i)
{
    // Unsigned, so bytes from 0x80 up order after ASCII and are valid arguments for tolower.
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

inline int LowerAt(std::string_view text, size_t i)
{
    return std::tolower(CharAt(text, i));
}

inline bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Where the parts of a path lie, as [begin, end) ranges of the path.
struct PathSpans
{
    // The drive begins at 0, and an end of 0 means there is none. The other three ranges lie end
    // to end up to the end of the path, so putting uncut parts together gives the path back.
    size_t driveEnd = 0;
    size_t directoryBegin = 0, directoryEnd = 0;
    size_t nameBegin = 0, nameEnd = 0;
    size_t extensionBegin = 0, extensionEnd = 0;
};

// For "C:\a\b.txt" the drive is [0, 2), the directory [2, 5) with both separators, the name [5, 6)
// and the extension [6, 10) with its dot.
PathSpans SplitSpans(std::string_view p)
{
    PathSpans s;
    size_t start = 0;
    // The size test guards p[1]. Whatever character stands before the colon is taken as the drive.
    if (p.size() > 1 && p[1] == ':')
    {
        s.driveEnd = 2;
        start = 2;
    }

    // A colon after the drive (a stream name, say) ends the part scanned for
    // separators and dots.
    size_t scanEnd = p.find(':', start);
    if (scanEnd == std::string_view::npos)
        scanEnd = p.size();

    // The extension is the last dot of the last component up to the end of
    // the whole text; without one it is whatever the colon cut off.
    size_t extensionBegin = scanEnd;
    // Runs backwards with i one past the character looked at, so the unsigned index cannot go
    // below zero. Stopping at a separator keeps a dot in a directory out of it: "a.b\c" has the
    // name "c" and no extension. "C:\a.txt:s" has the extension ".txt:s", and "C:\a:s" has ":s".
    for (size_t i = scanEnd; i > start; --i)
    {
        const char c = p[i - 1];
        if (IsSeparator(c))
            break;
        if (c == '.')
        {
            extensionBegin = i - 1;
            break;
        }
    }

    // The name starts after the last separator. With none it starts right after the drive, and the
    // directory is empty.
    size_t nameBegin = start;
    for (size_t i = extensionBegin; i > start; --i)
    {
        if (IsSeparator(p[i - 1]))
        {
            nameBegin = i;
            break;
        }
    }

    s.directoryBegin = start;
    s.directoryEnd = nameBegin;
    s.nameBegin = nameBegin;
    s.nameEnd = extensionBegin;
    s.extensionBegin = extensionBegin;
    s.extensionEnd = p.size();
    return s;
}

std::string PartOf(std::string_view p, size_t begin, size_t end)
{
    // The cap leaves the length that would fit a part buffer with its terminator; longer parts are
    // cut without notice. `begin` must not exceed the size, or substr throws; the ranges from
    // SplitSpans keep to that.
    const size_t length = std::min(end - begin, kPathPartBufferSize - 1);
    return std::string(p.substr(begin, length));
}

void CopyPart(std::string_view p, size_t begin, size_t end, char* out, size_t outSize)
{
    // A caller can pass null or size 0 for a part it does not want.
    if (!out || outSize == 0)
        return;
    // One character is kept back for the terminator: ".jpeg" into a buffer of 4 becomes ".jp".
    const size_t limit = std::min(outSize, kPathPartBufferSize) - 1;
    const size_t length = std::min(end - begin, limit);
    std::memcpy(out, p.data() + begin, length);
    out[length] = '\0';
}

// Appends to a bounded buffer; text beyond the limit is dropped.
class BoundedWriter
{
public:
    // The limit counts text alone. No terminator is written, so a caller that needs one reserves
    // the room and adds it.
    BoundedWriter(char* out, size_t limit) : m_out(out), m_limit(limit) {}

    void Put(char c)
    {
        if (m_length < m_limit)
            m_out[m_length++] = c;
    }
    void Put(std::string_view text)
    {
        // m_length never passes m_limit, so this subtraction cannot wrap; a full buffer gives n =
        // 0.
        const size_t n = std::min(text.size(), m_limit - m_length);
        std::memcpy(m_out + m_length, text.data(), n);
        m_length += n;
    }
    size_t Length() const { return m_length; }

private:
    char* m_out;
    size_t m_limit;
    size_t m_length = 0;
};

// Drive "C", directory "\a", name "b" and extension "txt" give "C:\a\b.txt". Missing punctuation
// is added and existing punctuation is not doubled, so "C:", "\a\" and ".txt" give the same. The
// result is the length written, without a terminator.
size_t JoinPath(char* out, size_t limit, std::string_view drive, std::string_view directory,
                const char* name, std::string_view extension)
{
    BoundedWriter w(out, limit);
    if (!drive.empty())
    {
        // The first character is enough, which makes "C" and "C:" equal.
        w.Put(drive[0]);
        w.Put(':');
    }
    if (!directory.empty())
    {
        w.Put(directory);
        if (!IsSeparator(directory.back()))
            w.Put('\\');
    }
    if (name)
        w.Put(std::string_view(name));
    if (!extension.empty())
    {
        if (extension[0] != '.')
            w.Put('.');
        w.Put(extension);
    }
    return w.Length();
}

std::string_view CString(const std::string& text)
{
    // Going through c_str drops everything from the first zero byte on. The view points into
    // `text`, so the string has to outlive it.
    return std::string_view(text.c_str());
}

std::string_view CString(const char* text)
{
    // Null becomes an empty view, because building a string_view from a null pointer is undefined.
    return text ? std::string_view(text) : std::string_view();
}

} // namespace

// ---- Formatting and substrings ----------------------------------------------

std::string_view FormatInto(char* buffer, size_t size, const char* format, va_list args)
{
    // With no room even for a terminator, the buffer is not touched.
    if (size == 0)
        return std::string_view();
    buffer[0] = '\0';
    if (std::vsnprintf(buffer, size, format, args) < 0)
        return std::string_view();
    // The length is measured in the buffer, since vsnprintf returns the length the text would have
    // had uncut. The view is valid for as long as the buffer's content stays.
    return std::string_view(buffer);
}

std::string FormatString(const char* format, ...)
{
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    const std::string_view text = FormatInto(buffer, sizeof(buffer), format, args);
    va_end(args);
    // The view points into the local buffer, so it is copied before returning. Text longer than
    // the buffer less its terminator arrives cut.
    return std::string(text);
}

std::string FloatToString(double value, int32_t decimals)
{
    // The doubled percent sign prints as one: 2 decimals build "%.2f", which turns 3.14159 into
    // "3.14". Negative counts are treated as 0.
    const std::string format = FormatString("%%.%df", std::max(decimals, 0));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return FormatString(format.c_str(), value);
#pragma GCC diagnostic pop
}

std::string SubString(const std::string& text, size_t start, size_t length)
{
    // substr throws when the start lies past the end, so that case is answered here. A start equal
    // to the size gives an empty string, and a length that is too long is cut by substr.
    if (start > text.size())
        return std::string();
    return text.substr(start, length);
}

std::u16string SubString(const std::u16string& text, size_t start, size_t length)
{
    if (start > text.size())
        return std::u16string();
    return text.substr(start, length);
}

std::string StringLeft(const std::string& text, size_t n)
{
    return text.substr(0, n);
}

std::string StringRight(const std::string& text, size_t n)
{
    // Also keeps the subtraction below from wrapping. For "abcd" and n = 2 the start is 2 and the
    // result "cd".
    if (n >= text.size())
        return text;
    return text.substr(text.size() - n);
}

// ---- Comparison and case ----------------------------------------------------

int32_t Compare(std::string_view a, std::string_view b)
{
    // Ends without a length test because CharAt reads 0 past either end. "ab" against "abc" meets
    // 0 against 'c' at index 2 and gives -1.
    for (size_t i = 0;; ++i)
    {
        const unsigned char ca = CharAt(a, i);
        const unsigned char cb = CharAt(b, i);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

// Answers the difference of the first unequal bytes, not just -1 or 1: "a" against "c" gives -2,
// so test the sign. An n of 0 compares as equal.
int32_t CompareN(std::string_view a, std::string_view b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char ca = CharAt(a, i);
        const unsigned char cb = CharAt(b, i);
        if (ca != cb)
            return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
        // Both texts ended together; what lies behind a zero byte does not count.
        if (ca == 0)
            break;
    }
    return 0;
}

int32_t CompareNoCase(std::string_view a, std::string_view b)
{
    // Folding to lower case affects order as well as equality: '_' (95) sorts before "A", read as
    // 'a' (97), whereas Compare puts 'A' (65) before '_'.
    for (size_t i = 0;; ++i)
    {
        const int ca = LowerAt(a, i);
        const int cb = LowerAt(b, i);
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
    }
}

int32_t CompareNoCaseN(std::string_view a, std::string_view b, size_t n)
{
    // Stops after n characters or at the common end, whichever comes first, and like CompareNoCase
    // answers a difference.
    for (size_t i = 0; i < n; ++i)
    {
        const int ca = LowerAt(a, i);
        const int cb = LowerAt(b, i);
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            break;
    }
    return 0;
}

std::string ToLower(const std::string& text)
{
    std::string out(text);
    // The cast is needed because isupper is undefined for negative values other than EOF. 32 is
    // the distance between the ASCII cases: 'A' is 65 and 'a' is 97.
    for (char& c : out)
        if (std::isupper(static_cast<unsigned char>(c)))
            c = static_cast<char>(c + 32);
    return out;
}

std::string ToUpper(const std::string& text)
{
    std::string out(text);
    // The reverse of ToLower, under the same byte-by-byte rule; the string keeps its length.
    for (char& c : out)
        if (std::islower(static_cast<unsigned char>(c)))
            c = static_cast<char>(c - 32);
    return out;
}

// ---- Paths ------------------------------------------------------------------

void SplitPath(const std::string& path, std::string& drive, std::string& directory,
               std::string& name, std::string& extension)
{
    // An output may be the path itself; split a copy.
    const std::string source(CString(path));
    const std::string_view p = source;
    const PathSpans s = SplitSpans(p);
    drive = PartOf(p, 0, s.driveEnd);
    directory = PartOf(p, s.directoryBegin, s.directoryEnd);
    name = PartOf(p, s.nameBegin, s.nameEnd);
    extension = PartOf(p, s.extensionBegin, s.extensionEnd);
}

std::string MakePath(const std::string& drive, const std::string& directory,
                     const std::string& name, const std::string& extension)
{
    char buffer[kPathBufferSize];
    const size_t length = JoinPath(buffer, kPathBufferSize - 1, CString(drive),
                                   CString(directory), name.c_str(), CString(extension));
    // The buffer has no terminator, so the length from JoinPath sets the end. A path too long for
    // it loses its tail.
    return std::string(buffer, length);
}

std::string GetDriveFromPath(const std::string& path)
{
    const std::string_view p = CString(path);
    // The colon belongs to the result, as in "C:"; a path without a drive gives an empty string.
    return PartOf(p, 0, SplitSpans(p).driveEnd);
}

std::string GetDirectoryFromPath(const std::string& path)
{
    const std::string_view p = CString(path);
    const PathSpans s = SplitSpans(p);
    return PartOf(p, s.directoryBegin, s.directoryEnd);
}

std::string GetExtensionFromPath(const std::string& path)
{
    const std::string_view p = CString(path);
    const PathSpans s = SplitSpans(p);
    return PartOf(p, s.extensionBegin, s.extensionEnd);
}

std::string GetFilenameFromPath(const std::string& path)
{
    const std::string_view p = CString(path);
    const PathSpans s = SplitSpans(p);
    // Name and extension are capped separately before they are joined, so the result can be longer
    // than one part's limit.
    return PartOf(p, s.nameBegin, s.nameEnd) + PartOf(p, s.extensionBegin, s.extensionEnd);
}

std::string GetPathWithoutDrive(const std::string& path)
{
    const std::string_view p = CString(path);
    const PathSpans s = SplitSpans(p);
    std::string joined = PartOf(p, s.directoryBegin, s.directoryEnd) +
                         PartOf(p, s.nameBegin, s.nameEnd) +
                         PartOf(p, s.extensionBegin, s.extensionEnd);
    // Leading separators go too, so the result is relative: "C:\a\b.txt" becomes "a\b.txt". When
    // nothing but separators is left, as for "C:\", the search finds nothing and the whole string
    // is erased.
    const size_t first = joined.find_first_not_of("/\\");
    joined.erase(0, first == std::string::npos ? joined.size() : first);
    return joined;
}

void SplitPathRaw(const char* path,
                  char* drive, size_t driveSize,
                  char* directory, size_t directorySize,
                  char* name, size_t nameSize,
                  char* extension, size_t extensionSize)
{
    // The view reads the caller's memory directly, with no copy as in SplitPath, so the output
    // buffers must not overlap the path.
    const std::string_view p = CString(path);
    const PathSpans s = SplitSpans(p);
    CopyPart(p, 0, s.driveEnd, drive, driveSize);
    CopyPart(p, s.directoryBegin, s.directoryEnd, directory, directorySize);
    CopyPart(p, s.nameBegin, s.nameEnd, name, nameSize);
    CopyPart(p, s.extensionBegin, s.extensionEnd, extension, extensionSize);
}

void MakePathRaw(char* out, size_t outSize, const char* drive, const char* directory,
                 const char* name, const char* extension)
{
    if (!out || outSize == 0)
        return;
    // Holding one character back leaves room for the terminator below, even when the path is cut.
    // An outSize of 1 gives a limit of 0 and an empty string.
    const size_t limit = std::min(outSize, kPathBufferSize) - 1;
    const size_t length = JoinPath(out, limit, CString(drive), CString(directory), name,
                                   CString(extension));
    out[length] = '\0';
}

// ---- Tokenizing -------------------------------------------------------------

void Tokenize(std::vector<std::string>& out, const std::string& text,
              const std::string& delimiters)
{
    StringTokenizer tokenizer(text, delimiters);
    std::string token;
    // Tokens are added behind what `out` already holds. Empty ones do not occur: "a,,b" at commas
    // adds "a" and "b".
    while (tokenizer.NextToken(token))
        out.push_back(token);
}

std::vector<std::string> Tokenize(const std::string& text, const std::string& delimiters)
{
    std::vector<std::string> out;
    Tokenize(out, text, delimiters);
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // A negative answer marks a character that is no hex digit; DecodePercent tests for it before
    // using the value.
    return -1;
}

std::string DecodePercent(std::string_view text, bool plusIsSpace)
{
    std::string out;
    // Decoding never lengthens the text, so this one reservation is enough.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // Both digits have to be there: "%41" gives 4 * 16 + 1 = 65, 'A', while "%4" or "%zz" is
        // copied as it stands.
        if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0)
        {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            // With the loop's own step this passes all three characters. The decoded byte is not
            // looked at again, so "%2541" becomes "%41", and "%2B" stays a plus sign even when
            // plusIsSpace is set.
            i += 2;
        }
        else
        {
            out += plusIsSpace && c == '+' ? ' ' : c;
        }
    }
    return out;
}

} // namespace Halvenmark::Core
