// The two capture paths driven by generated frames from a test source
// thread: the session path's device closing, the filter-graph path's graph
// teardown, and devices the system does not have.
#include "Core/Video/DirectShowHandler.h"
#include "Core/Video/MediaFoundationHandler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport/ReportCapture.h"
#include "TestSupport/SteppedFrameProducer.h"

namespace Halvenmark::HalvenmarkVideo::Test {
namespace {

using TestSupport::ReportCapture;
using TestSupport::SteppedFrames;

// At 4 x 2 pixels and the four bytes per pixel the tests expect, a frame is 32 bytes.
constexpr uint32_t kWidth = 4;
constexpr uint32_t kHeight = 2;

// The first byte of every frame that reached it.
struct RecordingCaptureTexture : MediaFoundationCaptureTexture
{
    // The source thread calls this while the test may be reading, hence the lock. Only source[0]
    // is read, so a frame has to hold at least one byte; Step(7) is expected to arrive here as a
    // 7.
    bool UpdateTexture(const uint8_t* source, uint64_t byteCount) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        seeds.push_back(source[0]);
        lastByteCount = byteCount;
        return true;
    }
    // Returns a copy made under the lock, so the caller can compare it while the source thread
    // goes on appending.
    std::vector<uint8_t> Seeds()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seeds;
    }
    std::mutex mutex;
    std::vector<uint8_t> seeds;
    uint64_t lastByteCount = 0;
};

struct RecordingSessionHandler : MediaFoundationHandler
{
    // Puts a recording texture where the handler keeps its capture texture. MakeRefAdopted takes
    // over the reference the new object starts with, so m_captureTexture is the owner and the
    // returned pointer is only borrowed. The description is kept to let a test see the size the
    // device announced.
    MediaFoundationCaptureTexture* CreateCaptureTexture(const CaptureDeviceDescription& device) override
    {
        description = device;
        m_captureTexture = Core::MakeRefAdopted(new RecordingCaptureTexture);
        return m_captureTexture.Get();
    }
    // The cast holds because CreateCaptureTexture above puts a RecordingCaptureTexture into the
    // member. The result is null once Shutdown has cleared it.
    RecordingCaptureTexture* Texture() const { return static_cast<RecordingCaptureTexture*>(m_captureTexture.Get()); }
    CaptureDeviceDescription description;
};

struct RecordingFilter : TextureTransformVideoFilter
{
    explicit RecordingFilter(const std::string& name) : TextureTransformVideoFilter(name) {}
    bool CopyFrame(const uint8_t* source, uint32_t length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        seeds.push_back(source[0]);
        lengths.push_back(length);
        return true;
    }
    // Counts the calls instead of noting that one happened, so a second release during teardown
    // would show.
    void ReleaseTextures() override { ++releases; }
    std::mutex mutex;
    std::vector<uint8_t> seeds;
    std::vector<uint32_t> lengths;
    int releases = 0;
};

struct RecordingGraphHandler : DirectShowHandler
{
    TextureTransformVideoFilter* CreateFilter(const std::string& name, Result* result) override
    {
        *result = Platform::Capture::kOk;
        return new RecordingFilter(name);
    }
    // Valid as long as the graph's filter came from CreateFilter above; null after Close.
    RecordingFilter* Filter() const { return static_cast<RecordingFilter*>(GetFilter()); }
};

// All three fields must match exactly. An empty condition is no wildcard: it matches only a report
// whose condition is empty.
bool HasReport(ReportCapture& reports, int severity, const std::string& condition, const std::string& text)
{
    for (const TestSupport::CapturedReport& report : reports.Take())
        if (report.severity == severity && report.condition == condition && report.text == text)
            return true;
    return false;
}

