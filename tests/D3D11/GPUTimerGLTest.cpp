/*
 * Drives the GPU timer through real device frames and checks what comes out of it. Sections opened
 * and closed within a frame are put on a stack, their timestamps are read back several frames
 * later, and the finished frame becomes a capture that the device copies out to the caller. The
 * same file covers the assertions for unbalanced calls, the separate timestamp ring behind the GPU
 * frame rate, and the owner totals of a capture, which need no device. Begin and end calls have to
 * balance, for frames as for sections.
 */
#include <string>
#include <vector>

#include "Core/Renderer/ProfilerCapture.h"
#include "D3D11/GPUTimer.h"
#include "D3D11TestDevice.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11::Test {
namespace {

using Halvenmark::TestSupport::ReportCapture;

// Adds the render device's own timer to the device fixture, so that the tests can call it directly
// as well as through device frames.
class GPUTimerGLTest : public D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // The base set-up may skip the test or leave no device; reading m_renderDevice after that
        // would dereference null.
        if (IsSkipped() || NoDevice())
            return;
        // A borrowed pointer: the device keeps ownership, so it is valid only while the device
        // lives.
        m_timer = m_renderDevice->m_gpuTimer.get();
        ASSERT_NE(m_timer, nullptr);
        // The static instance has to be this same timer, or sections opened through GetInstance
        // would land in another one.
        ASSERT_EQ(GPUTimer::GetInstance(), m_timer);
    }

    // One device frame: an outer section of owner 7 with an inner one of
    // the same owner, then a section of owner 9.
    void Frame()
    {
        // The device's BeginFrame also opens the timer's frame with its own section, \"Frame
        // Begin\", which EndFrame closes. That is why three sections here give four samples.
        ASSERT_TRUE(m_renderDevice->BeginFrame());
        m_timer->BeginProfile("Outer", 7);
        m_timer->BeginProfile("Inner", 7);
        m_timer->EndProfile();
        m_timer->EndProfile();
        m_timer->BeginProfile("Other", 9);
        m_timer->EndProfile();
        ASSERT_TRUE(m_renderDevice->EndFrame());
    }

    GPUTimer* m_timer = nullptr;
};

// Results arrive late because the queries are read back frames after they were issued. Counting
// from 0, frames 0 to 7 give an empty capture, frame 8 delivers frame 2 and frame 9 delivers frame
// 3.
TEST_F(GPUTimerGLTest, CapturesTheFrameSixBackFromTheEighthFrameOn)
{
    m_renderDevice->SetGPUProfilingEnabled(true);
    ASSERT_TRUE(m_renderDevice->IsGPUProfilingEnabled());
    Core::ProfilerCapture capture;
    // A value the timer does not use, so that the check for 0 below proves the copy overwrote it.
    capture.m_tag = 77;
    for (uint32_t frame = 0; frame < 8; ++frame)
    {
        Frame();
        // An empty capture still counts as success while profiling is on; callers have to look at
        // the sample count.
        ASSERT_TRUE(m_renderDevice->GetProfilerCapture(capture));
        EXPECT_EQ(capture.GetSampleCount(), 0) << "frame " << frame;
    }
    Frame();
    ASSERT_TRUE(m_renderDevice->GetProfilerCapture(capture));
    EXPECT_EQ(capture.m_frameNumber, 2u);
    EXPECT_EQ(capture.m_tag, 0u) << "the capture's user tag is copied from the timer's capture";

    // Closing order; the frame's own section is last and has no parent.
    struct Expected
    {
        const char* name;
        uint32_t owner;
        int32_t parent;
    };
    // Samples are stored as their sections close, so a child comes before its parent. Inner is 0
    // and points to Outer at 1; Outer and Other point to the frame section at 3.
    const Expected expected[] = {{"Inner", 7, 1}, {"Outer", 7, 3}, {"Other", 9, 3}, {"Frame Begin", 0, -1}};
    ASSERT_EQ(capture.GetSampleCount(), 4);
    for (int32_t i = 0; i < 4; ++i)
    {
        const Core::ProfilerCapture::Sample& sample = capture.GetSample(i);
        EXPECT_EQ(sample.name, expected[i].name);
        EXPECT_EQ(sample.owner, expected[i].owner);
        EXPECT_EQ(sample.parentIndex, expected[i].parent) << sample.name;
        EXPECT_GE(sample.gpuMilliseconds, 0.0);
        EXPECT_GE(sample.cpuMilliseconds, 0.0);
        if (sample.parentIndex >= 0)
        {
            // A parent closes after its children, so its index is the larger one.
            EXPECT_GT(sample.parentIndex, i);
        }
    }
    // The outer section holds the inner one: on both clocks it lasts at
    // least as long.
    EXPECT_GE(capture.GetSample(1).cpuMilliseconds, capture.GetSample(0).cpuMilliseconds);
    EXPECT_GE(capture.GetSample(1).gpuMilliseconds, capture.GetSample(0).gpuMilliseconds);
    double gpu = 0, cpu = 0;
    // Owner 7 has two samples, but Inner lies within Outer and its time is already part of it.
    // Only Outer is counted, so the time is not added twice.
    EXPECT_EQ(capture.GetOwnerTotals(7, gpu, cpu), 1);
    EXPECT_EQ(cpu, capture.GetSample(1).cpuMilliseconds);

    Frame();
    ASSERT_TRUE(m_renderDevice->GetProfilerCapture(capture));
    EXPECT_EQ(capture.m_frameNumber, 3u);

    // A steady frame makes no new samples and no new queries.
    const int32_t samples = m_timer->GetSampleCount();
    // By now the ring has gone round and the pools have reached their working size; growth from
    // here on would mean that samples or queries are not handed back.
    const int32_t queries = m_timer->GetTimeStampCount();
    for (int frame = 0; frame < 10; ++frame)
        Frame();
    EXPECT_EQ(m_timer->GetSampleCount(), samples);
    EXPECT_EQ(m_timer->GetTimeStampCount(), queries);

    // Switched off: the next frame leaves an empty capture and the device
    // has none to give.
    m_renderDevice->SetGPUProfilingEnabled(false);
    Frame();
    EXPECT_EQ(m_timer->GetCapture().GetSampleCount(), 0);
    EXPECT_FALSE(m_renderDevice->GetProfilerCapture(capture));
    EXPECT_EQ(capture.m_frameNumber, 3u) << "a refused copy leaves the caller's capture alone";

    // Switched on again, frames left in the ring unresolved while it was off
    // went back to the pools: the pools do not grow.
    m_renderDevice->SetGPUProfilingEnabled(true);
    for (int frame = 0; frame < 10; ++frame)
        Frame();
    EXPECT_EQ(m_timer->GetSampleCount(), samples);
    EXPECT_EQ(m_timer->GetTimeStampCount(), queries);
}

