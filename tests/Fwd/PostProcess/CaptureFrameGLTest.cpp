/*
 * Drives CaptureFramePostProcessNode and judges it mainly by the files it leaves on disk. The
 * first test checks names, extensions and envelopes on a bare node, so it needs no device. The
 * others go through RunFrames, which refills the layer and executes the node once per frame, then
 * list the temporary folder with Files or decode one image with Pixels. The countdown and the
 * settings live in the node and carry over from one RunFrames call to the next, so a test that
 * needs another capture at once clears m_countdown first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "Core/Image/PNGLoader.h"
#include "Fwd/PostProcess/ImageProcessing/CaptureFramePostProcessNode.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// Frame capture on the software rasteriser: which files a run of frames
// writes into a fresh folder, what they hold, and the names it refuses.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::CaptureFrameGLTests {
namespace {

using StylisationTesting::Image;

constexpr uint32_t kSide = 8;

TEST(CaptureFrameTest, NamesFollowTheFolderPrefixAndFormat)
{
    CaptureFramePostProcessNode node;
    node.m_directory = "shots";
    node.m_filePrefix = "chain_";
    // Numbers are padded to four digits but not cut to them: 7 becomes 0007, while 12345 keeps all
    // five digits.
    EXPECT_EQ(node.NumberedName(7), "shots\\chain_0007.png");
    EXPECT_EQ(node.NumberedName(12345), "shots\\chain_12345.png");
    EXPECT_EQ(node.FixedName(), "shots\\chain_.png");
    node.m_directory.clear();
    EXPECT_EQ(node.FixedName(), "chain_.png") << "an empty folder is the current one";
    // Both kinds of slash are refused, and so are the two dot names and the empty name, because a
    // prefix must not be able to change the folder.
    for (const char* bad : {"a/b", "../x", "a\\b", "..", ".", ""})
        EXPECT_FALSE(CaptureFramePostProcessNode::IsPlainFileName(bad)) << bad;
    EXPECT_TRUE(CaptureFramePostProcessNode::IsPlainFileName("screenshot_"));
    EXPECT_STREQ(CaptureFramePostProcessNode::ExtensionOf(1), "jpg");
    EXPECT_STREQ(CaptureFramePostProcessNode::ExtensionOf(0), "bmp");
    // An unknown format gives an empty string and not null; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(CaptureFramePostProcessNode::ExtensionOf(2), "");
    EXPECT_TRUE(node.WritesFrames());
    // One slot more than needed, so the count of 4 is the node's own and not the limit of the
    // array.
    Core::Envelope* envelopes[5] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 5), 4);
    EXPECT_EQ(envelopes[2], &node.m_captureEnabled);
    EXPECT_EQ(envelopes[3], &node.m_captureRate);
}

class CaptureFrameGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void ReleaseEffects() override { m_capture.reset(); }
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked again
        // here. m_capture then stays null, which is why the device tests ask NoDevice before they
        // touch it.
        if (IsSkipped() || NoDevice())
            return;
        ASSERT_TRUE(m_folder.IsValid());
        m_capture = std::make_unique<CaptureFramePostProcessNode>();
        m_capture->m_directory = m_folder.Path();
        m_capture->m_filePrefix = "chain_";
        m_ctx.m_timeStep = 0.1f;
    }

    void RunFrames(int32_t count, const Image& image)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            FillLayer(image);
            m_capture->Execute(m_ctx, &m_manager);
            // One target must remain locked after each frame, or a long run would pile them up. A
            // failure here ends only this helper; the calling test carries on.
            ASSERT_EQ(LockedTargets(), 1);
        }
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        // The walk is recursive, so a file that lands in a subfolder shows up as well. Folders
        // themselves are not listed.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder.Path()))
            if (entry.is_regular_file())
                names.push_back(std::filesystem::relative(entry.path(), m_folder.Path()).string());
        // Directory iteration has no fixed order, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The RGBA8 pixels of a written file.
    std::vector<uint8_t> Pixels(const std::string& name) const
    {
        const std::string bytes = TestSupport::TempFolder::Read(m_folder / name);
        Core::MemStream stream;
        (void)stream.Open(const_cast<char*>(bytes.data()), bytes.size(), 0);
        Core::PNGLoader loader;
        // A function that returns a value cannot use the ASSERT macros, so a bad file is recorded
        // as a failure and gives an empty vector. Callers must check the size before they index
        // into it.
        if (!loader.Load(stream) || loader.GetWidth() != kSide || loader.GetHeight() != kSide ||
            loader.GetBitsPerPixel() != 32u)
        {
            ADD_FAILURE() << "not an " << kSide << " x " << kSide << " RGBA file: " << name;
            return {};
        }
        return std::vector<uint8_t>(loader.GetPixels(), loader.GetPixels() + kSide * kSide * 4);
    }

    TestSupport::TempFolder m_folder;
    std::unique_ptr<CaptureFramePostProcessNode> m_capture;
};

TEST_F(CaptureFrameGLTest, RateZeroWritesEveryFrameUnderTheNextFreeNumber)
{
    if (NoDevice())
        GTEST_SKIP();
    // Only the names of these two files matter. With 0000 and 0001 taken, the three frames must
    // land on 0002, 0003 and 0004.
    m_folder.Write("chain_0000.png", "x");
    m_folder.Write("chain_0001.png", "x");
    m_capture->m_captureRate.m_currentValue = 0.0f;
    RunFrames(3, Image(kSide, kSide, {1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Files(), (std::vector<std::string>{"chain_0000.png", "chain_0001.png", "chain_0002.png",
                                                 "chain_0003.png", "chain_0004.png"}));
    const std::vector<uint8_t> pixels = Pixels("chain_0004.png");
    ASSERT_EQ(pixels.size(), size_t(kSide * kSide * 4));
    // Red in byte 0 also settles the channel order: with red and blue swapped this byte would be
    // 0.
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 0);
    EXPECT_EQ(pixels[3], 255);
    EXPECT_EQ(m_capture->m_stagingTexture->m_desc.width, kSide);
}

TEST_F(CaptureFrameGLTest, RateCountsDownByTheFrameTimeAndAFixedNameIsNotReplaced)
{
    if (NoDevice())
        GTEST_SKIP();
    // The first frame captures and sets the countdown to 0.25. The next frames leave 0.15, 0.05
    // and -0.05, so the fourth one captures again, and the last two leave 0.15 and 0.05: two files
    // from six frames.
    m_capture->m_captureRate.m_currentValue = 0.25f;
    RunFrames(6, Image(kSide, kSide, {0.0f, 1.0f, 0.0f, 1.0f}));
    // Captures at frames 0, 3 (0.25 s later, counted in 0.1 s steps).
    EXPECT_EQ(Files(), (std::vector<std::string>{"chain_0000.png", "chain_0001.png"}));

    m_capture->m_incrementalNames = 0;
    m_capture->m_overwriteFile = 0;
    m_capture->m_countdown = 0.0;
    // The text is no image, so any write by the node would show in the content.
    m_folder.Write("chain_.png", "kept");
    RunFrames(1, Image(kSide, kSide, {0.0f, 1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(TestSupport::TempFolder::Read(m_folder / "chain_.png"), "kept");
    EXPECT_DOUBLE_EQ(m_capture->m_countdown, double(0.25f)) << "the countdown restarts all the same";
    m_capture->m_overwriteFile = 1;
    // The refused write has just restarted the countdown at 0.25, so without this the next frame
    // would not be due.
    m_capture->m_countdown = 0.0;
    RunFrames(1, Image(kSide, kSide, {0.0f, 1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Pixels("chain_.png").size(), size_t(kSide * kSide * 4));
}

TEST_F(CaptureFrameGLTest, WithoutAlphaTheFileIsOpaque)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image seeThrough(kSide, kSide, {0.0f, 0.0f, 1.0f, 0.25f});
    RunFrames(1, seeThrough);
    m_capture->m_writeAlpha = 0;
    // The first capture restarted the countdown; clearing it makes the second frame due whatever
    // the default rate is.
    m_capture->m_countdown = 0.0;
    RunFrames(1, seeThrough);
    const std::vector<uint8_t> kept = Pixels("chain_0000.png");
    const std::vector<uint8_t> opaque = Pixels("chain_0001.png");
    ASSERT_FALSE(kept.empty());
    ASSERT_FALSE(opaque.empty());
    // 0.25 x 255 is 63.75; the tolerance accepts either way of rounding it.
    EXPECT_NEAR(kept[3], 64, 1);
    EXPECT_EQ(opaque[3], 255);
    // Blue stays at full strength: dropping alpha must not scale the colour by it, which would
    // give about 64.
    EXPECT_EQ(opaque[2], 255);
}

TEST_F(CaptureFrameGLTest, NamesLeavingTheFolderAndMissingFoldersWriteNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::ReportCapture reports;
    // Every frame is due, so both frames of each bad prefix reach the refusal. Seven frames run in
    // all, yet only four reports are expected: three prefixes and one missing folder.
    m_capture->m_captureRate.m_currentValue = 0.0f;
    for (const char* bad : {"a/b", "../x", "..\\x"})
    {
        SCOPED_TRACE(bad);
        m_capture->m_filePrefix = bad;
        RunFrames(2, Image(kSide, kSide, {1, 1, 1, 1}));
    }
    m_capture->m_filePrefix = "chain_";
    m_capture->m_directory = m_folder / "missing";
    RunFrames(1, Image(kSide, kSide, {1, 1, 1, 1}));
    EXPECT_TRUE(Files().empty());
    // Files looks only inside the folder, so a file that escaped to its parent has to be looked
    // for separately.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "../x0000.png"));
    // One report per refused setting, not one per frame.
    size_t refusals = 0;
    for (const TestSupport::CapturedReport& report : reports.Take())
        refusals += report.text.find("nothing is written") != std::string::npos ? 1 : 0;
    EXPECT_EQ(refusals, 4u);
}

} // namespace
} // namespace Halvenmark::Fwd::CaptureFrameGLTests
