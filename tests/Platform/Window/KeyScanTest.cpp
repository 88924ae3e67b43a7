#include "Platform/Window/KeyTranslation.h"

#include <gtest/gtest.h>

#include "Platform/Window/KeyboardState.h"

// The character-to-key table of the US layout and the held-key overrides.

namespace Halvenmark::Platform {
namespace {

TEST(KeyScanTest, CharactersGiveTheirKeyAndShiftState)
{
    struct Case
    {
        char character;
        int16_t code;
    };
    const Case cases[] = {
        {'b', 'B'},           {'B', 0x100 | 'B'},  {'7', '7'},         {'&', 0x100 | '7'}, {')', 0x100 | '0'},
        {' ', 0x20},          {';', 0xBA},         {':', 0x100 | 0xBA}, {'"', 0x100 | 0xDE}, {'\t', 0x09},
        {'\x01', -1},         {'\xC3', -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyScanCharacter(c.character), c.code) << static_cast<int>(c.character);
}

TEST(KeyScanTest, HeldKeysFollowTheirOverrides)
{
    OverrideShiftKeyHeld(true);
    OverrideCtrlKeyHeld(false);
    EXPECT_TRUE(IsShiftKeyHeld());
    EXPECT_FALSE(IsCtrlKeyHeld());
    OverrideShiftKeyHeld(std::nullopt);
    OverrideCtrlKeyHeld(std::nullopt);
    // Without a window SDL reports nothing held.
    EXPECT_FALSE(IsShiftKeyHeld());
    EXPECT_FALSE(IsCtrlKeyHeld());
}

} // namespace
} // namespace Halvenmark::Platform