TEST_F(GPUTimerGLTest, MisuseIsReportedAndNothingIsRecordedWhileOff)
{
    // Catches the reports of the silent part; the cases further down open their own capture.
    ReportCapture reports;
    // Off: nothing recorded, nothing reported, inside a frame or not.
    m_timer->BeginProfile("Off", 1);
    m_timer->EndProfile();
    m_timer->BeginFrame();
    m_timer->BeginProfile("Off", 1);
    m_timer->EndProfile();
    m_timer->EndFrame();
    EXPECT_EQ(reports.Count(), 0u);
    EXPECT_EQ(m_timer->GetSampleCount(), 0);

    m_timer->SetEnabled(true);
    // One misuse and the assertion it must raise. The condition is compared as text, so renaming a
    // member inside the asserted expression breaks the match. The lambdas capture nothing, which
    // lets them convert to a plain function pointer.
    struct Case
    {
        const char* what;
        void (*run)(GPUTimer&);
        const char* condition;
        const char* text;
    };
    const Case cases[] = {
        {"section outside a frame", [](GPUTimer& t) { t.BeginProfile("Outside", 1); }, "m_currentFrame",
         "Error: not began frame"},
        {"close with nothing open",
         [](GPUTimer& t) {
             t.BeginFrame();
             t.EndProfile(); // closes the frame's own section
             t.EndProfile();
             t.BeginProfile("Frame Begin", 0); // keeps EndFrame's close balanced
             t.EndFrame();
         },
         "m_profilerStack.size()", "Error : profiler stack underflow"},
        {"frame begun twice",
         [](GPUTimer& t) {
             t.BeginFrame();
             // Closes the first frame's section, so the stack is empty before the second
             // BeginFrame and the open count is back at 0 after EndFrame.
             t.EndProfile();
             t.BeginFrame();
             t.EndFrame();
         },
         "!m_currentFrame", "Error: frame already began"},
        {"frame ended without beginning",
         [](GPUTimer& t) {
             t.EndFrame();
         },
         "m_currentFrame", "Error: must have begun frame to end it"},
    };
    for (const Case& c : cases)
    {
        // A fresh capture per case, so a report from an earlier case cannot satisfy this one.
        ReportCapture caseReports;
        c.run(*m_timer);
        bool found = false;
        for (const TestSupport::CapturedReport& report : caseReports.Take())
            found = found || (report.condition == c.condition && report.text == c.text &&
                              report.severity == int(Core::Assert));
        EXPECT_TRUE(found) << c.what;
        // The cases share one timer: a section left open here would upset the next case.
        EXPECT_EQ(m_timer->GetOpenSectionCount(), 0u) << c.what;
    }
}

