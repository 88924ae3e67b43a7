#include <string>
#include <vector>

#include "Core/Renderer/RenderDeviceListener.h"
#include "D3D11/RenderDevice.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11::Test {
namespace {

using Halvenmark::TestSupport::ReportCapture;

// The adapter choice over a made-up adapter list.
TEST(RenderDeviceAdapterChoiceTest, RequestedThenVendorThenFirstUsable)
{
    struct Case
    {
        const char* what;
        std::vector<AdapterCandidate> adapters;
        std::string requested;
        int32_t chosen;
    };
    const std::vector<AdapterCandidate> mixed = {{"Some Integrated GPU", true}, {"AMD Radeon Pro", true}};
    const Case cases[] = {
        {"vendor preferred when nothing is requested", mixed, "", 1},
        {"requested name, any case", mixed, "some integrated gpu", 0},
        {"unmatched request falls to the vendor rule", mixed, "nothing like this", 1},
        {"no vendor: first usable", {{"llvmpipe (LLVM 15.0.7, 256 bits)", true}, {"Other", true}}, "", 0},
        {"unusable ones are skipped", {{"GeForce 1", false}, {"Plain", true}, {"Quadro 2", true}}, "", 2},
        {"first preferred wins", {{"NVIDIA A", true}, {"AMD B", true}}, "", 0},
        {"last match of a request wins", {{"Same", true}, {"Same", true}}, "same", 1},
        {"basic render driver only", {{"Microsoft Basic Render Driver", true}}, "", -1},
        {"WARP text in another case is an ordinary request", mixed, "microsoft warp driver", 1},
        {"empty list", {}, "", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RenderDevice::ChooseAdapter(c.adapters, c.requested), c.chosen) << c.what;
}

TEST(RenderDeviceAdapterChoiceTest, ReportsEveryUsableAdapterFound)
{
    ReportCapture reports;
    EXPECT_EQ(RenderDevice::ChooseAdapter({{"First GPU", true}, {"Microsoft Basic Render Driver", true}}, ""), 0);
    EXPECT_TRUE(reports.Contains("Found adapter: first gpu"));
    EXPECT_FALSE(reports.Contains("basic render driver"));
}

TEST(RenderDeviceLifetimeTest, SecondInstanceIsReportedAndTakesOver)
{
    ReportCapture reports;
    RenderDevice first;
    {
        RenderDevice second;
        EXPECT_TRUE(reports.Contains("renderdevice instance allready created"));
        EXPECT_EQ(g_renderDevice, &second);
        EXPECT_EQ(second.GetDeviceType(), 2);
        EXPECT_EQ(second.m_featureLevel, Platform::Gpu::FeatureLevel::Level9_1);
    }
    EXPECT_EQ(g_renderDevice, nullptr);
}

class LeftListener : public Core::RenderDeviceListener
{
public:
    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
};

TEST(RenderDeviceLifetimeTest, DestructorReportsListenersLeftBehind)
{
    ReportCapture reports;
    LeftListener listener;
    {
        RenderDevice device;
        ASSERT_TRUE(device.AddListener(&listener));
        const Core::Array<Core::Window*> none;
        EXPECT_FALSE(device.Open(Core::RenderDeviceSettings(), none));
        EXPECT_TRUE(reports.Contains("invalid window"));
    }
    const auto taken = reports.Take();
    size_t warning = 0, closeDone = 0;
    for (size_t i = 0; i < taken.size(); ++i)
    {
        if (taken[i].text == "Not all render device listeners were removed.")
            warning = i + 1;
        if (taken[i].text == "RenderDevice.Close Completed.")
            closeDone = i + 1;
    }
    ASSERT_NE(warning, 0u);
    ASSERT_LT(warning, taken.size());
    EXPECT_EQ(taken[warning].condition, "m_listeners.size() == 0");
    EXPECT_GT(closeDone, warning);
}

} // namespace
} // namespace Halvenmark::D3D11::Test
