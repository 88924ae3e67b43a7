/*
 * Runs exports of a flat 4 x 2 layer through the wrapper and compares what comes out with the
 * colours that went in. The call order is BeginExport, then a render followed by ExportNextFrame
 * for a frame, then EndExport; after that a test reads the result. Most tests point the exporter
 * at a recording process through RecordingProcessor, then sort its transcript with IsStart,
 * IsFrame and IsEnd. One test looks at the capture target directly without an export, and the last
 * one uses the real encoder and decodes its PNG files. The processor path and the environment
 * variables are process-wide state, so they are put in place before BeginExport.
 */
#include "FwdFX/PostProcess/FwdVideoExporterPostProcess.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Core/Image/PNGLoader.h"
#include "Core/Renderer/BaseRenderReadbackHandler.h"
#include "FXBase/Export/VideoProcessExporter.h"
#include "FXBase/Export/VideoProcessMessages.h"
#include "Fwd/Device/RenderDevice.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/TestNodes.h"
#include "TestPaths.h"
#include "TestSupport/TempFolder.h"

// "Video Exporter" driving a real export on the software rasteriser: the
// engine node captures the layer, the engine's readback handler reads the
// capture back and the exporter hands the frames to the stand-in encoder
// process, whose transcript shows what arrived.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::VideoExporterExportGLTests {
namespace {

namespace Messages = FXBase::VideoProcessMessages;
using Bytes = std::vector<uint8_t>;
using Fwd::StylisationTesting::Image;
using Testing::Load;

// The stand-in processor in recording mode for the life of the object;
// its transcript goes into the test's folder.
class RecordingProcessor
{
public:
    // The transcript lives inside the folder, so a test declares the folder first and this object
    // second; destruction then runs in the reverse order.
    explicit RecordingProcessor(const TestSupport::TempFolder& folder) : m_transcript(folder / "transcript")
    {
        FXBase::VideoProcessExporter::SetProcessorPath(HM_FAKE_VIDEO_PROCESSOR);
        // A child process inherits the environment as it stands when it is launched, so both
        // variables have to be set before an export begins.
        setenv("HM_FAKE_PROCESSOR_MODE", "record", 1);
        setenv("HM_FAKE_PROCESSOR_LOG", m_transcript.c_str(), 1);
    }
    ~RecordingProcessor()
    {
        unsetenv("HM_FAKE_PROCESSOR_MODE");
        unsetenv("HM_FAKE_PROCESSOR_LOG");
        FXBase::VideoProcessExporter::SetProcessorPath("");
    }

    // The channel name, the start message, then every block read, for
    // every run of the processor in turn.
    std::vector<Bytes> Records() const
    {
        // The transcript is a run of records, each a 4-byte length in the machine's own byte order
        // followed by that many bytes. A transcript of 3 bytes or fewer gives an empty list.
        const std::string text = TestSupport::TempFolder::Read(m_transcript);
        std::vector<Bytes> records;
        size_t at = 0;
        while (at + 4 <= text.size())
        {
            uint32_t length = 0;
            // The length may sit at any offset, since the records before it have any size; memcpy
            // reads it without needing alignment.
            std::memcpy(&length, text.data() + at, 4);
            at += 4;
            // A record whose bytes are not all there ends the parse, and the complete ones before
            // it are still returned. With 10 bytes left after a length of 12, for example, nothing
            // is added for it.
            if (at + length > text.size())
                break;
            records.emplace_back(text.begin() + long(at), text.begin() + long(at + length));
            at += length;
        }
        return records;
    }

private:
    std::string m_transcript;
};

bool IsStart(const Bytes& record)
{
    // The size is compared first, so an empty or short record is turned down before its first word
    // is read.
    return record.size() == Messages::kStartMessageSize && Messages::GetU32(record.data()) == Messages::kStartMagic;
}

bool IsEnd(const Bytes& record)
{
    // An end marker is a bare frame header whose index word holds a reserved value. It carries no
    // pixels, which is why IsFrame cannot accept the same record.
    return record.size() == Messages::kFrameHeaderSize && Messages::GetU32(record.data()) == Messages::kEndMarkerIndex;
}

// A frame block: its header, then `frameBytes` of pixels.
bool IsFrame(const Bytes& record, size_t frameBytes)
{
    // The size test comes first and guards the read at offset 4. The header's first word is the
    // frame index and its second the pixel byte count; a record may be longer than header plus
    // pixels and still count as a frame.
    return record.size() >= Messages::kFrameHeaderSize + frameBytes && !IsStart(record) &&
           Messages::GetU32(record.data() + 4) == frameBytes;
}

class VideoExporterExportGLTest : public Fwd::StylisationTesting::StylisationGLTest
{
protected:
    // The engine's device, whose readback handler reads exports back.
    std::unique_ptr<D3D11::RenderDevice> CreateRenderDevice() override
    {
        return std::make_unique<Fwd::RenderDevice>();
    }
    void ReleaseEffects() override { m_wrapper.Reset(); }
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        // On this path m_wrapper stays null, so the tests check NoDevice() before they touch it.
        if (IsSkipped() || NoDevice())
            return;
        m_wrapper = Core::MakeRefAdopted(new FwdVideoExporterPostProcess());
        ASSERT_TRUE(m_wrapper->Initialise());
        m_wrapper->GetNode().m_endTime = Scenegraph::Testing::kLongTime;
        // The image-sequence writer: uncompressed frames, each read back
        // before the call returns, so every handed-over frame is sent at once.
        Load(*m_wrapper, "Export Type", "3");
        Load(*m_wrapper, "Width", "4");
        Load(*m_wrapper, "Height", "2");
    }

