#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::Core {

// Splits a text at any character of a delimiter set. The set has one flag per
// value below 256; wider characters are never delimiters. The position is the
// index of the next character to examine.
template <typename Char>
class BasicStringTokenizer
{
public:
    using String = std::basic_string<Char>;

    BasicStringTokenizer() = default;
    BasicStringTokenizer(const String& text, const String& delimiters);

    // Replaces the text and adds the delimiters to the set; flags already set
    // stay set and the position does not move.
    void SetText(const String& text, const String& delimiters);

    // Skips delimiters, then answers the run up to the next delimiter (the
    // position stays on that delimiter). False when no token is left.
    bool NextToken(String& out);

    // As NextToken, and answers the delimiters around it: the delimiter that
    // ended the token, or, for a run of two or more delimiters, an empty token
    // with the run less its first character (which the previous call answered).
    bool NextTokenAndDelimiters(String& token, String& delimiters);

    // The text from the first non-delimiter at or after the position; the
    // position does not move.
    void GetRemainder(String& out) const;

    // Restart from the beginning.
    bool GetFirstToken(String& out);
    void GetAllTokens(std::vector<String>& out);

    uint32_t GetPosition() const { return m_position; }

private:
    bool IsDelimiter(Char c) const;
    uint32_t Length() const;
    void SkipDelimiters();

    String m_text;
    std::bitset<256> m_delimiters;
    uint32_t m_position = 0;
};

extern template class BasicStringTokenizer<char>;
extern template class BasicStringTokenizer<char16_t>;

class StringTokenizer : public BasicStringTokenizer<char>
{
public:
    using BasicStringTokenizer<char>::BasicStringTokenizer;
};

// UTF-16 text; the text-geometry lines are split at line feeds with it.
class WideStringTokenizer : public BasicStringTokenizer<char16_t>
{
public:
    using BasicStringTokenizer<char16_t>::BasicStringTokenizer;
};

// Splits at one delimiter character: the first of the delimiter string given
// (none when it is empty).
class CharTokenizer
{
public:
    CharTokenizer() = default;
    CharTokenizer(const std::string& text, const std::string& delimiters);

    // Replaces the text and the delimiter; the position does not move.
    void Set(const std::string& text, const std::string& delimiters);

    bool NextToken(std::string& out);
    void GetRemainder(std::string& out) const;
    bool GetFirstToken(std::string& out);
    void GetAllTokens(std::vector<std::string>& out);

    uint32_t GetPosition() const { return m_position; }

private:
    bool IsDelimiter(char c) const { return m_hasDelimiter && c == m_delimiter; }

    std::string m_text;
    char m_delimiter = 0;
    bool m_hasDelimiter = false;
    uint32_t m_position = 0;
};

} // namespace Halvenmark::Core
