/*
 * Splits text into tokens with a position that moves forward over the stored string. Both
 * tokenizers hand their own delimiter test to the same templates: SkipDelimiterRun finds where a
 * token begins, TakeToken cuts it out and advances the position, and Remainder reads the rest
 * without moving it. Setting a new text keeps the old position, so GetFirstToken or GetAllTokens
 * is the way back to the start.
 */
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
    // A plain cast would wrap: a length of 2^32 + 5 would become 5. The cap also keeps a position
    // below the length from overflowing when it is incremented.
    return static_cast<uint32_t>(
        std::min<size_t>(text.size(), std::numeric_limits<uint32_t>::max()));
}

// The steps both tokenizers share; they differ only in what a delimiter is.

// The first position at or after `position` that holds no delimiter.
template <typename String, typename IsDelimiter>
uint32_t SkipDelimiterRun(const String& text, uint32_t position, IsDelimiter isDelimiter)
{
    // A position already past the end, as after a change to a shorter text, comes back unchanged.
    const uint32_t length = ClampedLength(text);
    while (position < length && isDelimiter(text[position]))
        ++position;
    return position;
}

// Skips delimiters, then answers the run up to the next delimiter and leaves
// the position on that delimiter. False when no token is left.
template <typename String, typename IsDelimiter>
bool TakeToken(const String& text, uint32_t& position, String& out, IsDelimiter isDelimiter)
{
    // Cleared first, so a failed call leaves an empty string and not the previous token.
    out.clear();
    position = SkipDelimiterRun(text, position, isDelimiter);
    const uint32_t length = ClampedLength(text);
    if (position >= length)
        return false;
    // In ",,ab,c" split at commas, the first call skips to 2, answers "ab" and stops at 4; the
    // second answers "c" and stops at 6, the length; the third is false. A token has at least one
    // character, since its first is known to be no delimiter.
    const uint32_t begin = position;
    while (position < length && !isDelimiter(text[position]))
        ++position;
    out.assign(text, begin, position - begin);
    return true;
}

// The text from the first non-delimiter at or after the position.
template <typename String, typename IsDelimiter>
void Remainder(const String& text, uint32_t position, String& out, IsDelimiter isDelimiter)
{
    out.clear();
    // Delimiters further on are kept: "a,b,c" after the token "a" leaves "b,c".
    const uint32_t begin = SkipDelimiterRun(text, position, isDelimiter);
    const uint32_t length = ClampedLength(text);
    if (begin < length)
        out.assign(text, begin, length - begin);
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
        // Made unsigned because char may be signed: a byte of 0xE9 has to index flag 233, not a
        // negative number. For char16_t, values from 256 up are dropped here, as bitset::set
        // throws on an index out of range.
        const auto value = static_cast<std::make_unsigned_t<Char>>(c);
        if (value < m_delimiters.size())
            m_delimiters.set(value);
    }
}

template <typename Char>
bool BasicStringTokenizer<Char>::IsDelimiter(Char c) const
{
    // The same conversion as in SetText, so a character finds the flag that was set for it.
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
    m_position = SkipDelimiterRun(m_text, m_position, [this](Char c) { return IsDelimiter(c); });
}

template <typename Char>
bool BasicStringTokenizer<Char>::NextToken(String& out)
{
    return TakeToken(m_text, m_position, out, [this](Char c) { return IsDelimiter(c); });
}

template <typename Char>
bool BasicStringTokenizer<Char>::NextTokenAndDelimiters(String& token, String& delimiters)
{
    token.clear();
    delimiters.clear();
    // "a,,b" split at commas takes three calls: "a" with ",", then an empty token with "," for the
    // run of two, then "b" with no delimiter because the text ends there.
    const uint32_t runBegin = m_position;
    SkipDelimiters();
    const uint32_t runLength = m_position - runBegin;
    if (runLength >= 2)
    {
        // The first delimiter of the run was answered with the token before it.
        delimiters.assign(m_text, runBegin + 1, runLength - 1);
        return true;
    }
    // A run of one delimiter was already reported with the token before it, so the next token
    // follows directly. In "a," nothing is left after it and the answer is false.
    if (!NextToken(token))
        return false;
    if (m_position < Length())
        delimiters.assign(1, m_text[m_position]);
    return true;
}

template <typename Char>
void BasicStringTokenizer<Char>::GetRemainder(String& out) const
{
    Remainder(m_text, m_position, out, [this](Char c) { return IsDelimiter(c); });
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
    // Rewinds first, so earlier NextToken calls do not shorten the result. Tokens are appended to
    // what `out` already holds, and the position ends at the end of the text.
    m_position = 0;
    String token;
    while (NextToken(token))
        out.push_back(token);
}

// The member bodies are visible here alone, so these instantiations supply the code the header
// declares extern. Another character type needs its own line here and in the header.
template class BasicStringTokenizer<char>;
template class BasicStringTokenizer<char16_t>;

// ---- CharTokenizer ----------------------------------------------------------

CharTokenizer::CharTokenizer(const std::string& text, const std::string& delimiters)
{
    Set(text, delimiters);
}

void CharTokenizer::Set(const std::string& text, const std::string& delimiters)
{
    // Unlike SetText, this drops the previous delimiter. The separate flag tells "no delimiter"
    // from a zero byte used as one; without a delimiter a whole non-empty text is one token.
    m_text = text;
    m_hasDelimiter = !delimiters.empty();
    m_delimiter = m_hasDelimiter ? delimiters[0] : '\0';
}

bool CharTokenizer::NextToken(std::string& out)
{
    return TakeToken(m_text, m_position, out, [this](char c) { return IsDelimiter(c); });
}

void CharTokenizer::GetRemainder(std::string& out) const
{
    Remainder(m_text, m_position, out, [this](char c) { return IsDelimiter(c); });
}

bool CharTokenizer::GetFirstToken(std::string& out)
{
    // Rewinding makes this repeatable: each call answers the same first token until the text or
    // delimiter changes.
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
