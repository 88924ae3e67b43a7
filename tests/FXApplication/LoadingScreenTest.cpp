// The loading screen on an injected timer with its draws recorded: the
// throttle, the built-in picture's geometry and the project's own images.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Renderer/BaseRenderDevice.h"
#include "FXApplication/ApplicationTestSupport.h"
#include "FXApplication/FakeClockRates.h"
#include "FXApplication/LoadingScreen.h"
#include "FXBase/Resource/Resource.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::FakeRenderDevice;
using Testing::kTicksPerSecond;
using Testing::RecordedDraw;
using Testing::RecordingDrawContext;

// A 2 x 2 RGBA PNG, the smallest picture the loader turns into a texture.
std::vector<uint8_t> TinyPng()
{
    // Sixteen bytes of 255 make four opaque white pixels; the scratch buffer for the encoder holds
    // 2 * 2 * 8 + 1024 = 1056 bytes.
    std::vector<uint8_t> pixels(2 * 2 * 4, 255);
    std::vector<uint8_t> scratch(2 * 2 * 8 + 1024);
    TestSupport::TempFolder folder;
    const std::string path = folder / "tiny.png";
    EXPECT_TRUE(Core::BaseRenderDevice::WriteImageFile(path, ".png", pixels.data(), 2, 2, scratch.data(),
                                                       scratch.size(), true));
    // What goes back is the encoded file, not the pixels, because SetBuiltInImages takes a whole
    // PNG in memory. The copy does not depend on the folder, which is local to this function.
    const std::string bytes = TestSupport::TempFolder::Read(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Plays the part of a project image. Apply only counts its calls and reports m_draws, and it
// records no draw, so whatever turns up in the recording context came from the screen itself.
class CountingResource : public FXBase::Resource
{
public:
    CountingResource() : Resource(nullptr) {}
    const char* GetClassId() const override { return "C3000000-0000-4000-8000-0000000000AA"; }
    std::string GetName() const override { return "image"; }
    std::string GetTypeName() const override { return "Image"; }
    bool Apply(FXBase::Node*) override
    {
        // Counted before the answer is given, so a call that reports nothing drawn counts as well.
        ++m_applied;
        return m_draws;
    }
    int32_t m_applied = 0;
    // An image without its texture yet draws nothing.
    bool m_draws = true;
};

// Member order matters: m_screen is built from m_clock and so follows it, and being last it is
// destroyed before the clock, the device and the PNG bytes. m_png stays unchanged for the whole
// test because the screen is given a bare pointer to its data.
class LoadingScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_device.m_drawContext = m_context.Get();
        m_device.SetViewport(0, 0, 1280, 720);
        m_screen.SetEnabled(true);
        // Only the first of the two built-in pictures is supplied; the second is null with length
        // 0.
        m_screen.SetBuiltInImages(m_png.data(), m_png.size(), nullptr, 0);
        // The first report starts the screen's timer; its picture comes once
        // a tenth of a second has passed.
        EXPECT_FALSE(m_screen.Draw(&m_device, 0.0f));
    }
    // Runs before any member is destroyed, so the textures go while the device and its context
    // still exist.
    void TearDown() override { m_screen.ReleaseTextures(); }

    TestSupport::FakePerformanceClock m_clock{kTicksPerSecond};
    Core::Ref<RecordingDrawContext> m_context = Core::MakeRefAdopted(new RecordingDrawContext());
    FakeRenderDevice m_device;
    std::vector<uint8_t> m_png = TinyPng();
    LoadingScreen m_screen{m_clock};
};

TEST_F(LoadingScreenTest, DrawsAtMostTenFramesASecond)
{
    // 50 ms after the report in SetUp is still inside the tenth of a second. The next step brings
    // the total to 250 ms, and that report draws.
    m_clock.Advance(kTicksPerSecond / 20);
    EXPECT_FALSE(m_screen.Draw(&m_device, 0.1f));
    EXPECT_EQ(m_device.m_presents, 0);
    m_clock.Advance(kTicksPerSecond / 5);
    EXPECT_TRUE(m_screen.Draw(&m_device, 0.2f));
    m_clock.Advance(kTicksPerSecond / 20);
    EXPECT_FALSE(m_screen.Draw(&m_device, 0.3f));
    // This step is only about 62 ms, but with the refused 50 ms before it 112 ms have passed since
    // the last picture. It draws only if a refused report leaves the interval running instead of
    // restarting it.
    m_clock.Advance(kTicksPerSecond / 16);
    EXPECT_TRUE(m_screen.Draw(&m_device, 0.4f));
    // A refused report must not leave a frame begun without presenting it.
    EXPECT_EQ(m_device.m_begins, m_device.m_presents);
}

TEST_F(LoadingScreenTest, TwoReportsFiftyMillisecondsApartDrawOnce)
{
    m_clock.Advance(kTicksPerSecond);
    const int32_t before = m_device.m_presents;
    m_screen.Draw(&m_device, 0.3f);
    m_clock.Advance(kTicksPerSecond / 20);
    m_screen.Draw(&m_device, 0.35f);
    EXPECT_EQ(m_device.m_presents - before, 1);
}

