#include "Resource/CubeLUTFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <new>

#include "Base/LogMessage.h"
#include "Core/System/StringUtils.h"
#include "Resource/LookupTextFile.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

constexpr const char* kReportSource = "CubeLUTFile";

// Keywords are prefixes of the line from its first character, in any case:
// a keyword after blanks is not one.
bool StartsWithKeyword(std::string_view line, std::string_view keyword)
{
    return Core::CompareNoCaseN(line, keyword, keyword.size()) == 0;
}

// The line from a character index on; empty for a shorter line.
std::string_view From(std::string_view line, size_t index)
{
    return index < line.size() ? line.substr(index) : std::string_view();
}

size_t SkipSpace(std::string_view text, size_t i)
{
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

// The number at the start of a text as text-to-double reads it (leading
// white space, a sign, decimal, exponent, hexadecimal, infinity and NaN
// forms), 0 when there is none. Decimal text takes the exact-rounding fast
// path; what it does not take goes to the C library.
double LeadingDouble(std::string_view text)
{
    const size_t begin = SkipSpace(text, 0);
    size_t digits = begin;
    const bool negative = digits < text.size() && text[digits] == '-';
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-'))
        ++digits;
    const std::string_view rest = text.substr(digits);
    // A second sign is no number; the fast path would take it.
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-'))
        return 0.0;
    const bool hexadecimal = rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
    if (!hexadecimal)
    {
        double value = 0.0;
        const std::from_chars_result result = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (result.ec == std::errc())
            return negative ? -value : value;
        if (result.ec == std::errc::invalid_argument)
            return 0.0;
    }
    // Out of range (the library answers infinity or the nearest denormal)
    // or hexadecimal.
    const std::string copy(text.substr(begin));
    return std::strtod(copy.c_str(), nullptr);
}

// The integer at the start of a text as text-to-integer reads it (leading
// white space, a sign, digits), 0 when there is none; values beyond 32 bits
// saturate.
int64_t LeadingInteger(std::string_view text)
{
    size_t i = SkipSpace(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), kLimit);
    value = negative ? -value : value;
    return std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

// ".cube" values are separated by blanks and tabs, ".3dl" values by blanks
// only (a tab is part of a value there).
bool IsCubeSeparator(char c)
{
    return c == ' ' || c == '\t';
}
bool Is3dlSeparator(char c)
{
    return c == ' ';
}

// Calls take(token, index) for each run of characters other than the
// separators (runs of separators count as one), up to `most` runs; answers
// the count of runs taken.
template <bool (*IsSeparator)(char), typename Take>
int32_t ForEachToken(std::string_view line, int32_t most, Take take)
{
    int32_t count = 0;
    size_t i = 0;
    while (count < most)
    {
        while (i < line.size() && IsSeparator(line[i]))
            ++i;
        if (i >= line.size())
            break;
        const size_t start = i;
        while (i < line.size() && !IsSeparator(line[i]))
            ++i;
        take(line.substr(start, i - start), count);
        ++count;
    }
    return count;
}

} // namespace

bool CubeLUTFile::Load(const std::string& path)
{
    if (Core::CompareNoCase(Core::GetExtensionFromPath(path), ".3dl") == 0)
        return Load3dl(path);
    return LoadCube(path);
}

bool CubeLUTFile::LoadCube(const std::string& path)
{
    LookupTextFile file;
    return file.Open(path, kMaxFileBytes) && ReadCube(file.GetText());
}

bool CubeLUTFile::Load3dl(const std::string& path)
{
    LookupTextFile file;
    return file.Open(path, kMaxFileBytes) && Read3dl(file.GetText());
}