    // One frame of the layer, flat in the given grey, through the chain.
    void Render(float grey)
    {
        // FillLayer has to come before Execute, which captures what the layer holds at that
        // moment. Alpha is fixed at 1, so tests that need another alpha or a colour fill the layer
        // themselves.
        FillLayer(Image(4, 2, {grey, grey, grey, 1.0f}));
        m_wrapper->GetNode().Execute(m_ctx, &m_manager);
    }

    // Only the frame rate is filled in. The size that reaches the process still comes from the
    // wrapper's properties, as the 4 x 2 start message in the first test shows.
    FXBase::ExportVideoProfile Profile(double fps) const
    {
        FXBase::ExportVideoProfile profile;
        profile.m_fps = fps;
        return profile;
    }

    // Width 4 times height 2 times 4 bytes a pixel, 32 in all. It has to agree with the "Width"
    // and "Height" loaded in SetUp, or IsFrame matches nothing.
    static constexpr size_t kFrameBytes = 4 * 2 * 4;

    Core::Ref<FwdVideoExporterPostProcess> m_wrapper;
};

TEST_F(VideoExporterExportGLTest, AThreeFrameExportReachesTheProcessAndEndsWithItsExit)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    RecordingProcessor processor(folder);
    const std::string path = folder / "clip.mov";
    Load(*m_wrapper, "Filename", path.c_str());
    Load(*m_wrapper, "FPS", "12");
    ASSERT_TRUE(m_wrapper->BeginExport(Profile(24.0)));
    EXPECT_TRUE(m_wrapper->IsExporting());
    EXPECT_TRUE(m_wrapper->GetNode().m_capturing);
    ASSERT_NE(m_wrapper->GetReadbackHandler(), nullptr);
    EXPECT_EQ(m_wrapper->GetReadbackHandler()->m_sourceNode, &m_wrapper->GetNode());
    EXPECT_EQ(FwdVideoExporterPostProcess::OutputFilename(m_wrapper->GetSettings()), path);
    // The profile's rate wins over "FPS".
    EXPECT_DOUBLE_EQ(m_wrapper->GetSettings().m_fps, 24.0);

    // Three different greys make a lost, repeated or swapped frame visible in the pixels as well
    // as in the index.
    const float greys[3] = {0.0f, 0.5f, 1.0f};
    for (int i = 0; i < 3; ++i)
    {
        Render(greys[i]);
        // With this writer a hand-over right after a render must succeed, so a false here stops
        // the test. The counters hold the number of frames done, hence i + 1, while the index sent
        // in the frame header starts at 0.
        ASSERT_TRUE(m_wrapper->ExportNextFrame()) << i;
        EXPECT_EQ(m_wrapper->GetFrameIndex(), i + 1);
        EXPECT_EQ(FwdVideoExporterPostProcess::FramesWritten(m_wrapper->GetSettings()), i + 1);
    }
    ASSERT_NE(m_wrapper->GetExporter(), nullptr);
    m_wrapper->EndExport();
    EXPECT_FALSE(m_wrapper->IsExporting());
    EXPECT_FALSE(m_wrapper->GetNode().m_capturing);

    const std::vector<Bytes> records = processor.Records();
    ASSERT_GE(records.size(), 2u);
    // Record 0 is the channel name, so the start message is record 1 and the blocks begin at
    // record 2.
    ASSERT_TRUE(IsStart(records[1]));
    Messages::StartMessage start;
    ASSERT_TRUE(start.Decode(records[1].data()));
    EXPECT_EQ(start.width, 4u);
    EXPECT_EQ(start.height, 2u);
    EXPECT_EQ(start.kind, uint32_t(Messages::kKindImageSequence));
    EXPECT_DOUBLE_EQ(start.framesPerSecond, 24.0);
    EXPECT_EQ(start.alpha, 1u);
    EXPECT_EQ(start.quality, 100u);
    EXPECT_EQ(start.path, path);
    std::vector<Bytes> frames;
    for (size_t i = 2; i < records.size(); ++i)
        if (IsFrame(records[i], kFrameBytes))
            frames.push_back(records[i]);
    ASSERT_EQ(frames.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(Messages::GetU32(frames[i].data()), i);
        // Rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128. Every fourth byte is alpha and
        // is expected at 255, and the tolerance of 1 leaves room for the rasteriser's own
        // rounding.
        const uint8_t grey = uint8_t(greys[i] * 255.0f + 0.5f);
        for (size_t b = 0; b < kFrameBytes; ++b)
            EXPECT_NEAR(int(frames[i][Messages::kFrameHeaderSize + b]), b % 4 == 3 ? 255 : grey, 1) << b;
    }
    EXPECT_TRUE(IsEnd(records.back()));
}