TEST_F(LoadingScreenTest, BuiltInPictureAndBarOnA720pViewport)
{
    m_clock.Advance(kTicksPerSecond);
    ASSERT_TRUE(m_screen.Draw(&m_device, 0.5f));
    ASSERT_EQ(m_context->m_draws.size(), 3u);
    // The picture is 1024 pixels square around the viewport's centre (640, 360): 640 - 512 = 128
    // and 360 - 512 = -152. It runs past the top and bottom, and its size does not come from the 2
    // x 2 PNG.
    const RecordedDraw& image = m_context->m_draws[0];
    EXPECT_EQ(image.kind, RecordedDraw::kTexture);
    EXPECT_FLOAT_EQ(image.min.x, 128.0f);
    EXPECT_FLOAT_EQ(image.min.y, -152.0f);
    EXPECT_FLOAT_EQ(image.max.x, 1152.0f);
    EXPECT_FLOAT_EQ(image.max.y, 872.0f);
    // The bar's track is 400 x 20 pixels, centred across the viewport at x 640.
    const RecordedDraw& track = m_context->m_draws[1];
    EXPECT_FLOAT_EQ(track.min.x, 440.0f);
    EXPECT_FLOAT_EQ(track.min.y, 510.0f);
    EXPECT_FLOAT_EQ(track.max.x, 840.0f);
    EXPECT_FLOAT_EQ(track.max.y, 530.0f);
    EXPECT_FLOAT_EQ(track.colour.r, 0.1f);
    const RecordedDraw& fill = m_context->m_draws[2];
    // The fill starts from the track's left edge and grows with progress: 440 + 0.5 * 400 = 640.
    EXPECT_FLOAT_EQ(fill.max.x, 640.0f);
    EXPECT_FLOAT_EQ(fill.colour.r, 0.2f);
    EXPECT_EQ(m_context->m_scissor.right, 1280);
    EXPECT_EQ(m_context->m_scissor.bottom, 720);
    // One frame, begun, ended and presented by the screen itself.
    EXPECT_EQ(m_device.m_begins, 1);
    EXPECT_EQ(m_device.m_ends, 1);
    EXPECT_EQ(m_device.m_presents, 1);
}

TEST_F(LoadingScreenTest, DrawsIntoAFrameTheCallerBegan)
{
    // This call accounts for the one begin counted below; the screen must neither begin a second
    // frame nor present the caller's.
    m_device.BeginFrame();
    m_clock.Advance(kTicksPerSecond);
    ASSERT_TRUE(m_screen.Draw(&m_device, 0.9f));
    EXPECT_EQ(m_device.m_begins, 1);
    EXPECT_EQ(m_device.m_presents, 0);
    EXPECT_TRUE(m_device.m_inFrame);
}

TEST_F(LoadingScreenTest, ProjectImagesReplaceTheBuiltInOne)
{
    CountingResource first, second;
    m_screen.SetResource(&first);
    m_clock.Advance(kTicksPerSecond);
    m_screen.Draw(&m_device, 0.7f);
    EXPECT_EQ(first.m_applied, 1);
    m_screen.SetResource2(&second);
    m_clock.Advance(kTicksPerSecond);
    // With both images set, progress chooses between them: 0.5 still applies the first, while 0.7
    // applies the second. Before the second was set, 0.7 went to the first.
    m_screen.Draw(&m_device, 0.5f);
    EXPECT_EQ(first.m_applied, 2);
    m_clock.Advance(kTicksPerSecond);
    m_screen.Draw(&m_device, 0.7f);
    EXPECT_EQ(second.m_applied, 1);
    // An image that reports drawing keeps both the built-in picture and the bar out.
    EXPECT_TRUE(m_context->m_draws.empty());
    // The images are locals and m_screen outlives them, so it has to let go of them before they
    // leave scope.
    m_screen.ForgetResources();
}

TEST_F(LoadingScreenTest, AProjectImageThatDoesNotDrawLeavesTheBuiltInPicture)
{
    CountingResource image;
    image.m_draws = false;
    m_screen.SetResource(&image);
    m_clock.Advance(kTicksPerSecond);
    EXPECT_TRUE(m_screen.Draw(&m_device, 0.5f));
    EXPECT_EQ(image.m_applied, 1);
    // The built-in picture and the bar, in the one frame.
    EXPECT_EQ(m_context->m_draws.size(), 3u);
    EXPECT_EQ(m_device.m_begins, 1);
    EXPECT_EQ(m_device.m_presents, 1);

    // Neither drawing: the frame is shown as it is, and the call says so.
    const uint8_t broken[] = {1, 2, 3};
    // The draw above used the good PNG; its texture is dropped so that the next draw has to start
    // from the three unreadable bytes.
    m_screen.ReleaseTextures();
    m_screen.SetBuiltInImages(broken, sizeof(broken), nullptr, 0);
    m_clock.Advance(kTicksPerSecond);
    EXPECT_FALSE(m_screen.Draw(&m_device, 0.5f));
    // An image that drew nothing is asked again at the next frame, not given up on.
    EXPECT_EQ(image.m_applied, 2);
    EXPECT_EQ(m_device.m_begins, m_device.m_presents);
    m_screen.ForgetResources();
}

TEST_F(LoadingScreenTest, OffOrWithoutAPictureNothingIsDrawn)
{
    m_screen.SetEnabled(false);
    m_clock.Advance(kTicksPerSecond);
    EXPECT_FALSE(m_screen.Draw(&m_device, 0.5f));
    m_screen.SetEnabled(true);
    const uint8_t broken[] = {1, 2, 3};
    m_screen.SetBuiltInImages(broken, sizeof(broken), nullptr, 0);
    EXPECT_FALSE(m_screen.Draw(&m_device, 0.5f));
    // With no project image to try, an unreadable picture costs no frame at all, unlike the test
    // above, where a frame is begun and presented.
    EXPECT_EQ(m_device.m_begins, 0);
    EXPECT_TRUE(m_context->m_draws.empty());
}

} // namespace
} // namespace Halvenmark::FXApplication
