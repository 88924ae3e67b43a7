// The project's video input choice opening a capture path on the render
// device, on a machine whose capture devices the choice does not name.
#include "FXApplication/VideoInDeviceChoice.h"

#include <gtest/gtest.h>

#include <string>

#include "D3D11/RenderDevice.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXApplication::Test {
namespace {

// An empty name is a choice of no device and counts as success. With a name, the method number
// decides which handler is made: 0 the session one, 1 the graph one, and 7 neither.
TEST(VideoInDeviceChoiceTest, MethodPicksTheCapturePathAndAnAbsentDeviceIsReported)
{
    struct Case
    {
        const char* name;
        std::string device;
        int32_t method;
        bool opens;
        bool sessionHandler;
        bool graphHandler;
        // Null means the call must report nothing; otherwise exactly one report containing this
        // text is expected.
        const char* report;
    };
    const Case cases[] = {
        {"no device named", "", 0, true, false, false, nullptr},
        {"session path", "No Such Camera 3000", 0, false, true, false,
         "MediaFoundation: video capture device \"No Such Camera 3000\" is not present"},
        {"filter-graph path", "No Such Camera 3000", 1, false, false, true,
         "DirectShow: video capture device \"No Such Camera 3000\" is not present"},
        {"unknown method", "No Such Camera 3000", 7, false, false, false, "capture method 7 is unknown"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each row gets a new device, so a handler made for one row cannot be mistaken for the
        // next row's.
        D3D11::RenderDevice device;
        FXBase::Settings::VideoInDevice choice;
        choice.m_name = c.device;
        choice.m_captureMethod = c.method;
        choice.m_width = 640;
        choice.m_height = 480;
        choice.m_fps = 30;
        // Capturing starts after the device exists, so the count leaves out whatever its
        // construction reports.
        TestSupport::ReportCapture reports;
        EXPECT_EQ(OpenVideoInDevice(device, choice), c.opens);
        EXPECT_EQ(device.GetMediaFoundationHandler() != nullptr, c.sessionHandler);
        EXPECT_EQ(device.GetDirectShowHandler() != nullptr, c.graphHandler);
        EXPECT_EQ(reports.Count(), c.report ? 1u : 0u);
        if (c.report)
        {
            EXPECT_TRUE(reports.Contains(c.report));
        }
        // The handler stays on the render device although its camera was not found, so callers can
        // meet a handler with no device behind it.
        if (D3D11::MediaFoundationHandler* session = device.GetMediaFoundationHandler())
        {
            EXPECT_EQ(session->GetCurrentDevice(), nullptr);
        }
        if (D3D11::DirectShowHandler* graph = device.GetDirectShowHandler())
        {
            EXPECT_EQ(graph->GetTransformFilter(), nullptr);
        }
    }
}

} // namespace
} // namespace Halvenmark::FXApplication::Test
