/*
 * Follows a log message from the call that reports it to its place on the screen. A static call
 * puts the message into one of two buffers chosen by severity, and a node's m_logMode decides
 * which source BuildLines splits into placed lines. The nodes share these buffers, so each test
 * keeps a node alive while it logs and counts on no text being left from the test before. The
 * plain tests compare BuildLines with positions worked out by hand. The fixture tests also draw,
 * which is what installs the report handler, and skip without a device.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/System/BaseSoundDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Diagnostics/DebugTextNode.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/RenderContext.h"

// Debug text: what the node lays out from the log buffers and the sound
// device, and the text drawn on the software rasteriser.

namespace Halvenmark::Fwd {
namespace {

using Line = DebugTextNode::Line;

void Log(const std::string& message, int severity = 0)
{
    (void)DebugTextNode::LogToDebugText(severity, "file", 1, "", message);
}

struct Expected
{
    std::string text;
    float x;
    float y;
};

// Compares text, place, size and colour line by line. The count is asserted first because the loop
// indexes both lists; a failed assert leaves this helper only, and the calling test runs on.
void ExpectLines(const std::vector<Line>& lines, const std::vector<Expected>& expected, float size = 1.0f)
{
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].text, expected[i].text);
        EXPECT_NEAR(lines[i].position.x, expected[i].x, 1e-6f);
        EXPECT_NEAR(lines[i].position.y, expected[i].y, 1e-6f);
        EXPECT_FLOAT_EQ(lines[i].size, size);
        EXPECT_EQ(lines[i].colour.r, 1.0f);
        EXPECT_EQ(lines[i].colour.g, 1.0f);
        EXPECT_EQ(lines[i].colour.b, 1.0f);
        EXPECT_EQ(lines[i].colour.a, 1.0f);
    }
}

// Exists only to be instantiated: the overrides do nothing, and the test reads just the device
// name fields inherited from the base.
class FakeSoundDevice : public Core::BaseSoundDevice
{
public:
    bool LoadSound(Core::SoundStreamRecord&, const std::string&, bool) override { return false; }
    void FreeSound(Core::SoundStreamRecord&) override {}
    int32_t GetPlayState(const Core::SoundStreamRecord&) override { return 0; }
    void SetPlayState(Core::SoundStreamRecord&, int32_t, bool) override {}
    float GetPosition(const Core::SoundStreamRecord&) override { return 0.0f; }
    void SetPosition(Core::SoundStreamRecord&, float) override {}
    float GetSoundVolume(const Core::SoundStreamRecord&) override { return 0.0f; }
    void SetSoundVolume(Core::SoundStreamRecord&, float) override {}
};

TEST(DebugTextNodeTest, HistoryLinesStartTopLeftAndSkipEmptyLines)
{
    DebugTextNode node;
    Log("a");
    Log("b\n\nc");
    // Rows are 0.03 apart, and the blank line between "b" and "c" uses no row: 0.9, 0.87, 0.84.
    ExpectLines(node.BuildLines(), {{"a", -0.95f, 0.9f}, {"b", -0.95f, 0.87f}, {"c", -0.95f, 0.84f}});
    // Per-frame messages go to the other buffer.
    Log("frame", DebugTextNode::kPerFrameSeverity);
    EXPECT_EQ(node.BuildLines().size(), 3u);
    node.m_logMode = 5;
    ExpectLines(node.BuildLines(), {{"frame", -0.95f, 0.9f}});
}

TEST(DebugTextNodeTest, BufferLimitsDropLateMessagesButKeepAdmittedOnesWhole)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> messages;
        size_t storedMessages;
    };
    const std::vector<std::string> thousandAndOne(1001, "m");
    // The limits are checked before a message is added, against what is already held, newlines
    // included. 4000 + 1 is under 4096, so the 200 characters still go in whole and make 4202, and
    // "late" is refused. 4095 + 1 is exactly 4096, which still admits "kept". The 1001 short
    // messages hold only 2000 characters after 1000, so there the count alone decides.
    const Case cases[] = {
        {"the 1001st message", thousandAndOne, 1000},
        {"over 4096 characters held", {std::string(4000, 'x'), std::string(200, 'y'), "late"}, 2},
        {"exactly 4096 held", {std::string(4095, 'x'), "kept", "dropped"}, 2},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        auto buffer = Core::MakeRefAdopted(new DebugTextBuffer());
        std::string expected;
        for (size_t i = 0; i < test.messages.size(); ++i)
        {
            buffer->AppendMessage(test.messages[i]);
            if (i < test.storedMessages)
                expected += test.messages[i] + "\n";
        }
        EXPECT_EQ(buffer->GetText(), expected);
        // Refused messages are counted too: the first case gives 1001 although 1000 are stored.
        EXPECT_EQ(buffer->GetMessageCount(), test.messages.size());
    }
}

TEST(DebugTextNodeTest, TransformPlacesLinesAndSmallerScaleSizesThem)
{
    DebugTextNode node;
    Log("a");
    Log("b");
    // Scaled (2, 0.5) and moved by (0.1, -0.2): spacing shrinks with y.
    node.m_transform[Scenegraph::Node::ScaleX].m_currentValue = 2.0f;
    node.m_transform[Scenegraph::Node::ScaleY].m_currentValue = 0.5f;
    // The matrix is filled in by hand beside the scale values, so the two must be kept in
    // agreement. The first line lands at -0.95 * 2 + 0.1 = -1.8 and 0.9 * 0.5 - 0.2 = 0.25; the
    // row step becomes 0.015.
    node.m_worldMatrix = Core::Matrix();
    node.m_worldMatrix.m[0][0] = 2.0f;
    node.m_worldMatrix.m[1][1] = 0.5f;
    node.m_worldMatrix.m[3][0] = 0.1f;
    node.m_worldMatrix.m[3][1] = -0.2f;
    ExpectLines(node.BuildLines(), {{"a", -1.8f, 0.25f}, {"b", -1.8f, 0.235f}}, 0.5f);
    // A quarter turn: the lines run along the rotated x axis.
    node.m_transform[Scenegraph::Node::ScaleX].m_currentValue = 1.0f;
    node.m_transform[Scenegraph::Node::ScaleY].m_currentValue = 1.0f;
    node.m_worldMatrix = Core::Matrix();
    // Points are row vectors, so this matrix takes (x, y) to (-y, x): (-0.95, 0.9) becomes (-0.9,
    // -0.95), and the next row moves along x instead of down.
    node.m_worldMatrix.m[0][0] = 0.0f;
    node.m_worldMatrix.m[0][1] = 1.0f;
    node.m_worldMatrix.m[1][0] = -1.0f;
    node.m_worldMatrix.m[1][1] = 0.0f;
    ExpectLines(node.BuildLines(), {{"a", -0.9f, -0.95f}, {"b", -0.87f, -0.95f}});
}

TEST(DebugTextNodeTest, LongLinesContinueOnTheNextLine)
{
    DebugTextNode node;
    // The x run fills one line exactly, so a cut one character early or late would show up as a
    // wrong letter in either line.
    Log(std::string(DebugTextNode::kMaxLineLength, 'x') + std::string(5, 'y'));
    const std::vector<Line> lines = node.BuildLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, std::string(DebugTextNode::kMaxLineLength, 'x'));
    EXPECT_EQ(lines[1].text, "yyyyy");
}

TEST(DebugTextNodeTest, DeviceModeNamesTheSoundDevicesOnlyWhenOneExists)
{
    DebugTextNode node;
    node.m_logMode = DebugTextNode::kModeDevices;
    Log("not shown");
    EXPECT_TRUE(node.BuildLines().empty());
    FakeSoundDevice sound;
    sound.m_playbackDeviceName = "Speakers";
    sound.m_captureDeviceName = "Microphone";
    sound.m_asioCaptureDeviceName = "";
    Core::g_soundDevice = &sound;
    const std::vector<Line> lines = node.BuildLines();
    // The global points at a local object, so it is cleared as soon as the lines are built and
    // before anything is compared.
    Core::g_soundDevice = nullptr;
    ExpectLines(lines, {{"Audio Playback Device: Speakers", -0.95f, 0.9f},
                        {"Audio Capture Device: Microphone", -0.95f, 0.87f},
                        {"ASIO Capture Device: ", -0.95f, 0.84f}});
}

TEST(DebugTextNodeTest, MessagesFromAnotherThreadArriveWhole)
{
    DebugTextNode node;
    const std::string message(100, 'q');
    std::atomic<bool> done{false};
    std::thread logger([&] {
        // Thirty messages of 101 characters with their newline make 3030, below both buffer
        // limits, so none may be missing at the end. The message must also fit in one line, or its
        // wrapped pieces would count as torn.
        for (int i = 0; i < 30; ++i)
            Log(message);
        done = true;
    });
    bool whole = true;
    while (!done)
    {
        for (const Line& line : node.BuildLines())
            whole = whole && line.text == message;
    }
    // The final count is taken after the join, when no more messages can arrive.
    logger.join();
    EXPECT_TRUE(whole);
    EXPECT_EQ(node.BuildLines().size(), 30u);
}

class DebugTextNodeGLTest : public Test::FwdDeviceGLTest
{
};

TEST_F(DebugTextNodeGLTest, DrawingWritesWhiteTextNearTheTopLeftAndInstallsTheHandler)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint32_t size = 64;
    D3D11::RenderTarget* target =
        m_renderDevice->m_renderTargetCache->GetRenderTarget(size, size, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(target, nullptr);
    const float black[4] = {0, 0, 0, 0};
    m_context->ClearRenderTargetView(target->m_renderTargetView.Get(), black);
    {
        DebugTextNode node;
        ASSERT_NE(node.m_textRenderer, nullptr);
        node.m_logMode = DebugTextNode::kModePerFrame;
        Log("MMMM", DebugTextNode::kPerFrameSeverity);
        RenderContext ctx;
        ASSERT_TRUE(m_renderDevice->PushRenderTargets(&target, 1, nullptr, false));
        node.m_textJob->Execute(ctx, nullptr);
        (void)m_renderDevice->PopRenderTargets();
        EXPECT_TRUE(node.BuildLines().empty()) << "mode 1 empties the per-frame buffer once drawn";
        // Mode 5 reads the same per-frame buffer as kModePerFrame, so the two draws differ only in
        // whether the buffer is emptied afterwards.
        node.m_logMode = 5;
        Log("kept", DebugTextNode::kPerFrameSeverity);
        ASSERT_TRUE(m_renderDevice->PushRenderTargets(&target, 1, nullptr, false));
        node.m_textJob->Execute(ctx, nullptr);
        (void)m_renderDevice->PopRenderTargets();
        EXPECT_EQ(node.BuildLines().size(), 1u) << "other modes show the per-frame buffer without emptying it";

        // Drawing installed the handler: reports reach the buffers.
        HM_REPORT(Core::Warning, "") << "seen by the node";
        node.m_logMode = DebugTextNode::kModeHistory;
        bool seen = false;
        // Searches for the text instead of comparing the whole list, so other reports in the
        // history do no harm.
        for (const Line& line : node.BuildLines())
            seen = seen || line.text == "seen by the node";
        EXPECT_TRUE(seen);
    }
    const std::vector<uint8_t> pixels = Read(*target->m_texture);
    size_t top = 0, bottom = 0;
    for (uint32_t y = 0; y < size; ++y)
    {
        for (uint32_t x = 0; x < size; ++x)
        {
            const uint8_t* p = &pixels[(size_t(y) * size + x) * 4];
            // Equal channels above half brightness count as white, which lets in the brighter grey
            // edge pixels of the glyphs.
            const bool white = p[0] > 128 && p[0] == p[1] && p[1] == p[2];
            (y < size / 4 && x < size / 2 ? top : bottom) += white ? 1 : 0;
        }
    }
    // The first count covers rows 0 to 15 and columns 0 to 31. All other pixels, the upper right
    // included, fall into the second and must stay dark.
    EXPECT_GT(top, 0u);
    EXPECT_EQ(bottom, 0u);
    m_renderDevice->m_renderTargetCache->UnlockRenderTarget(target);
}

TEST_F(DebugTextNodeGLTest, TheHandlerGoesWithTheLastNode)
{
    if (NoDevice())
        GTEST_SKIP();
    auto first = std::make_unique<DebugTextNode>();
    auto second = std::make_unique<DebugTextNode>();
    RenderContext ctx;
    // Only the first node draws, and it is then destroyed. The second never draws yet must still
    // get the report, so the handler belongs to the nodes together and not to the one that
    // installed it.
    first->DrawDebugText(ctx, nullptr);
    first.reset();
    HM_REPORT(Core::Warning, "") << "while one node is left";
    bool seen = false;
    for (const Line& line : second->BuildLines())
        seen = seen || line.text == "while one node is left";
    EXPECT_TRUE(seen);
    second.reset();
    // A new node has not drawn yet, so nothing reaches it.
    DebugTextNode third;
    HM_REPORT(Core::Warning, "") << "after the last node";
    // An empty list also shows that the report logged before the last node went did not outlive
    // it.
    EXPECT_TRUE(third.BuildLines().empty()) << "the handler was removed with the last node";
}

} // namespace
} // namespace Halvenmark::Fwd
