#include "Resource/BvhFileReader.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

#include "Resource/LookupTextFile.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Keywords are matched as prefixes, without regard to case.
bool StartsWithNoCase(std::string_view line, std::string_view keyword)
{
    if (line.size() < keyword.size())
        return false;
    for (size_t i = 0; i < keyword.size(); ++i)
        if (LowerAscii(line[i]) != LowerAscii(keyword[i]))
            return false;
    return true;
}

// What atof answers for the text, read no further than the text: leading
// white space and a '+' are taken as atof takes them, and the few forms the
// fast reader does not know (hexadecimal, out of range) go to strtod on a
// bounded copy.
double ReadDouble(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && IsCSpace(text[at]))
        ++at;
    std::string_view number = text.substr(at);
    if (!number.empty() && number[0] == '+')
    {
        number.remove_prefix(1);
        if (!number.empty() && (number[0] == '-' || number[0] == '+'))
            return 0.0;
    }
    const std::string_view digits = !number.empty() && number[0] == '-' ? number.substr(1) : number;
    const bool hexadecimal = digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    double value = 0.0;
    if (!hexadecimal)
    {
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error == std::errc())
            return value;
        if (error == std::errc::invalid_argument)
            return 0.0;
    }
    const std::string copy(text.substr(at));
    return std::strtod(copy.c_str(), nullptr);
}

// What atoi answers, held to 32 bits where atoi would overflow.
int32_t ReadInt(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && IsCSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        if (value <= int64_t(std::numeric_limits<int32_t>::max()) + 1)
            value = value * 10 + (text[at] - '0');
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// Calls `take` with each run of characters between runs of spaces.
template <typename Take>
void ForEachField(std::string_view text, Take&& take)
{
    size_t at = 0;
    while (at < text.size())
    {
        while (at < text.size() && text[at] == ' ')
            ++at;
        if (at == text.size())
            return;
        const size_t end = text.find(' ', at);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        if (!take(text.substr(at, stop - at)))
            return;
        at = stop;
    }
}

int32_t ClampToInt32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

} // namespace

bool BvhFileReader::Load(const std::string& path)
{
    m_filename = path;
    LookupTextFile file;
    if (!file.Open(path, kMaxFileBytes))
        return false;
    Read(file.GetText());
    return true;
}

void BvhFileReader::Read(std::string_view text)
{
    m_motion = Core::BvhMotion{};
    m_section = Section::kBeforeHierarchy;
    m_pending = Core::BvhMotion::Joint{};
    m_channelsDeclared = 0;
    size_t at = 0;
    while (at < text.size())
    {
        // A line ends at a line feed, a carriage return or a zero byte.
        size_t end = at;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r' && text[end] != '\0')
            ++end;
        std::string_view line = text.substr(at, end - at);
        // Only spaces indent a keyword; a tab stays part of the line.
        const size_t first = line.find_first_not_of(' ');
        if (first != std::string_view::npos)
            ReadLine(line.substr(first));
        at = end + 1;
    }
    // The values are held once, at their size: the growth's spare room goes.
    m_motion.m_values.shrink_to_fit();
    m_motion.m_frameStarts.shrink_to_fit();
}

void BvhFileReader::ReadLine(std::string_view line)
{
    switch (m_section)
    {
    case Section::kBeforeHierarchy:
        if (line.size() == 9 && StartsWithNoCase(line, "HIERARCHY"))
            m_section = Section::kBeforeRoot;
        return;
    case Section::kBeforeRoot:
        if (StartsWithNoCase(line, "ROOT"))
        {
            StartJoint(line, 4);
            m_section = Section::kHierarchy;
        }
        return;
    case Section::kHierarchy:
        ReadHierarchyLine(line);
        return;
    case Section::kMotion:
        ReadMotionLine(line);
        return;
    }
}

void BvhFileReader::ReadHierarchyLine(std::string_view line)
{
    if (StartsWithNoCase(line, "JOINT"))
    {
        FlushPendingJoint();
        StartJoint(line, 5);
    }
    else if (StartsWithNoCase(line, "end"))
        // An end site's own lines then change nothing that is kept.
        FlushPendingJoint();
    else if (StartsWithNoCase(line, "OFFSET"))
    {
        int axis = 0;
        ForEachField(line.substr(6), [this, &axis](std::string_view field) {
            m_pending.m_offset[axis++] = float(ReadDouble(field));
            return axis < 3;
        });
    }
    else if (StartsWithNoCase(line, "CHANNELS"))
    {
        m_pending.m_channelCount = ReadInt(line.substr(8));
        m_channelsDeclared += m_pending.m_channelCount;
    }
    else if (StartsWithNoCase(line, "MOTION"))
        m_section = Section::kMotion;
}

void BvhFileReader::ReadMotionLine(std::string_view line)
{
    FlushPendingJoint();
    if (StartsWithNoCase(line, "Frames:"))
        return;
    if (StartsWithNoCase(line, "Frame Time:"))
    {
        // The number stands from the thirteenth character; a shorter line
        // has none.
        m_motion.m_frameTime = line.size() > 12 ? ReadDouble(line.substr(12)) : 0.0;
        return;
    }
    std::vector<float>& values = m_motion.m_values;
    m_motion.m_frameStarts.push_back(ClampToInt32(int64_t(values.size())));
    ForEachField(line, [&values](std::string_view field) {
        values.push_back(float(ReadDouble(field)));
        return true;
    });
}

void BvhFileReader::FlushPendingJoint()
{
    if (m_pending.m_name.empty())
        return;
    m_motion.m_joints.push_back(m_pending);
    m_pending.m_name.clear();
}

void BvhFileReader::StartJoint(std::string_view line, size_t keywordLength)
{
    // A line that ends with the keyword, or one character after it, names
    // no joint.
    m_pending.m_name = line.size() > keywordLength + 1 ? std::string(line.substr(keywordLength + 1)) : std::string();
    m_pending.m_firstChannel = ClampToInt32(m_channelsDeclared);
}

} // namespace Halvenmark::HalvenmarkResource
