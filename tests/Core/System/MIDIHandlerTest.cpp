#include "Core/System/MIDIHandler.h"

#include <gtest/gtest.h>

namespace Halvenmark::Core {
namespace {

TEST(MIDIHandlerTest, TablesHoldDataBytesOver127AndIgnoreWhatIsOutsideThem)
{
    EXPECT_EQ(g_midiHandler, nullptr);
    {
        MIDIHandler handler(2);
        EXPECT_EQ(g_midiHandler, &handler);
        handler.SetControlValue(1, 15, 127, 127);
        handler.SetControlValue(1, 0, 0, 200);
        handler.SetControlValue(0, 4, 64, -3);
        handler.SetControlValue(0, 5, 10, 32);
        // Writes outside the tables go nowhere.
        handler.SetControlValue(2, 0, 0, 100);
        handler.SetControlValue(0, 16, 0, 100);
        handler.SetControlValue(0, 0, 128, 100);
        EXPECT_FLOAT_EQ(handler.GetControlValue(1, 15, 127), 1.0f);
        EXPECT_FLOAT_EQ(handler.GetControlValue(1, 0, 0), 1.0f);
        EXPECT_EQ(handler.GetControlValue(0, 4, 64), 0.0f);
        EXPECT_FLOAT_EQ(handler.GetControlValue(0, 5, 10), 32.0f / 127.0f);
        EXPECT_EQ(handler.GetControlValue(2, 0, 0), 0.0f);
        EXPECT_EQ(handler.GetControlValue(-1, 0, 0), 0.0f);
        EXPECT_EQ(handler.GetControlValue(0, 16, 0), 0.0f);
        EXPECT_EQ(handler.GetControlValue(0, 0, 128), 0.0f);
        EXPECT_EQ(handler.GetControlValue(0, 0, -1), 0.0f);
        handler.SetDeviceCount(1);
        EXPECT_EQ(handler.GetDeviceCount(), 1);
        EXPECT_EQ(handler.GetControlValue(1, 15, 127), 0.0f);
    }
    EXPECT_EQ(g_midiHandler, nullptr);
}

} // namespace
} // namespace Halvenmark::Core