// A movie writer reads frames back a few frames behind the GPU: a hand-over
// may find none ready yet, and the end drains those still in flight, so
// every captured frame reaches the process once, in order.
TEST_F(VideoExporterExportGLTest, FramesStillInFlightReachTheProcessAtTheEnd)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    RecordingProcessor processor(folder);
    // Replaces the image-sequence type chosen in SetUp, whose frames would all be read back at
    // once.
    Load(*m_wrapper, "Export Type", "1");
    Load(*m_wrapper, "Filename", (folder / "clip.mov").c_str());
    ASSERT_TRUE(m_wrapper->BeginExport(Profile(30.0)));
    const float greys[3] = {0.2f, 0.6f, 1.0f};
    int handed = 0;
    for (float grey : greys)
    {
        Render(grey);
        // The result is counted and not asserted, because false is a proper answer while the
        // readback is behind. The frame index must follow the successful hand-overs, which may be
        // fewer than 3 until EndExport.
        handed += m_wrapper->ExportNextFrame() ? 1 : 0;
    }
    EXPECT_EQ(m_wrapper->GetFrameIndex(), handed);
    m_wrapper->EndExport();
    std::vector<Bytes> frames;
    for (const Bytes& record : processor.Records())
        if (IsFrame(record, kFrameBytes))
            frames.push_back(record);
    ASSERT_EQ(frames.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        // The indices must run 0, 1, 2 even for frames sent during the drain. The expected bytes
        // are 51, 153 and 255.
        EXPECT_EQ(Messages::GetU32(frames[i].data()), i);
        EXPECT_NEAR(int(frames[i][Messages::kFrameHeaderSize]), int(greys[i] * 255.0f + 0.5f), 1) << i;
    }
}