bool CubeLUTFile::Allocate(int32_t dimension, int64_t requested)
{
    if (requested <= 0)
    {
        if (requested < 0)
            Core::LogMessage(Core::Warning, kReportSource, 0, "").Stream()
                << "CUBE Lut: negative size " << requested;
        return false;
    }
    const uint64_t size = std::min<uint64_t>(uint64_t(requested), kMaxAxisSize);
    // Beyond 2^20 a side the cube's count would not fit 64 bits; it is far
    // too large anyway.
    const bool countFits = dimension == 1 || size <= (1u << 20);
    const uint64_t count = dimension == 1 ? size : size * size * size;
    if (!countFits || count > kMaxTableBytes / sizeof(Entry) || size > GetAxisLimit(dimension))
    {
        Core::LogMessage(Core::Warning, kReportSource, 0, "").Stream()
            << "CUBE Lut: a " << dimension << "D table of size " << size << " is too large";
        return false;
    }
    try
    {
        m_data.assign(static_cast<size_t>(count), Entry{});
    }
    catch (const std::bad_alloc&)
    {
        Core::LogMessage(Core::Warning, kReportSource, 0, "").Stream()
            << "CUBE Lut: no memory for a table of size " << size;
        return false;
    }
    m_dimension = dimension;
    m_size = static_cast<uint32_t>(size);
    m_count = static_cast<uint32_t>(count);
    return true;
}

bool CubeLUTFile::StoreCubeLine(std::string_view line, uint32_t index)
{
    float values[3] = {0.0f, 0.0f, 0.0f};
    const int32_t tokens = ForEachToken<IsCubeSeparator>(line, 3, [&](std::string_view token, int32_t i) {
        values[i] = static_cast<float>(LeadingDouble(token));
    });
    if (tokens < 2)
        return false;
    m_data[index] = {values[0], values[1], values[2], 1.0f};
    return true;
}

void CubeLUTFile::Store3dlLine(std::string_view line, uint32_t index)
{
    float values[3] = {0.0f, 0.0f, 0.0f};
    ForEachToken<Is3dlSeparator>(line, 3, [&](std::string_view token, int32_t i) {
        values[i] = static_cast<float>(LeadingInteger(token)) * k3dlScale;
    });
    m_data[index] = {values[0], values[1], values[2], 1.0f};
}

void CubeLUTFile::CheckFillCount(uint32_t filled) const
{
    if (filled != m_count)
        Core::LogMessage(Core::Warning, kReportSource, 0, "").Stream() << "CUBE Lut: Point count mismatch";
}

bool CubeLUTFile::ReadCube(std::string_view text)
{
    LineCursor lines(text);
    bool headerOpen = true;
    bool result = true;
    uint32_t filled = 0;
    while (result && !lines.AtEnd())
    {
        const std::string_view line = lines.Next();
        // DOMAIN_MIN and DOMAIN_MAX may stand anywhere; their values are not
        // used.
        if (line.empty() || line[0] == '#' || StartsWithKeyword(line, "DOMAIN"))
            continue;
        if (headerOpen)
        {
            if (StartsWithKeyword(line, "TITLE"))
                m_title = std::string(From(line, 6));
            else if (StartsWithKeyword(line, "LUT_1D_SIZE") || StartsWithKeyword(line, "LUT_3D_SIZE"))
            {
                result = Allocate(line[4] == '1' ? 1 : 3, LeadingInteger(From(line, 12)));
                headerOpen = false;
            }
            // Any other header line (the input ranges among them) is ignored.
            continue;
        }
        // Once the size is known every line is data, a late TITLE included.
        if (filled < m_count && StoreCubeLine(line, filled))
            ++filled;
    }
    CheckFillCount(filled);
    CreateGPUResources();
    return result;
}

bool CubeLUTFile::Read3dl(std::string_view text)
{
    LineCursor lines(text);
    bool haveSize = false;
    bool result = true;
    uint32_t filled = 0;
    while (result && !lines.AtEnd())
    {
        const std::string_view line = lines.Next();
        if (line.empty() || line[0] == '#')
            continue;
        if (!haveSize)
        {
            if (StartsWithKeyword(line, "3DMESH") || StartsWithKeyword(line, "LUT8") ||
                StartsWithKeyword(line, "gamma") || StartsWithKeyword(line, "Mesh"))
                continue;
            // The input-range line: its count of values is the size; the
            // values themselves are not used.
            const int32_t tokens = ForEachToken<Is3dlSeparator>(line, std::numeric_limits<int32_t>::max(),
                                                                [](std::string_view, int32_t) {});
            if (tokens == 0)
                continue;
            result = Allocate(3, tokens);
            haveSize = true;
            continue;
        }
        // Every data line takes an entry, however few values it has.
        if (filled < m_count)
            Store3dlLine(line, filled++);
    }
    CheckFillCount(filled);
    CreateGPUResources();
    return result;
}

} // namespace Halvenmark::HalvenmarkResource
