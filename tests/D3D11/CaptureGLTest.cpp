// Live capture reaching GPU textures on both paths, driven by generated
// frames from a stepped test source thread: which frame each upload sends,
// the counts behind the statistics lines, the first-frame log lines and the
// handlers replacing each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "D3D11/DirectShowHandler.h"
#include "D3D11/FrameStatistics.h"
#include "D3D11/MediaFoundationHandler.h"
#include "D3D11TestDevice.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/SteppedFrameProducer.h"

namespace Halvenmark::D3D11::Test {
namespace {

using TestSupport::ReportCapture;
using TestSupport::SteppedFrames;

constexpr uint32_t kWidth = 4;
constexpr uint32_t kHeight = 2;

size_t CountReports(ReportCapture& reports, const std::string& text)
{
    const std::vector<TestSupport::CapturedReport> taken = reports.Take();
    return size_t(std::count_if(taken.begin(), taken.end(),
                                [&](const TestSupport::CapturedReport& r) { return r.text == text; }));
}

class CaptureGLTest : public D3D11GLTest
{
protected:
    // The texture's rows hold frame `seed` from row `fromRow` on.
    void ExpectFrame(Texture* texture, uint8_t seed, uint32_t rows = kHeight)
    {
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->m_desc.width, kWidth);
        EXPECT_EQ(texture->m_desc.height, kHeight);
        EXPECT_EQ(texture->m_desc.format, Platform::Gpu::Format::B8G8R8X8_Unorm);
        const std::vector<uint8_t> pixels = Read(*texture);
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
        std::vector<uint8_t> expected;
        SteppedFrames::Fill(expected, kWidth, kHeight, seed);
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
                const size_t at = (size_t(y) * kWidth + x) * 4;
                EXPECT_EQ(pixels[at + 0], expected[at + 0]);
                EXPECT_EQ(pixels[at + 1], expected[at + 1]);
                EXPECT_EQ(pixels[at + 2], expected[at + 2]);
            }
    }

    // The frame sources outlive the device's handlers, which the fixture's
    // teardown releases when a test stopped early.
    SteppedFrames m_frames{kWidth, kHeight};
    SteppedFrames m_otherFrames{kWidth, kHeight};

    std::vector<std::string> CaptureLines()
    {
        std::vector<std::string> lines;
        for (const std::string& line : FormatStatisticsLines(m_renderDevice->GatherStatistics(), nullptr, 0))
            if (line.find("frames") != std::string::npos)
                lines.push_back(line);
        return lines;
    }
};

TEST_F(CaptureGLTest, SessionUploadSendsTheNewestFrameAndCountsTheRest)
{
    SteppedFrames& frames = m_frames;
    MediaFoundationHandler* handler = m_renderDevice->CreateMediaFoundationHandler();
    ASSERT_NE(handler, nullptr);
    ReportCapture reports;
    ASSERT_TRUE(handler->StartCapture(frames.MakeProducer()));
    EXPECT_TRUE(reports.Contains("Creating Media Foundation textures : 4 x 2, 88"));
    EXPECT_TRUE(reports.Contains("Created Media Foundation textures."));
    ASSERT_NE(handler->GetCurrentDevice(), nullptr);
    Texture* texture = handler->GetCurrentDevice()->GetTexture();
    ASSERT_NE(texture, nullptr);

    // Three captures between two uploads: one sent, two dropped.
    frames.Step(1);
    frames.Step(2);
    frames.Step(3);
    handler->UpdateCapture();
    ExpectFrame(texture, 3);
    EXPECT_EQ(CaptureLines(), (std::vector<std::string>{
                                  "MediaFoundation: Captured: 3 frames; App: 1 frames; Sent to GPU: 1 frames",
                                  "MediaFoundation: Captured but dropped: 2 frames; App got old frame: 0 frames"}));

    // An upload without a capture keeps the frame and counts an old one.
    handler->UpdateCapture();
    ExpectFrame(texture, 3);
    EXPECT_EQ(CaptureLines(), (std::vector<std::string>{
                                  "MediaFoundation: Captured: 3 frames; App: 2 frames; Sent to GPU: 1 frames",
                                  "MediaFoundation: Captured but dropped: 2 frames; App got old frame: 1 frames"}));

    // Round the whole staging ring and past it: every upload sends its frame.
    for (uint8_t seed = 10; seed < 16; ++seed)
    {
        SCOPED_TRACE(int(seed));
        frames.Step(seed);
        handler->UpdateCapture();
        ExpectFrame(texture, seed);
    }

    // A missing source copies nothing and still answers true.
    MediaFoundationCaptureTexture* capture = static_cast<MediaFoundationHandler*>(handler)->GetTexture();
    EXPECT_TRUE(capture->UpdateTexture(nullptr, 32));
    EXPECT_EQ(capture->GetCounts().captured, 9u);

    m_renderDevice->ReleaseMediaFoundationHandler();
    EXPECT_TRUE(frames.IsGone());
    EXPECT_EQ(m_renderDevice->GatherStatistics().hasMediaFoundationCounts, false);
}

