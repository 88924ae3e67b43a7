#include "Core/System/StringTokenizer.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace Halvenmark::Core {

namespace {

// Positions are 32-bit; a text longer than that is split as far as they reach.
template <typename String>
uint32_t ClampedLength(const String& text)
{
    return static_cast<uint32_t>(
        std::min<size_t>(text.size(), std::numeric_limits<uint32_t>::max()));
}

} // namespace

// ---- BasicStringTokenizer ---------------------------------------------------

template <typename Char>
BasicStringTokenizer<Char>::BasicStringTokenizer(const String& text, const String& delimiters)
{
    SetText(text, delimiters);
}

template <typename Char>
void BasicStringTokenizer<Char>::SetText(const String& text, const String& delimiters)
{
    m_text = text;
    for (Char c : delimiters)
    {
        const auto value = static_cast<std::make_unsigned_t<Char>>(c);
        if (value < m_delimiters.size())
            m_delimiters.set(value);
    }
}

template <typename Char>
bool BasicStringTokenizer<Char>::IsDelimiter(Char c) const
{
    const auto value = static_cast<std::make_unsigned_t<Char>>(c);
    return value < m_delimiters.size() && m_delimiters.test(value);
}

template <typename Char>
uint32_t BasicStringTokenizer<Char>::Length() const
{
    return ClampedLength(m_text);
}

template <typename Char>
void BasicStringTokenizer<Char>::SkipDelimiters()
{
    const uint32_t length = Length();
    while (m_position < length && IsDelimiter(m_text[m_position]))
        ++m_position;
}

template <typename Char>
bool BasicStringTokenizer<Char>::NextToken(String& out)
{
    out.clear();
    SkipDelimiters();
    const uint32_t length = Length();
    if (m_position >= length)
        return false;
    const uint32_t begin = m_position;
    while (m_position < length && !IsDelimiter(m_text[m_position]))
        ++m_position;
    out.assign(m_text, begin, m_position - begin);
    return true;
}

template <typename Char>
bool BasicStringTokenizer<Char>::NextTokenAndDelimiters(String& token, String& delimiters)
{
    token.clear();
    delimiters.clear();
    const uint32_t runBegin = m_position;
    SkipDelimiters();
    const uint32_t runLength = m_position - runBegin;
    if (runLength >= 2)
    {
        // The first delimiter of the run was answered with the token before it.
        delimiters.assign(m_text, runBegin + 1, runLength - 1);
        return true;
    }
    if (!NextToken(token))
        return false;
    if (m_position < Length())
        delimiters.assign(1, m_text[m_position]);
    return true;
}

template <typename Char>
void BasicStringTokenizer<Char>::GetRemainder(String& out) const
{
    out.clear();
    const uint32_t length = Length();
    uint32_t begin = m_position;
    while (begin < length && IsDelimiter(m_text[begin]))
        ++begin;
    if (begin < length)
        out.assign(m_text, begin, length - begin);
}

template <typename Char>
bool BasicStringTokenizer<Char>::GetFirstToken(String& out)
{
    m_position = 0;
    return NextToken(out);
}

template <typename Char>
void BasicStringTokenizer<Char>::GetAllTokens(std::vector<String>& out)
{
    m_position = 0;
    String token;
    while (NextToken(token))
        out.push_back(token);
}

template class BasicStringTokenizer<char>;
template class BasicStringTokenizer<char16_t>;

// ---- CharTokenizer ----------------------------------------------------------

CharTokenizer::CharTokenizer(const std::string& text, const std::string& delimiters)
{
    Set(text, delimiters);
}

void CharTokenizer::Set(const std::string& text, const std::string& delimiters)
{
    m_text = text;
    m_hasDelimiter = !delimiters.empty();
    m_delimiter = m_hasDelimiter ? delimiters[0] : '\0';
}

uint32_t CharTokenizer::Length() const
{
    return ClampedLength(m_text);
}

void CharTokenizer::SkipDelimiters()
{
    const uint32_t length = Length();
    while (m_position < length && IsDelimiter(m_text[m_position]))
        ++m_position;
}

bool CharTokenizer::NextToken(std::string& out)
{
    out.clear();
    SkipDelimiters();
    const uint32_t length = Length();
    if (m_position >= length)
        return false;
    const uint32_t begin = m_position;
    while (m_position < length && !IsDelimiter(m_text[m_position]))
        ++m_position;
    out.assign(m_text, begin, m_position - begin);
    return true;
}

void CharTokenizer::GetRemainder(std::string& out) const
{
    out.clear();
    const uint32_t length = Length();
    uint32_t begin = m_position;
    while (begin < length && IsDelimiter(m_text[begin]))
        ++begin;
    if (begin < length)
        out.assign(m_text, begin, length - begin);
}

bool CharTokenizer::GetFirstToken(std::string& out)
{
    m_position = 0;
    return NextToken(out);
}

void CharTokenizer::GetAllTokens(std::vector<std::string>& out)
{
    m_position = 0;
    std::string token;
    while (NextToken(token))
        out.push_back(token);
}

} // namespace Halvenmark::Core
