// The video resource on movies the encoder process writes, exported through
// the exporters from pattern frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "FXBase/Export/FakeReadbackHandler.h"
#include "FXBase/Export/VideoProcessExporter.h"
#include "FXBase/Export/VideoProcessMessages.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/Resources/VideoResource.h"
#include "TestPaths.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FwdFX {
namespace {

// The processor path is set through a static call on the exporter class, so it belongs to the
// whole test program and not to one test. That is why it is set before each test and emptied after
// it.
class VideoResourceProcessorClipsGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        FXBase::VideoProcessExporter::SetProcessorPath(HM_VIDEO_PROCESSOR);
    }
    void TearDown() override
    {
        FXBase::VideoProcessExporter::SetProcessorPath("");
        D3D11GLTest::TearDown();
    }
};

// 16 frames of 64 x 64 at 25 fps through the exporter of the type.
bool ExportClip(int32_t type, uint32_t codec, const std::string& path)
{
    TestSupport::FakeReadbackHandler handler;
    std::unique_ptr<FXBase::VideoProcessExporter> exporter = FXBase::VideoProcessExporter::Create(type);
    // The order of the checks matters: a null exporter is never called, and a failed Begin returns
    // before a frame is captured or End is reached.
    if (!exporter || !exporter->Begin(path, &handler, 64, 64, 25.0, false, codec, 90, 0))
        return false;
    // The result of each capture is dropped on purpose. A failure counts only through the two
    // checks after End.
    for (int32_t n = 0; n < 16; ++n)
        (void)exporter->CaptureFrame(&handler, n);
    exporter->End(&handler);
    return !exporter->HasFailed() && exporter->GetProcessExitCode() == 0;
}

TEST_F(VideoResourceProcessorClipsGLTest, MotionJpegAviAndMovOpenAndPlay)
{
    TestSupport::TempFolder dir;
    const uint32_t jpeg = FXBase::VideoProcessMessages::FourCC("jpeg");
    // The paths carry no extension. Type 5 is expected to leave clip.avi and type 0 gpu.mov, the
    // names opened below.
    ASSERT_TRUE(ExportClip(5, jpeg, dir / "clip"));
    ASSERT_TRUE(ExportClip(0, jpeg, dir / "gpu"));
    struct Case
    {
        const char* file;
        const char* codecText;
        const char* info;
        bool quicktime;
    };
    const Case cases[] = {
        {"clip.avi", "AVI", "AVI 64 x 64 @ 25.00, 16 Frames", false},
        {"gpu.mov", "Quicktime PhotoJPEG", "Quicktime PhotoJPEG 64 x 64 @ 25.00, 16 Frames", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        Core::Ref<VideoResource> video = Core::MakeRefAdopted(new VideoResource(nullptr));
        ASSERT_TRUE(video->Open(dir / c.file, false, true, nullptr));
        EXPECT_EQ(video->GetCodecText(), c.codecText);
        EXPECT_EQ(video->GetInfoText(), c.info);
        EXPECT_EQ(video->GetQuicktime() != nullptr, c.quicktime);
        FXBase::VideoInfo media;
        ASSERT_TRUE(video->GetMediaInfo(media));
        EXPECT_EQ(media.frameCount, 16);
        // 16 frames at 25 fps last 0.64 seconds, so the expected 64.0 counts hundredths of a
        // second. It is not the picture width, which happens to be 64 too.
        EXPECT_EQ(media.duration, 64.0);
        // Frame 3 is drawn over the whole target.
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        ASSERT_TRUE(target->Create(64, 64, Platform::Gpu::Format::R8G8B8A8_Unorm, 1));
        // Clearing to alpha 0 makes the count below meaningful: a pixel with alpha 255 must have
        // been drawn.
        target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        D3D11::RenderTarget* targets[] = {target.Get()};
        ASSERT_TRUE(m_renderDevice->PushRenderTargets(targets, 1, nullptr, false));
        m_renderDevice->SetViewport(0, 0, 64, 64);
        FXBase::PrefetchContext context;
        context.frameNumber = 3;
        // Prefetch draws into the target that is bound at the time, so the push has to come before
        // it. The target is popped again before its texture is read back.
        video->Prefetch(context, 0);
        (void)m_renderDevice->PopRenderTargets();
        const std::vector<uint8_t> pixels = Read(*target->m_texture);
        ASSERT_EQ(pixels.size(), 64u * 64 * 4);
        size_t opaque = 0;
        // Alpha is the fourth byte of each RGBA8 pixel, so the loop visits 3, 7, 11 and on to
        // 16383, which makes 4096 pixels.
        for (size_t i = 3; i < pixels.size(); i += 4)
            opaque += pixels[i] == 255 ? 1 : 0;
        EXPECT_EQ(opaque, 64u * 64);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