TEST_F(CaptureGLTest, FirstWriteAndFirstUploadLogTheirLinesOnce)
{
    SteppedFrames& frames = m_frames;
    MediaFoundationHandler* handler = m_renderDevice->CreateMediaFoundationHandler();
    ASSERT_TRUE(handler->StartCapture(frames.MakeProducer()));
    ReportCapture reports;
    handler->UpdateCapture(); // before any frame: requested, nothing sent
    frames.Step(1);
    frames.Step(2);
    handler->UpdateCapture();
    frames.Step(3);
    handler->UpdateCapture();
    const std::vector<TestSupport::CapturedReport> taken = reports.Take();
    std::vector<std::string> texts;
    for (const TestSupport::CapturedReport& report : taken)
        texts.push_back(report.text);
    const auto count = [&](const std::string& text) { return std::count(texts.begin(), texts.end(), text); };
    EXPECT_EQ(count("Requesting first capture frame."), 1);
    EXPECT_EQ(count("Done requesting first capture frame."), 1);
    EXPECT_EQ(count("Sending first capture frame."), 1);
    EXPECT_EQ(count("UpdateTexture "), 1);
    EXPECT_EQ(count("UpdateTexture done"), 1);
    // The write's line: source and mapping in hex, then width, height, row
    // pitch, byte count and the frame's bytes.
    const auto described = std::find_if(texts.begin(), texts.end(), [](const std::string& text) {
        return text.find(" 4 2 16, 32 32") != std::string::npos;
    });
    EXPECT_NE(described, texts.end());
    m_renderDevice->ReleaseMediaFoundationHandler();
}

TEST_F(CaptureGLTest, FilterGraphCopiesSamplesIntoTheTexture)
{
    SteppedFrames& frames = m_frames;
    DirectShowHandler* handler = m_renderDevice->CreateDirectShowHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->GetTransformFilter(), nullptr);
    ASSERT_TRUE(handler->BuildGraph(frames.MakeProducer()));
    TextureTransformVideoFilter* filter = handler->GetTransformFilter();
    ASSERT_NE(filter, nullptr);
    // Top-down source rows: a negative height, textures of its absolute value.
    EXPECT_EQ(filter->GetFrameHeight(), -int32_t(kHeight));
    Texture* texture = filter->GetTexture();

    frames.Step(5);
    frames.Step(6);
    // The device serves the filter's upload at the start of its frame.
    m_renderDevice->ServeHandlersAtFrameStart();
    ExpectFrame(texture, 6);
    handler->UpdateCapture();
    EXPECT_EQ(CaptureLines(), (std::vector<std::string>{
                                  "DirectShow: Captured: 2 frames; App: 2 frames; Sent to GPU: 1 frames",
                                  "DirectShow: Captured but dropped: 1 frames; App got old frame: 1 frames"}));

    m_renderDevice->ReleaseDirectShowHandler();
    EXPECT_TRUE(frames.IsGone());
}

TEST_F(CaptureGLTest, ShortSampleFillsOnlyTheRowsItCarries)
{
    // Every sample carries one row of the frame.
    SteppedFrames& frames = m_frames;
    DirectShowHandler* handler = m_renderDevice->CreateDirectShowHandler();
    ASSERT_TRUE(handler->BuildGraph(frames.MakeProducer(kWidth * 4)));
    frames.Step(9);
    handler->UpdateCapture();
    Texture* texture = handler->GetTransformFilter()->GetTexture();
    ExpectFrame(texture, 9, 1);
    const std::vector<uint8_t> pixels = Read(*texture);
    for (uint32_t x = 0; x < kWidth; ++x)
        EXPECT_NE(pixels[(kWidth + x) * 4], 9) << "row 1 was written from past the sample's end";
    m_renderDevice->ReleaseDirectShowHandler();
}

TEST_F(CaptureGLTest, CreatingOneCaptureHandlerReleasesTheRunningOther)
{
    SteppedFrames& sessionFrames = m_frames;
    ASSERT_TRUE(m_renderDevice->CreateMediaFoundationHandler()->StartCapture(sessionFrames.MakeProducer()));
    sessionFrames.Step(1);

    ReportCapture reports;
    DirectShowHandler* graphHandler = m_renderDevice->CreateDirectShowHandler();
    EXPECT_EQ(CountReports(reports, "Releasing MediaFoundation"), 1u);
    EXPECT_TRUE(sessionFrames.IsGone());
    EXPECT_EQ(m_renderDevice->GetMediaFoundationHandler(), nullptr);

    SteppedFrames& graphFrames = m_otherFrames;
    ASSERT_TRUE(graphHandler->BuildGraph(graphFrames.MakeProducer()));
    graphFrames.Step(2);
    ASSERT_NE(m_renderDevice->CreateMediaFoundationHandler(), nullptr);
    EXPECT_EQ(CountReports(reports, "Releasing DirectShow"), 1u);
    EXPECT_TRUE(graphFrames.IsGone());
    EXPECT_EQ(m_renderDevice->GetDirectShowHandler(), nullptr);
    m_renderDevice->ReleaseMediaFoundationHandler();
}

} // namespace
} // namespace Halvenmark::D3D11::Test