// The wrapper's "Width" and "Height" reach the capture clamped, and its
// alpha switch reaches it through the settings.
TEST_F(VideoExporterExportGLTest, SizeAndAlphaPropertiesShapeTheCapture)
{
    if (NoDevice())
        GTEST_SKIP();
    Fwd::ExportVideoPostProcessNode& engine = m_wrapper->GetNode();
    // Set by hand, as no export is running here to switch the capture on.
    engine.m_capturing = true;
    const struct
    {
        const char* width;
        const char* height;
        uint32_t capturedWidth, capturedHeight;
    } sizes[] = {{"0", "2", 1, 2}, {"1", "2", 1, 2}, {"20000", "1", 16384, 1}, {"4", "-3", 4, 1}};
    // Both sides are held between 1 and 16384: "0" and "-3" become 1, and "20000" becomes 16384.
    for (const auto& c : sizes)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Load(*m_wrapper, "Width", c.width);
        Load(*m_wrapper, "Height", c.height);
        Render(0.5f);
        D3D11::RenderTarget* capture = engine.GetExportRenderTarget();
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(capture->m_desc.width, c.capturedWidth);
        EXPECT_EQ(capture->m_desc.height, c.capturedHeight);
    }

    Load(*m_wrapper, "Width", "4");
    Load(*m_wrapper, "Height", "2");
    for (const char* alpha : {"1", "0"})
    {
        SCOPED_TRACE(alpha);
        Load(*m_wrapper, "Write Alpha Channel", alpha);
        // The switch travels in two steps, from the property into the settings and from there into
        // the node; passing null updates the wrapper's own node. Without both calls the capture
        // would keep the previous alpha mode.
        m_wrapper->ReadExportSettings();
        m_wrapper->UpdateEngineNode(nullptr);
        FillLayer(Image(4, 2, {1.0f, 0.0f, 0.0f, 0.4f}));
        engine.Execute(m_ctx, &m_manager);
        D3D11::RenderTarget* capture = engine.GetExportRenderTarget();
        ASSERT_NE(capture, nullptr);
        const Bytes bytes = Read(*capture->m_texture);
        ASSERT_EQ(bytes.size(), kFrameBytes);
        // With alpha on, 0.4 * 255 = 102 is kept; with it off the capture is opaque. Red has to
        // stay 255 in both cases, so the colour is not scaled by alpha.
        const int wantAlpha = alpha[0] == '1' ? 102 : 255;
        for (size_t p = 0; p < kFrameBytes; p += 4)
        {
            EXPECT_NEAR(int(bytes[p]), 255, 1) << p;
            EXPECT_NEAR(int(bytes[p + 3]), wantAlpha, 1) << p;
        }
    }
    engine.m_capturing = false;
}

TEST_F(VideoExporterExportGLTest, OneRenderedFrameIsHandedOverOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    RecordingProcessor processor(folder);
    Load(*m_wrapper, "Filename", (folder / "clip.mov").c_str());
    ASSERT_TRUE(m_wrapper->BeginExport(Profile(30.0)));
    // Nothing rendered yet.
    EXPECT_FALSE(m_wrapper->ExportNextFrame());
    Render(0.5f);
    EXPECT_TRUE(m_wrapper->ExportNextFrame());
    // The frame was already taken by the call before, so without another render there is nothing
    // to hand over and the index stays at 1.
    EXPECT_FALSE(m_wrapper->ExportNextFrame());
    EXPECT_EQ(m_wrapper->GetFrameIndex(), 1);
    m_wrapper->EndExport();
    size_t frames = 0;
    for (const Bytes& record : processor.Records())
        frames += IsFrame(record, kFrameBytes) ? 1 : 0;
    EXPECT_EQ(frames, 1u);
}

TEST_F(VideoExporterExportGLTest, BeginningDuringAnExportEndsThatExportFirst)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    RecordingProcessor processor(folder);
    Load(*m_wrapper, "Filename", (folder / "first.mov").c_str());
    ASSERT_TRUE(m_wrapper->BeginExport(Profile(30.0)));
    Render(0.25f);
    ASSERT_TRUE(m_wrapper->ExportNextFrame());
    // The exporters are told apart by what they write to: the second may
    // well take the freed first one's address.
    ASSERT_NE(m_wrapper->GetExporter(), nullptr);
    // Kept as a string of its own, since the exporter it comes from is gone after the next
    // BeginExport.
    const std::string firstOutput = m_wrapper->GetExporter()->GetOutputPath();

    Load(*m_wrapper, "Filename", (folder / "second.mov").c_str());
    ASSERT_TRUE(m_wrapper->BeginExport(Profile(15.0)));
    ASSERT_NE(m_wrapper->GetExporter(), nullptr);
    EXPECT_NE(m_wrapper->GetExporter()->GetOutputPath(), firstOutput);
    EXPECT_NE(m_wrapper->GetExporter()->GetOutputPath().find("second"), std::string::npos);
    // The counters start over with the new export; the frame of the first one is not carried
    // along.
    EXPECT_EQ(m_wrapper->GetFrameIndex(), 0);
    EXPECT_EQ(FwdVideoExporterPostProcess::FramesWritten(m_wrapper->GetSettings()), 0);
    m_wrapper->EndExport();

    // Two runs of the processor, each started, the first one ended with its
    // frame before the second began.
    std::vector<std::string> order;
    for (const Bytes& record : processor.Records())
    {
        // Channel names match none of the three tests and are passed over. The second run has no
        // frame, so its end follows its start directly.
        if (IsStart(record))
        {
            Messages::StartMessage start;
            ASSERT_TRUE(start.Decode(record.data()));
            order.push_back(std::filesystem::path(start.path).filename().string());
        }
        else if (IsFrame(record, kFrameBytes))
            order.push_back("frame");
        else if (IsEnd(record))
            order.push_back("end");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"first.mov", "frame", "end", "second.mov", "end"}));
}

