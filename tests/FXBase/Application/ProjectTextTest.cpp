/*
 * Checks that formatting 0.1234567 to six decimals rounds it to 0.123457.
 */
#include "FXBase/Application/ProjectText.h"

#include <gtest/gtest.h>

namespace Halvenmark::FXBase {
namespace {

TEST(ProjectTextTest, Placeholder)
{
    EXPECT_EQ(ProjectText::FormatFixed(0.1234567, 6), "0.123457");
}

} // namespace
} // namespace Halvenmark::FXBase
