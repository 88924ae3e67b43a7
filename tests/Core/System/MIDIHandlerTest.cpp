#include "Core/System/MIDIHandler.h"

#include <gtest/gtest.h>

#include <array>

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

// Counts the messages it hears.
class CountingListener : public MIDIListener
{
public:
    void OnMIDIMessage(int32_t device, int32_t channel, int32_t data1, int32_t data2) override
    {
        ++m_count;
        m_last = {device, channel, data1, data2};
    }
    int32_t m_count = 0;
    std::array<int32_t, 4> m_last{};
};

TEST(MIDIHandlerTest, ListenersHearEveryShortMessageOnceAndNothingAfterRemoval)
{
    MIDIHandler handler(1);
    CountingListener listener;
    handler.AddListener(&listener);
    handler.AddListener(&listener);
    handler.OnShortMessage(0, 3, 7, 127);
    EXPECT_EQ(listener.m_count, 1);
    EXPECT_EQ(listener.m_last, (std::array<int32_t, 4>{0, 3, 7, 127}));
    EXPECT_FLOAT_EQ(handler.GetControlValue(0, 3, 7), 1.0f);
    handler.RemoveListener(&listener);
    EXPECT_FALSE(handler.HasListener(&listener));
    handler.OnShortMessage(0, 3, 7, 0);
    EXPECT_EQ(listener.m_count, 1);
}

TEST(MIDIHandlerTest, InputNamesByDevice)
{
    MIDIHandler handler(2);
    handler.SetInputName(1, "Pads");
    EXPECT_EQ(handler.GetInputName(1), "Pads");
    EXPECT_EQ(handler.GetInputName(0), "");
    EXPECT_EQ(handler.GetInputName(-1), "");
    EXPECT_EQ(handler.GetInputName(9), "");
}

} // namespace
} // namespace Halvenmark::Core