TEST(CaptureHandlersTest, SessionDeliversEveryFrameIntoTheCaptureTexture)
{
    SteppedFrames frames(kWidth, kHeight);
    RecordingSessionHandler handler;
    ASSERT_TRUE(handler.StartCapture(frames.MakeProducer()));
    EXPECT_TRUE(handler.IsStarted());
    EXPECT_EQ(handler.description.width, kWidth);
    EXPECT_EQ(handler.description.height, kHeight);
    frames.Step(7);
    frames.Step(8);
    // Comparing the whole list shows that no frame was lost, repeated or swapped.
    EXPECT_EQ(handler.Texture()->Seeds(), (std::vector<uint8_t>{7, 8}));
    EXPECT_EQ(handler.Texture()->lastByteCount, uint64_t(kWidth * kHeight * 4));

    // Capturing starts after the frames have run, so the reports checked below belong to the
    // shutdown.
    ReportCapture reports;
    handler.Shutdown();
    EXPECT_TRUE(frames.IsGone());
    EXPECT_EQ(handler.GetOpenDevice(), nullptr);
    EXPECT_EQ(handler.GetCaptureTexture(), nullptr);
    EXPECT_FALSE(handler.IsStarted());
    EXPECT_TRUE(reports.Contains("session closed"));
    EXPECT_FALSE(reports.Contains("cannot be closed"));
}

TEST(CaptureHandlersTest, CloseGivesUpOnASessionThatHangs)
{
    SteppedFrames frames(kWidth, kHeight);
    RecordingSessionHandler handler;
    ASSERT_TRUE(handler.StartCapture(frames.MakeProducer()));
    frames.Step(1);
    // The hang comes after one delivered frame, which gives the last check a known list: seed 1
    // and nothing more.
    frames.Hang();
    // A short wait keeps the test quick: Close has to run out of it before it answers false.
    handler.GetOpenDevice()->SetCloseWaitMs(10);
    // A reference of the test's own. Shutdown drops the handler's, and the seeds are still read
    // after that.
    Core::Ref<RecordingCaptureTexture> texture(handler.Texture());

    ReportCapture reports;
    EXPECT_FALSE(handler.GetOpenDevice()->Close());
    EXPECT_TRUE(HasReport(reports, Core::Warning, "", "VIDEO CAPTURE DEVICE: Video device cannot be closed."));
    // Teardown went on without the thread, which ends once the device lets
    // it go, and delivers nothing after the close.
    handler.Shutdown();
    EXPECT_EQ(handler.GetCaptureTexture(), nullptr);
    // Release has to come before WaitGone, which would otherwise wait for a thread that is still
    // held.
    frames.Release();
    frames.WaitGone();
    EXPECT_EQ(texture->Seeds(), (std::vector<uint8_t>{1}));
}

// False alone does not mean a hung thread: a device that was not started answers the same, but
// without the warning that the timeout gives.
TEST(CaptureHandlersTest, CloseOfADeviceThatNeverRanAnswersFalse)
{
    SteppedFrames frames(kWidth, kHeight);
    // Declared before the device, so it is destroyed after it; the device is handed only a plain
    // pointer.
    Core::Ref<RecordingCaptureTexture> texture = Core::MakeRefAdopted(new RecordingCaptureTexture);
    MediaFoundationVideoCaptureDevice device(frames.MakeProducer(), texture.Get());
    ReportCapture reports;
    EXPECT_FALSE(device.Close());
    EXPECT_FALSE(reports.Contains("cannot be closed"));
}

TEST(CaptureHandlersTest, GraphCarriesFramesThroughTheFilterAndComesDownInOrder)
{
    SteppedFrames frames(kWidth, kHeight);
    RecordingGraphHandler handler;
    ASSERT_TRUE(handler.BuildGraph(frames.MakeProducer()));
    ASSERT_TRUE(handler.IsRunning());
    RecordingFilter* filter = handler.Filter();
    EXPECT_EQ(filter->GetName(), DirectShowHandler::kFilterName);
    EXPECT_TRUE(filter->GetInputPin()->IsConnected());
    EXPECT_TRUE(filter->GetOutputPin()->IsConnected());
    // The source's rows come top first: a negative height, configured as
    // its absolute value.
    EXPECT_EQ(filter->GetFrameHeight(), -int32_t(kHeight));
    EXPECT_EQ(filter->GetConfiguredHeight(), kHeight);
    frames.Step(3);
    frames.Step(4);
    EXPECT_EQ(filter->seeds, (std::vector<uint8_t>{3, 4}));
    EXPECT_EQ(filter->lengths, (std::vector<uint32_t>{kWidth * kHeight * 4, kWidth * kHeight * 4}));
    EXPECT_EQ(handler.GetCaptureSource()->GetDeliveredCount(), 2u);

    // Keeps the filter alive past Close, so its release count and pins can still be examined. The
    // last check shows that holding the filter alone brings no leak report.
    Core::Ref<RecordingFilter> kept(filter);
    ReportCapture reports;
    handler.Close();
    EXPECT_EQ(kept->releases, 1);
    EXPECT_FALSE(kept->GetInputPin()->IsConnected());
    EXPECT_TRUE(frames.IsGone());
    EXPECT_EQ(handler.GetFilter(), nullptr);
    EXPECT_EQ(handler.GetFilterGraph(), nullptr);
    EXPECT_EQ(handler.GetCaptureGraph(), nullptr);
    EXPECT_FALSE(handler.IsRunning());
    EXPECT_FALSE(reports.Contains("leak"));
}

