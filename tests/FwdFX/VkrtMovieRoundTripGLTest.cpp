// The own codec's movie path from end to end: "Video Exporter" captures a
// layer, the engine's readback codes each frame on the GPU, the real encoder
// process stores the frames in a .mov, and the video resource opens that
// movie and draws every frame back in the colour it was rendered in.
#include "FwdFX/PostProcess/FwdVideoExporterPostProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/RenderTarget.h"
#include "FXBase/Export/VideoProcessExporter.h"
#include "FXBase/Export/VideoProcessMessages.h"
#include "FXBase/Resource/Resource.h"
#include "Fwd/Device/RenderDevice.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "FwdFX/Resources/VideoResource.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/TestNodes.h"
#include "TestPaths.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FwdFX::VkrtMovieRoundTripGLTests {
namespace {

using Fwd::StylisationTesting::Image;
using Fwd::StylisationTesting::Texel;
using Testing::Load;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

// The real encoder process for the life of the object.
struct RealProcessor
{
    RealProcessor() { FXBase::VideoProcessExporter::SetProcessorPath(HM_VIDEO_PROCESSOR); }
    ~RealProcessor() { FXBase::VideoProcessExporter::SetProcessorPath(""); }
};

class VkrtMovieRoundTripGLTest : public Fwd::StylisationTesting::StylisationGLTest
{
protected:
    // The engine's device, whose readback handler codes and reads exports back.
    std::unique_ptr<D3D11::RenderDevice> CreateRenderDevice() override
    {
        return std::make_unique<Fwd::RenderDevice>();
    }
    void ReleaseEffects() override { m_wrapper.Reset(); }
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        // Reference counted: the last reference deletes it.
        m_wrapper = Core::MakeRefAdopted(new FwdVideoExporterPostProcess);
        ASSERT_TRUE(m_wrapper->Initialise());
        m_wrapper->GetNode().m_endTime = Scenegraph::Testing::kLongTime;
        Load(*m_wrapper, "Export Type", "0");
        Load(*m_wrapper, "Codec", std::to_string(FXBase::VideoProcessMessages::FourCC("vkrt")).c_str());
        Load(*m_wrapper, "Width", std::to_string(kWidth).c_str());
        Load(*m_wrapper, "Height", std::to_string(kHeight).c_str());
    }

    // Frame `frame` of the movie, drawn by the resource over a target of the
    // movie's size, read back as RGBA8.
    std::vector<uint8_t> DrawFrame(VideoResource& video, int32_t frame)
    {
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        EXPECT_TRUE(target->Create(kWidth, kHeight, Platform::Gpu::Format::R8G8B8A8_Unorm, 1));
        target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        D3D11::RenderTarget* targets[] = {target.Get()};
        EXPECT_TRUE(m_renderDevice->PushRenderTargets(targets, 1, nullptr, false));
        m_renderDevice->SetViewport(0, 0, kWidth, kHeight);
        FXBase::PrefetchContext context;
        context.frameNumber = frame;
        video.Prefetch(context, 0);
        (void)m_renderDevice->PopRenderTargets();
        return Read(*target->m_texture);
    }

    Core::Ref<FwdVideoExporterPostProcess> m_wrapper;
};

TEST_F(VkrtMovieRoundTripGLTest, AnExportedMoviePlaysBackEachFrameInItsColour)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    const std::string path = folder / "own.mov";
    const Texel colours[3] = {{0.8f, 0.2f, 0.1f, 1.0f}, {0.1f, 0.7f, 0.3f, 1.0f}, {0.25f, 0.35f, 0.9f, 1.0f}};
    {
        RealProcessor processor;
        Load(*m_wrapper, "Filename", path.c_str());
        ASSERT_TRUE(m_wrapper->IsValid());
        FXBase::ExportVideoProfile profile;
        profile.m_fps = 25.0;
        ASSERT_TRUE(m_wrapper->BeginExport(profile));
        // The movie writer reads frames back behind the GPU: a hand-over may
        // find none ready, and the end sends those still in flight.
        for (const Texel& colour : colours)
        {
            FillLayer(Image(kWidth, kHeight, colour));
            m_wrapper->GetNode().Execute(m_ctx, &m_manager);
            (void)m_wrapper->ExportNextFrame();
        }
        const FXBase::VideoProcessExporter* exporter = m_wrapper->GetExporter();
        ASSERT_NE(exporter, nullptr);
        m_wrapper->EndExport();
        EXPECT_FALSE(m_wrapper->IsExporting());
    }

    Core::Ref<VideoResource> video = Core::MakeRefAdopted(new VideoResource(nullptr));
    ASSERT_TRUE(video->Open(path, false, true, nullptr));
    EXPECT_EQ(video->GetCodecText(), "Quicktime QuilmLC");
    EXPECT_EQ(video->GetInfoText(), "Quicktime QuilmLC 64 x 48 @ 25.00, 3 Frames");
    FXBase::VideoInfo media;
    ASSERT_TRUE(video->GetMediaInfo(media));
    EXPECT_EQ(media.width, int32_t(kWidth));
    EXPECT_EQ(media.height, int32_t(kHeight));
    EXPECT_EQ(media.frameCount, 3);

    const int32_t lockedBefore = LockedTargets();
    for (int32_t f = 0; f < 3; ++f)
    {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const std::vector<uint8_t> pixels = DrawFrame(*video, f);
        EXPECT_EQ(LockedTargets(), lockedBefore) << "the decoded target goes back";
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
        // Flat images come back within the codec's 2/255.
        int worst = 0;
        size_t worstAt = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            const int want = i % 4 == 3 ? 255 : int(colours[f][i % 4] * 255.0f + 0.5f);
            const int off = std::abs(int(pixels[i]) - want);
            if (off > worst)
            {
                worst = off;
                worstAt = i;
            }
        }
        EXPECT_LE(worst, 2) << "pixel " << worstAt / 4 << ", channel " << worstAt % 4 << " is "
                            << int(pixels[worstAt]);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::VkrtMovieRoundTripGLTests
