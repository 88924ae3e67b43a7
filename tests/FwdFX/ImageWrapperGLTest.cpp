/*
 * Draws thumbnails from video and generator wrappers and exports image sequences from a generator,
 * then reads the pixels back. The two stub wrappers own a real engine node, and its
 * m_outputTexture is the picture that the drawing and export code picks up. The thumbnail tests
 * set that pointer directly, while in the export tests the generator's Render sets it. Because the
 * generator encodes the time as a colour, each exported image tells which step it was saved at.
 * The export fixture leaves the layer's own time range to each test, which sets it before
 * exporting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Renderer/BaseDrawContext.h"
#include "Core/System/StringUtils.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Resource/FileDialog.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FwdFX {
namespace {

using Platform::Gpu::Format;
using TestSupport::TempFolder;

// The smallest concrete video wrapper. It owns its engine node by value, so the pointer from
// GetEngineNode stays valid as long as the wrapper does.
class VideoNode : public FwdBaseVideoProcessingNode
{
public:
    VideoNode() : FwdBaseVideoProcessingNode("Video", true, true, true) {}
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }

    Fwd::VideoProcessingBaseNode m_engine;
};

// A generator whose output, each time it renders in its range, is a flat
// colour whose red is the time in hundredths.
class TimeColourGenerator : public FwdBaseGeneratorNode
{
public:
    TimeColourGenerator() : FwdBaseGeneratorNode("Time Colour") {}
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }

    void Render(const FXBase::RenderContext& context) override
    {
        // The base renders first and the range is tested after it. Outside the range the method
        // leaves no trace: no clear, no new output pointer and no recorded time.
        FwdBaseGeneratorNode::Render(context);
        if (!IsInTimeRange() || !m_target)
            return;
        // Dividing by 255 makes an 8-bit target store the time itself as its red byte, so time 8
        // reads back as 8. This holds up to 255; later times would all clamp to the same red.
        const float colour[4] = {float(context.time) / 255.0f, 0.5f, m_blue, 1.0f};
        D3D11::GpuContext()->ClearRenderTargetView(m_target->m_renderTargetView.Get(), colour);
        // The engine node gets its output here, so a generator that has never rendered in range
        // still has none, even though m_target exists.
        m_engine.m_outputTexture = m_target->m_texture.Get();
        m_renderedTimes.push_back(context.time);
    }

    Fwd::BaseGeneratorNode m_engine;
    Core::Ref<D3D11::RenderTarget> m_target;
    std::vector<double> m_renderedTimes;
    // Above 1 on float outputs, to show the export clamps.
    float m_blue = 1.0f;
};

// The end is exclusive as far as the exports below show: a segment from 0 to 8 gives the steps 0
// and 4, but not 8.
void AddSegment(FXBase::Time& time, int32_t start, int32_t end)
{
    auto* segment = new FXBase::TimeSegment();
    segment->SetRange(start, end);
    time.AddSegment(segment);
}

class ImageWrapperGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    Core::Ref<D3D11::Texture> SolidTexture(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b)
    {
        // Widening to size_t before multiplying keeps the byte count from wrapping in 32 bits.
        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            pixels[i] = r;
            pixels[i + 1] = g;
            pixels[i + 2] = b;
            pixels[i + 3] = 255;
        }
        Core::Ref<D3D11::Texture> texture = Core::MakeRefAdopted(new D3D11::Texture());
        // Rows are tightly packed, so the pitch is width * 4. The check is an EXPECT because a
        // fatal ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, pixels.data(), width * 4));
        return texture;
    }

    void BindThumbnailTarget()
    {
        BindTarget(100, 100);
        m_renderDevice->GetDrawContext()->SetScreenRect(0, 0, 100, 100);
    }

    // Rows 25 to 74 show the texture's red, the rows above and below the
    // dark fill.
    void ExpectLetterboxed()
    {
        ReadTarget();
        // A 200 by 100 texture fitted into 100 by 100 is scaled by 0.5 to 100 by 50, which leaves
        // (100 - 50) / 2 = 25 rows above and below. Rows 24 and 75 are the last fill rows next to
        // the picture, so an offset of a single row fails.
        for (uint32_t y : {0u, 24u, 75u, 99u})
        {
            EXPECT_NEAR(Channel(50, y, 0), 26, 1) << y;
            EXPECT_NEAR(Channel(50, y, 1), 26, 1) << y;
        }
        for (uint32_t y : {25u, 50u, 74u})
        {
            for (uint32_t x : {0u, 50u, 99u})
            {
                EXPECT_EQ(Channel(x, y, 0), 255) << x << ", " << y;
                EXPECT_EQ(Channel(x, y, 1), 0) << x << ", " << y;
            }
        }
    }
};

TEST_F(ImageWrapperGLTest, ThumbnailsFitTheOutputOnADarkFill)
{
    // Declared before the wrappers, so it is destroyed after them and outlives the raw pointers
    // their engine nodes receive.
    Core::Ref<D3D11::Texture> wide = SolidTexture(200, 100, 255, 0, 0);
    Core::Ref<VideoNode> video = Core::MakeRefAdopted(new VideoNode());
    video->m_engine.m_outputTexture = wide.Get();
    BindThumbnailTarget();
    video->DrawThumbnail(FXBase::Rect{0, 0, 100, 100});
    ExpectLetterboxed();

    Core::Ref<TimeColourGenerator> generator = Core::MakeRefAdopted(new TimeColourGenerator());
    generator->m_engine.m_outputTexture = wide.Get();
    BindThumbnailTarget();
    generator->DrawThumbnail(FXBase::Rect{0, 0, 100, 100});
    ExpectLetterboxed();
}

// Covers two cases on one target: first the engine node has no output at all, then it has a
// texture object on which Create was never called.
TEST_F(ImageWrapperGLTest, OutputOfNoSizeOrNoneDrawsNothing)
{
    Core::Ref<D3D11::Texture> unmade = Core::MakeRefAdopted(new D3D11::Texture());
    Core::Ref<VideoNode> video = Core::MakeRefAdopted(new VideoNode());
    BindThumbnailTarget();
    video->DrawThumbnail(FXBase::Rect{0, 0, 100, 100});
    video->m_engine.m_outputTexture = unmade.Get();
    video->DrawThumbnail(FXBase::Rect{0, 0, 100, 100});
    ReadTarget();
    EXPECT_EQ(LitCount(), 0u);
    // The dark fill would read about 26 here, so zero shows that not even the background was
    // drawn.
    EXPECT_EQ(Channel(50, 50, 1), 0);
}

class ExportGLTest : public ImageWrapperGLTest
{
protected:
    void SetUp() override
    {
        ImageWrapperGLTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked again
        // before anything is created on the device.
        if (IsSkipped() || NoDevice())
            return;
        m_layer = Core::MakeRefAdopted(new FXBase::Layer());
        m_generator = Core::MakeRefAdopted(new TimeColourGenerator());
        m_generator->m_target = Core::MakeRefAdopted(new D3D11::RenderTarget());
        // Width and height differ, so an export that swapped them would fail the size checks.
        ASSERT_TRUE(m_generator->m_target->Create(8, 4, Format::R8G8B8A8_Unorm, 1));
        // With a step of 4, this range alone gives 25 images, at times 0 to 96. A test that needs
        // another range removes this segment first.
        AddSegment(m_generator->GetTime(), 0, 100);
        ASSERT_TRUE(m_layer->AddNode(m_generator.Get()));
        ASSERT_TRUE(m_generator->Initialise());
        m_generator->SetFileDialog(&m_dialog);
    }
    void TearDown() override
    {
        // The layer and the generator go before the base teardown, so the render target isn't kept
        // past it by these references. After an early return from SetUp they are already null, and
        // clearing them does no harm.
        m_generator = nullptr;
        m_layer = nullptr;
        ImageWrapperGLTest::TearDown();
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order. The numbers are padded with zeros to four
        // digits, so sorting by name also sorts by number.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder m_folder;
    // The generator keeps a raw pointer to this dialog for its export action, so it is declared
    // before the references and outlives them. An export with no queued answer counts as
    // cancelled.
    FXBase::ScriptedFileDialog m_dialog;
    Core::Ref<FXBase::Layer> m_layer;
    Core::Ref<TimeColourGenerator> m_generator;
};

TEST_F(ExportGLTest, ExportWritesOneNumberedImageEveryFourHundredths)
{
    // The layer is longer than the node's 0 to 100, so the node's end decides the count: 100 / 4 =
    // 25 files.
    AddSegment(m_layer->GetTime(), 0, 300);
    m_dialog.AddAnswer(m_folder / "noise.png");
    m_generator->RunAction("Export Image Sequence", nullptr);
    EXPECT_EQ(m_generator->m_engine.m_requested, true);

    std::vector<std::string> expected;
    std::vector<double> times;
    for (int32_t k = 0; k < 25; ++k)
    {
        expected.push_back(Core::FormatString("noise%04d.png", k));
        times.push_back(4.0 * k);
    }
    EXPECT_EQ(Files(), expected);
    // Multiples of four are exact in a double, so the times can be compared without a tolerance.
    // The match also shows that each step rendered the generator exactly once.
    EXPECT_EQ(m_generator->m_renderedTimes, times);
    for (int32_t k = 0; k < 25; ++k)
    {
        SCOPED_TRACE(k);
        Core::Ref<D3D11::Texture> image = Core::MakeRefAdopted(new D3D11::Texture());
        ASSERT_TRUE(image->LoadFromFile(m_folder / expected[size_t(k)]));
        ASSERT_EQ(image->m_desc.width, 8u);
        ASSERT_EQ(image->m_desc.height, 4u);
        // Channel belongs to the base fixture; replacing the pixels and the row width points it at
        // the loaded image instead of a bound target.
        m_pixels = Read(*image);
        m_width = 8;
        EXPECT_EQ(Channel(7, 3, 0), 4 * k);
        // Green 0.5 * 255 is 127.5, which is stored rounded up as 128.
        EXPECT_EQ(Channel(0, 0, 1), 128);
        EXPECT_EQ(Channel(3, 2, 2), 255);
    }
}

TEST_F(ExportGLTest, ShorterLayerEndsTheExportAndUnknownExtensionsGetDds)
{
    // Here the layer ends first, at 8, although the node runs to 100, so two files are written.
    AddSegment(m_layer->GetTime(), 0, 8);
    m_dialog.AddAnswer(m_folder / "frame.EXR");
    m_generator->ExportImageSequence(&m_dialog);
    // The extension is kept as typed, in upper case, although the contents are DDS.
    EXPECT_EQ(Files(), (std::vector<std::string>{"frame0000.EXR", "frame0001.EXR"}));
    for (const std::string& name : Files())
    {
        std::ifstream file(m_folder / name, std::ios::binary);
        char magic[4] = {};
        file.read(magic, 4);
        EXPECT_EQ(std::string(magic, 4), "DDS ") << name;
    }
}

TEST_F(ExportGLTest, NodeStartingLaterExportsFromItsStartToItsEnd)
{
    // The layer is longer than the node: the node's end closes the export.
    AddSegment(m_layer->GetTime(), 0, 300);
    // The 0 to 100 segment from SetUp has to go, or the node would still start at 0.
    m_generator->GetTime().RemoveAllSegments();
    AddSegment(m_generator->GetTime(), 50, 100);
    m_dialog.AddAnswer(m_folder / "late.bmp");
    m_generator->ExportImageSequence(&m_dialog);
    std::vector<double> times;
    // The steps count from the node's start: 50, 54 and so on to 98, which makes 13. File numbers
    // still begin at 0, so the last one is 0012.
    for (int32_t time = 50; time < 100; time += 4)
        times.push_back(time);
    EXPECT_EQ(m_generator->m_renderedTimes, times);
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), times.size());
    EXPECT_EQ(files.front(), "late0000.bmp");
    EXPECT_EQ(files.back(), "late0012.bmp");
}

TEST_F(ExportGLTest, OutputsOfOtherFormatsAreConvertedNotSkipped)
{
    AddSegment(m_layer->GetTime(), 0, 8);
    m_generator->m_blue = 2.0f;
    // The float formats can hold the blue of 2.0, which must come out as 255. The BGRA format
    // stores red and blue the other way round; with red at 0 or 4 and blue at 255, a missed swap
    // can't go unnoticed.
    const Format formats[] = {Format::R16G16B16A16_Float, Format::R32G32B32A32_Float, Format::B8G8R8A8_Unorm};
    for (Format format : formats)
    {
        SCOPED_TRACE(int(format));
        m_generator->m_target = Core::MakeRefAdopted(new D3D11::RenderTarget());
        ASSERT_TRUE(m_generator->m_target->Create(8, 4, format, 1));
        // The list grows across exports, so it is emptied to hold just this format's times.
        m_generator->m_renderedTimes.clear();
        // A new folder for each format keeps a file left by the previous one from passing as this
        // one's result.
        TempFolder folder;
        m_dialog.AddAnswer(folder / "wide.png");
        m_generator->ExportImageSequence(&m_dialog);
        ASSERT_EQ(m_generator->m_renderedTimes, (std::vector<double>{0.0, 4.0}));
        for (int32_t k = 0; k < 2; ++k)
        {
            SCOPED_TRACE(k);
            Core::Ref<D3D11::Texture> image = Core::MakeRefAdopted(new D3D11::Texture());
            ASSERT_TRUE(image->LoadFromFile(folder / Core::FormatString("wide%04d.png", k)));
            ASSERT_EQ(image->m_desc.width, 8u);
            ASSERT_EQ(image->m_desc.height, 4u);
            m_pixels = Read(*image);
            m_width = 8;
            for (uint32_t y : {0u, 3u})
                for (uint32_t x : {0u, 7u})
                {
                    EXPECT_EQ(Channel(x, y, 0), 4 * k) << x << ", " << y;
                    // 127.5 may round either way on the path through another format, hence the
                    // tolerance of one.
                    EXPECT_NEAR(Channel(x, y, 1), 128, 1) << x << ", " << y;
                    EXPECT_EQ(Channel(x, y, 2), 255) << x << ", " << y;
                    EXPECT_EQ(Channel(x, y, 3), 255) << x << ", " << y;
                }
        }
    }
}

TEST_F(ExportGLTest, CancelledOrWithoutOutputNothingIsWritten)
{
    AddSegment(m_layer->GetTime(), 0, 300);
    m_generator->ExportImageSequence(&m_dialog); // the script has no answer: cancelled
    // Cancelling must end the export before the first step is rendered.
    EXPECT_TRUE(m_generator->m_renderedTimes.empty());
    // A generator that never renders in range has no output to save; the
    // layer is still rendered at every step.
    m_generator->GetTime().RemoveAllSegments();
    AddSegment(m_generator->GetTime(), 0, 40);
    // Hidden, the generator never gets past the range test in its Render, so the engine node's
    // output is never set. The queued answer means this export isn't a cancelled one, and the
    // shorter segment cuts it to 10 steps.
    m_generator->SetVisible(false);
    m_dialog.AddAnswer(m_folder / "none.png");
    m_generator->ExportImageSequence(&m_dialog);
    // Covers both exports above, since neither may leave a file in the folder.
    EXPECT_TRUE(Files().empty());
}

} // namespace
} // namespace Halvenmark::FwdFX