TEST(CaptureHandlersTest, GraphObjectsStillHeldAtCloseAreReportedAsLeaks)
{
    // A capture graph someone holds keeps its filter graph too.
    struct Case
    {
        const char* name;
        bool holdCaptureGraph;
        // The expected texts in the order of their reports: the capture graph is named before the
        // filter graph.
        std::vector<std::string> leaks;
    };
    const Case cases[] = {
        {"capture graph held", true,
         {"Error: CaptureGraph not released - leak", "Error: FilterGraph not released - leak"}},
        {"filter graph held", false, {"Error: FilterGraph not released - leak"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SteppedFrames frames(kWidth, kHeight);
        RecordingGraphHandler handler;
        ASSERT_TRUE(handler.BuildGraph(frames.MakeProducer()));
        // Typed as the common base, so one variable can hold either kind of graph.
        Core::Ref<Core::RefCounter> holder;
        if (c.holdCaptureGraph)
            holder = Core::Ref<Core::RefCounter>(handler.GetCaptureGraph());
        else
            holder = Core::Ref<Core::RefCounter>(handler.GetFilterGraph());
        ReportCapture reports;
        handler.Close();
        // Other reports of the teardown are passed over. Comparing the collected list as a whole
        // checks the number and order of the leaks as well as their texts.
        std::vector<std::string> leaks;
        for (const TestSupport::CapturedReport& report : reports.Take())
            if (report.text.find("leak") != std::string::npos)
            {
                leaks.push_back(report.text);
                EXPECT_EQ(report.condition, "refs == 0");
                EXPECT_EQ(report.severity, Core::Assert);
            }
        EXPECT_EQ(leaks, c.leaks);
        // The teardown went on: the handler holds nothing of the graph.
        EXPECT_EQ(handler.GetFilterGraph(), nullptr);
        EXPECT_EQ(handler.GetCaptureGraph(), nullptr);
        // The graph's last holder takes its source down with it.
        EXPECT_FALSE(frames.IsGone());
        // Dropping the last reference is what ends the producer: it was still there one line
        // earlier, although the handler had already let go of the graph.
        holder = nullptr;
        EXPECT_TRUE(frames.IsGone());
    }
}

TEST(CaptureHandlersTest, DevicesTheSystemLacksAreReportedAbsent)
{
    Platform::Capture::VideoInputChoice choice;
    choice.name = "No Such Camera 3000";
    choice.width = 640;
    choice.height = 480;
    choice.fps = 30;
    std::string error;
    // Called before the capture begins, so that the count of two below covers just the handlers.
    EXPECT_EQ(Platform::Capture::OpenVideoInputDevice(choice, error), nullptr);
    EXPECT_NE(error.find("is not present"), std::string::npos) << error;

    ReportCapture reports;
    RecordingSessionHandler session;
    EXPECT_FALSE(session.OpenDevice(choice));
    EXPECT_EQ(session.GetCaptureTexture(), nullptr);
    RecordingGraphHandler graph;
    EXPECT_FALSE(graph.OpenDevice(choice));
    EXPECT_EQ(graph.GetFilterGraph(), nullptr);
    // One report from each handler: a failed open must not be reported a second time further up.
    // The two texts differ only in the prefix that names the path.
    EXPECT_EQ(reports.Count(), 2u);
    EXPECT_TRUE(reports.Contains("MediaFoundation: video capture device \"No Such Camera 3000\" is not present"));
    EXPECT_TRUE(reports.Contains("DirectShow: video capture device \"No Such Camera 3000\" is not present"));
}

} // namespace
} // namespace Halvenmark::HalvenmarkVideo::Test