TEST_F(VideoExporterExportGLTest, TheFileNameReachesTheProcessUnchangedAndNoShellReadsIt)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    RecordingProcessor processor(folder);
    // Quotes, a semicolon, a command substitution and a pipe all have a meaning to a shell. If one
    // ever parsed the name, it could cut it short or leave a file called "pwned" behind, in the
    // working directory or in the folder, so both places are checked.
    const std::string odd = folder / "it's a \"clip\"; touch $(echo pwned) `x` & |.mov";
    Load(*m_wrapper, "Filename", odd.c_str());
    ASSERT_TRUE(m_wrapper->IsValid());
    ASSERT_TRUE(m_wrapper->BeginExport(Profile(30.0)));
    m_wrapper->EndExport();
    // Without this flag the test would pass on a transcript that holds no start message, as the
    // loop would compare nothing.
    bool seen = false;
    for (const Bytes& record : processor.Records())
    {
        if (!IsStart(record))
            continue;
        Messages::StartMessage start;
        ASSERT_TRUE(start.Decode(record.data()));
        EXPECT_EQ(start.path, odd);
        seen = true;
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
}

// The real encoder process writes the frames of an image-sequence export
// as numbered PNG files, in the colours and alpha that were rendered.
TEST_F(VideoExporterExportGLTest, TheEncoderProcessWritesTheExportedFramesAsImages)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    FXBase::VideoProcessExporter::SetProcessorPath(HM_VIDEO_PROCESSOR);
    Load(*m_wrapper, "Filename", (folder / "frame.png").c_str());
    ASSERT_TRUE(m_wrapper->BeginExport(Profile(25.0)));
    // Red and blue show up a swapped channel order, and the alpha of 0.4 shows whether the PNG
    // keeps it: 102 is expected in the file.
    const Fwd::StylisationTesting::Texel colours[2] = {{1.0f, 0.0f, 0.0f, 0.4f}, {0.0f, 0.0f, 1.0f, 1.0f}};
    for (const auto& colour : colours)
    {
        FillLayer(Image(4, 2, colour));
        m_wrapper->GetNode().Execute(m_ctx, &m_manager);
        ASSERT_TRUE(m_wrapper->ExportNextFrame());
    }
    // Ends the export before the files are opened, so that the images are complete when they are
    // read.
    m_wrapper->EndExport();
    FXBase::VideoProcessExporter::SetProcessorPath("");

    for (uint32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        // The frame number goes between the name and its extension, five digits wide and counted
        // from 0: "frame.png" gives frame00000.png and frame00001.png. The literal zeros here suit
        // one-digit numbers only.
        std::string bytes = TestSupport::TempFolder::Read(folder / ("frame0000" + std::to_string(i) + ".png"));
        ASSERT_FALSE(bytes.empty());
        Core::MemStream stream;
        ASSERT_TRUE(stream.Open(bytes.data(), bytes.size(), 0));
        Core::PNGLoader png;
        ASSERT_TRUE(png.Load(stream));
        ASSERT_EQ(png.GetWidth(), 4u);
        ASSERT_EQ(png.GetHeight(), 2u);
        ASSERT_EQ(png.GetBitsPerPixel(), 32u);
        const uint8_t* pixels = png.GetPixels();
        for (uint32_t p = 0; p < 8; ++p)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(int(pixels[p * 4 + c]), int(colours[i][c] * 255.0f + 0.5f), 1) << p << ", " << c;
    }
    // Two frames were handed over, so a third file would mean that one was written twice or that
    // the end added one.
    EXPECT_FALSE(std::filesystem::exists(folder / "frame00002.png"));
}

} // namespace
} // namespace Halvenmark::FwdFX::VideoExporterExportGLTests
