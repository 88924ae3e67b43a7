#include <gtest/gtest.h>

#include <set>
#include <string>

#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/SaveContext.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

const std::string kNodeClass = "D0A4CD06-9DB6-4a28-BF94-810233742698";
const std::string kOtherClass = "9C0D50C5-7F5B-456B-A8FE-A756B98A8585";

TEST(ContextTest, ScramblingIsItsOwnInverseForTheSameRunningIndexAndKey)
{
    const std::string scrambled = ClassIdScrambler::Apply(kNodeClass, 0, 77);
    EXPECT_EQ(scrambled.size(), kNodeClass.size());
    EXPECT_NE(scrambled, kNodeClass);
    EXPECT_EQ(ClassIdScrambler::Apply(scrambled, 0, 77), kNodeClass);
    EXPECT_NE(ClassIdScrambler::Apply(scrambled, 1, 77), kNodeClass);
    EXPECT_NE(ClassIdScrambler::Apply(scrambled, 0, 78), kNodeClass);

    TestSupport::ReportCapture reports;
    EXPECT_EQ(ClassIdScrambler::Apply("{", 0, 0).size(), 1u);
    ASSERT_EQ(reports.Take().size(), 1u);
}

TEST(ContextTest, LoadSideRestoresIdentifiersInWritingOrder)
{
    SaveContext save(nullptr);
    std::string first;
    std::string second;
    save.TranslateClassId(first, kNodeClass);
    save.TranslateClassId(second, kOtherClass);
    EXPECT_EQ(save.GetCount(), 2u);

    const std::set<std::string> registered = {kNodeClass, kOtherClass};
    const LoadContext::ClassIdTest isRegistered = [&](const std::string& id) { return registered.count(id) > 0; };
    LoadContext load;
    EXPECT_EQ(load.GetMostUsedKeyIndex(), 4);
    std::string out;
    EXPECT_EQ(load.TranslateClassId(out, first, isRegistered), kNodeClass);
    EXPECT_EQ(load.TranslateClassId(out, second, isRegistered), kOtherClass);
    // The save side's default key is the fifth candidate, counted after the
    // counter of unchanged identifiers.
    EXPECT_EQ(load.GetMostUsedKeyIndex(), 5);

    // Registered identifiers come through unchanged and count for index 4.
    LoadContext plain;
    EXPECT_EQ(plain.TranslateClassId(out, kNodeClass, isRegistered), kNodeClass);
    EXPECT_EQ(plain.GetKeyHits(4), 1u);
    EXPECT_EQ(plain.GetMostUsedKeyIndex(), 4);

    // Read out of order, a scrambled identifier is no longer recognised.
    LoadContext shuffled;
    EXPECT_NE(shuffled.TranslateClassId(out, second, isRegistered), kOtherClass);
    EXPECT_EQ(shuffled.GetMostUsedKeyIndex(), -1);

    // Identifiers scrambled with a key the reader does not try come back as read.
    SaveContext foreign(nullptr);
    foreign.SetKey(123456);
    std::string stranger;
    foreign.TranslateClassId(stranger, kNodeClass);
    LoadContext reader;
    EXPECT_EQ(reader.TranslateClassId(out, stranger, isRegistered), stranger);
}

TEST(ContextTest, IdRemapsAndFilters)
{
    LoadContext context;
    EXPECT_EQ(context.GetRemappedResourceId(5), 0);
    EXPECT_FALSE(context.HasResourceIdRemap(5));
    context.AddResourceIdRemap(5, 9);
    context.AddResourceIdRemap(5, 11);
    EXPECT_TRUE(context.HasResourceIdRemap(5));
    EXPECT_EQ(context.GetRemappedResourceId(5), 9);

    context.SetResourceIdFilter({3, 4});
    EXPECT_TRUE(context.IsResourceIdInFilter(4));
    EXPECT_FALSE(context.IsResourceIdInFilter(5));
}

} // namespace
} // namespace Halvenmark::FXBase
