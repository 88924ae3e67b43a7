/*
 * Tests how text is split into tokens by a set of delimiter characters, for narrow and wide text
 * and for a variant that takes one delimiter. The tokenizer keeps a position that NextToken moves
 * on, while GetFirstToken and GetAllTokens start again from the beginning. Several checks
 * therefore depend on the order of the calls before them.
 */
#include "Core/System/StringTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Halvenmark::Core {
namespace {

TEST(StringTokenizerTest, NextTokenSkipsRunsOfDelimiters)
{
    StringTokenizer tokenizer(" ,alpha, ,beta,,gamma ", ", ");
    std::vector<std::string> tokens;
    // A stale value shows that a failed call clears the output instead of leaving it.
    std::string token = "stale";
    while (tokenizer.NextToken(token))
        tokens.push_back(token);
    EXPECT_TRUE(token.empty());
    EXPECT_EQ(tokens, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_FALSE(tokenizer.NextToken(token));
}

TEST(StringTokenizerTest, NextTokenAndDelimitersReportsDelimiterRuns)
{
    StringTokenizer tokenizer("a,,,b", ",");
    struct Step
    {
        bool result;
        const char* token;
        const char* delimiters;
    };
    // A token takes one delimiter with it, so "a" leaves ",," behind. The next call starts on a
    // delimiter and answers an empty token with the rest of the run; it still returns true because
    // text was used up.
    const Step steps[] = {
        {true, "a", ","},
        {true, "", ",,"},
        {true, "b", ""},
        {false, "", ""},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.token);
        std::string token = "stale", delimiters = "stale";
        EXPECT_EQ(tokenizer.NextTokenAndDelimiters(token, delimiters), step.result);
        EXPECT_EQ(token, step.token);
        EXPECT_EQ(delimiters, step.delimiters);
    }
}

TEST(StringTokenizerTest, RemainderFirstAndAllTokensUseThePosition)
{
    StringTokenizer tokenizer("one  two three", " ");
    std::string token, remainder;
    ASSERT_TRUE(tokenizer.NextToken(token));
    // The position stops on the delimiter right after "one". GetRemainder skips both spaces in its
    // answer but leaves the position where it was.
    EXPECT_EQ(tokenizer.GetPosition(), 3u);
    tokenizer.GetRemainder(remainder);
    EXPECT_EQ(remainder, "two three");
    EXPECT_EQ(tokenizer.GetPosition(), 3u);

    ASSERT_TRUE(tokenizer.NextToken(token));
    ASSERT_TRUE(tokenizer.NextToken(token));
    tokenizer.GetRemainder(remainder);
    EXPECT_EQ(remainder, "");

    ASSERT_TRUE(tokenizer.GetFirstToken(token));
    EXPECT_EQ(token, "one");

    std::vector<std::string> all = {"kept"};
    // Tokens are added behind what the vector holds. "one" is among them although it has just been
    // read, since the position is not used as the start.
    tokenizer.GetAllTokens(all);
    EXPECT_EQ(all, (std::vector<std::string>{"kept", "one", "two", "three"}));

    StringTokenizer empty;
    EXPECT_FALSE(empty.NextToken(token));
    empty.GetRemainder(remainder);
    EXPECT_EQ(remainder, "");
}

TEST(StringTokenizerTest, SetTextAddsDelimitersAndKeepsThePosition)
{
    StringTokenizer tokenizer("a,b", ",");
    std::string token;
    ASSERT_TRUE(tokenizer.NextToken(token));
    tokenizer.SetText("xy;z,w", ";");
    // The position is 1, inside "xy", yet GetAllTokens below still finds the whole token. The
    // comma from the constructor keeps splitting next to the new semicolon.
    EXPECT_EQ(tokenizer.GetPosition(), 1u);
    std::vector<std::string> all;
    tokenizer.GetAllTokens(all);
    EXPECT_EQ(all, (std::vector<std::string>{"xy", "z", "w"}));

    // A position left beyond a shorter new text simply finds nothing.
    StringTokenizer moved("abcdef", ",");
    ASSERT_TRUE(moved.NextToken(token));
    // The position is 6 while the new text has only 2 characters.
    moved.SetText("ab", ",");
    EXPECT_FALSE(moved.NextToken(token));
}

TEST(StringTokenizerTest, WideTokenizerIgnoresCharactersAbove255)
{
    // U+4E0A has the low byte of a line feed and must not split its line.
    WideStringTokenizer lines(u"first\n\u4E0A line\n\nlast", u"\n");
    std::vector<std::u16string> all;
    lines.GetAllTokens(all);
    EXPECT_EQ(all, (std::vector<std::u16string>{u"first", u"\u4E0A line", u"last"}));

    // A wide delimiter is not added to the set, nor is its low byte.
    WideStringTokenizer wide(u"a\nb\u4E0Ac", u"\u4E0A");
    std::u16string token;
    ASSERT_TRUE(wide.NextToken(token));
    EXPECT_EQ(token, u"a\nb\u4E0Ac");

    // U+00E9 is 233, within the range of the set, so it does split.
    WideStringTokenizer runs(u"x\u00E9\u00E9\u00E9y", u"\u00E9");
    std::u16string delimiters;
    ASSERT_TRUE(runs.NextTokenAndDelimiters(token, delimiters));
    EXPECT_EQ(token, u"x");
    EXPECT_EQ(delimiters, u"\u00E9");
    ASSERT_TRUE(runs.NextTokenAndDelimiters(token, delimiters));
    EXPECT_EQ(token, u"");
    EXPECT_EQ(delimiters, u"\u00E9\u00E9");
}

TEST(StringTokenizerTest, CharTokenizerUsesOnlyTheFirstDelimiter)
{
    CharTokenizer tokenizer(";a,b;;c;", ";,");
    std::vector<std::string> all;
    tokenizer.GetAllTokens(all);
    // The comma stays inside "a,b" because only the semicolon counts.
    EXPECT_EQ(all, (std::vector<std::string>{"a,b", "c"}));

    std::string token, remainder;
    ASSERT_TRUE(tokenizer.GetFirstToken(token));
    EXPECT_EQ(token, "a,b");
    tokenizer.GetRemainder(remainder);
    // Leading delimiters are skipped, but the one at the end is kept.
    EXPECT_EQ(remainder, "c;");
    ASSERT_TRUE(tokenizer.NextToken(token));
    EXPECT_FALSE(tokenizer.NextToken(token));
    EXPECT_TRUE(token.empty());

    tokenizer.Set("x;y", "");
    ASSERT_TRUE(tokenizer.GetFirstToken(token));
    EXPECT_EQ(token, "x;y");
}

} // namespace
} // namespace Halvenmark::Core
