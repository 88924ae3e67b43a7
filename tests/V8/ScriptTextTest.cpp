/*
 * Checks script text conversion both ways, WidenScriptText from UTF-8 bytes and NarrowScriptText
 * back to them, against tables of named rows. A row that fails prints its name and the remaining
 * rows still run.
 */
#include "V8/ScriptText.h"

#include <gtest/gtest.h>

#include <string>

namespace Halvenmark::V8 {
namespace {

// The tables need a wchar_t of 32 bits: 0x1F600 has to stay one element, and a 16-bit type would
// cut it to 0xF600.
std::wstring Wide(std::initializer_list<uint32_t> codes)
{
    std::wstring out;
    for (uint32_t code : codes)
        out.push_back(static_cast<wchar_t>(code));
    return out;
}

TEST(ScriptTextTest, UTF8BecomesOneCharacterPerCodeAndAnythingElseOneReplacementPerFault)
{
    const struct
    {
        const char* name;
        // Holds a length, so the row built with an explicit 3 keeps the bytes after its NUL.
        // Literals such as "a\x80" "b" are split because the hex escape would otherwise take the b
        // as another digit.
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"ascii", "Plain text ~\x01", L"Plain text ~\x01"},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", Wide({0xE9, 0x20AC, 0x1F600})},
        {"stray continuation", "a\x80" "b", Wide({'a', 0xFFFD, 'b'})},
        {"cut short at the end", "a\xe2\x82", Wide({'a', 0xFFFD})},
        {"cut short by a plain byte", "\xe2\x82" "a", Wide({0xFFFD, 'a'})},
        {"overlong two bytes", "\xc0\xaf", Wide({0xFFFD, 0xFFFD})},
        {"overlong three bytes", "\xe0\x80\xaf", Wide({0xFFFD})},
        {"surrogate", "\xed\xa0\x80", Wide({0xFFFD})},
        {"past the last plane", "\xf4\x90\x80\x80", Wide({0xFFFD})},
        {"no lead byte", "\xff\xfe", Wide({0xFFFD, 0xFFFD})},
        {"a NUL inside", std::string("a\0b", 3), Wide({'a', 0, 'b'})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WidenScriptText(c.bytes), c.text) << c.name;
}

// The pair 0xD83D, 0xDE00 must join into 0x1F600 and give the same four bytes as the single code
// does.
TEST(ScriptTextTest, WideTextBecomesUTF8AndLoneSurrogatesReplacements)
{
    const struct
    {
        const char* name;
        std::wstring text;
        std::string bytes;
    } cases[] = {
        {"ascii", L"Plain ~", "Plain ~"},
        {"codes", Wide({0xE9, 0x20AC, 0x1F600}), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"a surrogate pair", Wide({0xD83D, 0xDE00}), "\xf0\x9f\x98\x80"},
        {"a lone high surrogate", Wide({0xD83D, 'a'}), "\xef\xbf\xbd" "a"},
        {"a lone low surrogate", Wide({0xDE00}), "\xef\xbf\xbd"},
        {"past the last plane", Wide({0x110000}), "\xef\xbf\xbd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NarrowScriptText(c.text), c.bytes) << c.name;
}

} // namespace
} // namespace Halvenmark::V8