TEST_F(GPUTimerGLTest, GpuFrameRateFromTheTimestampRing)
{
    EXPECT_EQ(m_renderDevice->GetAverageGPUFrameTime(), 99999.99999999999);
    // Below seven timestamps (three frames and a half) there is no figure.
    for (int frame = 0; frame < 3; ++frame)
    {
        ASSERT_TRUE(m_renderDevice->BeginFrame());
        ASSERT_TRUE(m_renderDevice->EndFrame());
        m_renderDevice->UpdateGPUFrameRate();
    }
    // Two timestamps per frame: three frames write 6, one short of the seven needed, so no reading
    // has been added yet.
    EXPECT_EQ(m_renderDevice->m_timestampIndex, 6);
    EXPECT_EQ(m_renderDevice->m_gpuFrameRates.GetIndex(), 0u);
    for (int frame = 0; frame < 4; ++frame)
    {
        ASSERT_TRUE(m_renderDevice->BeginFrame());
        ASSERT_TRUE(m_renderDevice->EndFrame());
        m_renderDevice->UpdateGPUFrameRate();
    }
    // The fourth frame brings the count to 8, so it and the three after it add one reading each.
    EXPECT_EQ(m_renderDevice->m_gpuFrameRates.GetIndex(), 4u);
    // Zero is a legal reading: a measured time of 10 microseconds or less gives 0.
    EXPECT_GE(m_renderDevice->m_gpuFrameRates.GetLatestRate(), 0.0);
    EXPECT_LE(m_renderDevice->m_gpuFrameRates.GetLatestRate(), 5000.0);

    // Every figure is clamped: none below 10 microseconds, at most 5000.
    struct Case
    {
        double seconds;
        double rate;
    };
    // 0.0002 s reaches the cap exactly, 0.0001 s would be 10000 and is cut to 5000, and zero or
    // negative times give 0 without dividing.
    const Case cases[] = {{0.1, 10.0},   {0.001, 1000.0}, {0.0002, 5000.0}, {0.0001, 5000.0},
                          {0.00001, 0.0}, {0.0, 0.0},      {-0.5, 0.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RenderDevice::FrameRateFromSeconds(c.seconds), c.rate) << c.seconds;
}

TEST(ProfilerCaptureTest, OwnerTotalsCountOnlyTheOutermostSectionOfAnOwner)
{
    Core::ProfilerCapture capture;
    EXPECT_EQ(capture.AddSample("nested", 1.0, 0.5, 5), 0);
    EXPECT_EQ(capture.AddSample("top", 2.0, 1.5, 5), 1);
    EXPECT_EQ(capture.AddSample("other owner", 4.0, 4.0, 6), 2);
    EXPECT_EQ(capture.AddSample("inside other", 8.0, 8.0, 5), 3);
    EXPECT_EQ(capture.AddSample("frame", 16.0, 16.0, 0), 4);
    // Parents are filled in after all samples exist, because a parent has a higher index than its
    // children.
    capture.GetSample(0).parentIndex = 1;
    capture.GetSample(1).parentIndex = 4;
    capture.GetSample(2).parentIndex = 4;
    capture.GetSample(3).parentIndex = 2;
    // Starting at -1 shows that the totals are set from scratch, even for an owner without
    // samples.
    double gpu = -1, cpu = -1;
    // \"nested\" is left out because its parent \"top\" has the same owner. \"inside other\"
    // counts, since its parent belongs to owner 6: 2 + 8 = 10 on the GPU and 1.5 + 8 = 9.5 on the
    // CPU.
    EXPECT_EQ(capture.GetOwnerTotals(5, gpu, cpu), 2);
    EXPECT_EQ(gpu, 10.0);
    EXPECT_EQ(cpu, 9.5);
    EXPECT_EQ(capture.GetOwnerTotals(42, gpu, cpu), 0);
    EXPECT_EQ(gpu, 0.0);
    EXPECT_EQ(cpu, 0.0);

    Core::ProfilerCapture copy;
    // The copy has to replace this sample, not append to it: five samples are expected, not six.
    copy.AddSample("stale", 1, 1, 1);
    capture.m_frameNumber = 12;
    capture.m_tag = 3;
    copy.CopyFrom(capture);
    ASSERT_EQ(copy.GetSampleCount(), 5);
    EXPECT_EQ(copy.GetSample(3).name, "inside other");
    EXPECT_EQ(copy.GetSample(3).parentIndex, 2);
    EXPECT_EQ(copy.m_frameNumber, 12u);
    EXPECT_EQ(copy.m_tag, 3u);
    // Clear drops the samples but keeps the storage, so a capture reused frame after frame need
    // not allocate again.
    const int32_t capacity = copy.m_samples.GetCapacity();
    copy.Clear();
    EXPECT_EQ(copy.GetSampleCount(), 0);
    EXPECT_EQ(copy.m_samples.GetCapacity(), capacity);
}

} // namespace
} // namespace Halvenmark::D3D11::Test
