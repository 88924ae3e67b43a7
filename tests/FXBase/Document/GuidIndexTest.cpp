#include "FXBase/Document/GuidIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace Halvenmark::FXBase {
namespace {

// The index answers as a map whose emplace keeps the first value would: keys
// that are prefixes of each other, the empty key, repeats, and enough keys to
// grow the table several times over.
TEST(GuidIndexTest, AnswersAsAFirstWinsMap)
{
    GuidIndex<int> index;
    std::map<std::string, int> expected;
    const auto add = [&](const std::string& key, int value) {
        EXPECT_EQ(index.emplace(key, value), expected.emplace(key, value).second) << key;
    };
    add("", 1);
    add("a", 2);
    add("ab", 3);
    add("a", 4);
    for (int i = 0; i < 3000; ++i)
        add("{guid-" + std::to_string(i * 7919 % 3001) + "}", i);
    EXPECT_EQ(index.size(), expected.size());
    for (const auto& [key, value] : expected)
    {
        const int* found = index.find(key);
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(*found, value) << key;
    }
    for (const char* absent : {"b", "abc", "{guid-}", "{guid-3001}", "{GUID-1}"})
        EXPECT_EQ(index.find(absent), nullptr) << absent;

    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.find("a"), nullptr);
    EXPECT_TRUE(index.emplace("a", 5));
    ASSERT_NE(index.find("a"), nullptr);
    EXPECT_EQ(*index.find("a"), 5);
}

} // namespace
} // namespace Halvenmark::FXBase
