#include "Fwd/Meshing/MeshingVolumeNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/MeshingRootGLTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTestDevice.h"

// The volume root on the software rasteriser, over a graph of one sphere of
// radius 0.5 in the box -1..1: where its jobs go, the noise volume it
// uploads, the coarse and fine sampling and their dispatches, the column
// shading of a grid that is no multiple of 16, and the picture it marches
// into the composition buffer.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kVolumeLayerSize = 32;

class MeshingVolumeNodeGLTest : public Test::SphereRootGLTest<MeshingVolumeNode>
{
protected:
    void SetUp() override
    {
        SphereRootGLTest::SetUp();
        if (NoDevice())
            return;
        m_node->m_gridWidth = m_node->m_gridHeight = m_node->m_gridDepth = 32;
        m_ctx.m_currentRenderLayer = &m_layer;
    }
    void TearDown() override
    {
        ReleaseRoot();
        m_layer.ReleaseTargets();
        m_manager.reset();
        FwdDeviceGLTest::TearDown();
    }

    void Submit(bool gbufferPass)
    {
        m_manager->ResetFrame();
        m_manager->AddRenderLayer(&m_layer);
        m_manager->GetOrCreateRenderPass(1);
        if (gbufferPass)
            m_manager->GetOrCreateRenderPass(-5);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    }

    // A frame's jobs in the order the frame runs them, over a black
    // composition buffer.
    void Frame()
    {
        Submit(true);
        if (!m_layer.m_compositionBuffer)
            m_layer.AllocateTarget(m_layer.m_compositionBuffer, kVolumeLayerSize, kVolumeLayerSize,
                                   Format::R8G8B8A8_Unorm, 1, nullptr);
        ASSERT_TRUE(m_layer.m_compositionBuffer);
        m_layer.m_compositionBuffer->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        m_node->PreRender(m_ctx, m_manager.get());
        m_node->RenderVolume(m_ctx, m_manager.get());
        m_node->m_postRender->Execute(m_ctx, m_manager.get());
    }

    std::vector<uint8_t> Composite() { return Read(*m_layer.m_compositionBuffer->m_texture); }

    std::vector<uint8_t> ReadVolume(D3D11::VolumeTexture& volume)
    {
        return Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume.m_texture.Get(), 0);
    }

    RenderLayer m_layer;
};

// With the G-buffer pass the sampling prepares before it and the volume
// draws after the main pass's elements; without it the volume draws before
// them. Each frame queues the jobs once.
TEST_F(MeshingVolumeNodeGLTest, JobsAreQueuedAroundTheMainPass)
{
    if (NoDevice())
        GTEST_SKIP();
    for (bool gbufferPass : {true, false})
    {
        SCOPED_TRACE(gbufferPass ? "with the G-buffer pass" : "without it");
        Submit(gbufferPass);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        RenderPass* main = m_manager->FindRenderPass(1);
        if (gbufferPass)
        {
            RenderPass* gbuffer = m_manager->FindRenderPass(-5);
            ASSERT_EQ(gbuffer->m_preJobs.GetCount(), 1);
            EXPECT_EQ(gbuffer->m_preJobs[0], m_node->m_preRender.Get());
            EXPECT_EQ(main->m_preJobs.GetCount(), 0);
            ASSERT_EQ(main->m_postJobs.GetCount(), 2);
            EXPECT_EQ(main->m_postJobs[0], m_node->m_renderJob.Get());
            EXPECT_EQ(main->m_postJobs[1], m_node->m_postRender.Get());
            EXPECT_EQ(m_manager->m_preRenderJobs.GetCount(), 0);
        }
        else
        {
            ASSERT_EQ(m_manager->m_preRenderJobs.GetCount(), 1);
            EXPECT_EQ(m_manager->m_preRenderJobs[0], m_node->m_preRender.Get());
            ASSERT_EQ(main->m_preJobs.GetCount(), 1);
            EXPECT_EQ(main->m_preJobs[0], m_node->m_renderJob.Get());
            ASSERT_EQ(main->m_postJobs.GetCount(), 1);
            EXPECT_EQ(main->m_postJobs[0], m_node->m_postRender.Get());
        }
    }
}

TEST_F(MeshingVolumeNodeGLTest, TheNoiseVolumeHoldsThePackedTexels)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_node->GetPerlinTexture(), nullptr);
    const std::vector<uint8_t> bytes = ReadVolume(*m_node->GetPerlinTexture());
    const std::vector<uint32_t> texels = MeshingVolumeNode::NoiseTexels();
    ASSERT_EQ(bytes.size(), texels.size() * 4);
    std::vector<uint32_t> read(texels.size());
    std::memcpy(read.data(), bytes.data(), bytes.size());
    EXPECT_EQ(read, texels);
}

// At 128 cells a side the coarse volume is 32 cells a side in 8 groups a
// side; the fine dispatch has one group per coarse cell the coarse pass
// listed (those whose corner lies within two coarse diagonals of the
// surface or inside it); the shading covers the columns in 16 x 16 groups.
// Fine cells of unlisted blocks hold 100, those of listed blocks the field.
TEST_F(MeshingVolumeNodeGLTest, CoarseCellsNearOrInsideTheSurfaceGetFineGroups)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_gridWidth = m_node->m_gridHeight = m_node->m_gridDepth = 128;
    Frame();
    const MeshingVolumeNode::DispatchSizes& sizes = m_node->GetLastDispatch();
    EXPECT_EQ(sizes.m_coarse[0], 32u);
    EXPECT_EQ(sizes.m_coarseGroups[0], 8u);
    EXPECT_EQ(sizes.m_shadingGroups[0], 16u);
    EXPECT_EQ(sizes.m_shadingGroups[1], 16u);

    // The coarse cells the rule lists, with a margin for rounding at the
    // threshold.
    const float threshold = 2.0f * std::sqrt(3.0f) / 32.0f;
    uint32_t surely = 0, maybe = 0;
    for (uint32_t z = 0; z < 32; ++z)
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
            {
                const float px = float(x) / 16.0f - 1.0f, py = float(y) / 16.0f - 1.0f, pz = float(z) / 16.0f - 1.0f;
                const float d = std::sqrt(px * px + py * py + pz * pz) - 0.5f;
                surely += d < threshold - 1e-4f ? 1 : 0;
                maybe += d < threshold + 1e-4f ? 1 : 0;
            }
    ASSERT_NE(m_node->GetDispatchArguments(), nullptr);
    const std::vector<uint32_t> args = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
        m_device, m_context, m_node->GetDispatchArguments()->GetArgumentBuffer());
    ASSERT_GE(args.size(), 3u);
    EXPECT_GE(args[0], surely);
    EXPECT_LE(args[0], maybe);
    EXPECT_EQ(args[1], 1u);
    EXPECT_EQ(args[2], 1u);

    ASSERT_NE(m_node->GetVoxelTexture(), nullptr);
    const std::vector<uint8_t> bytes = ReadVolume(*m_node->GetVoxelTexture());
    ASSERT_EQ(bytes.size(), 128u * 128u * 128u * 2u);
    auto fine = [&](uint32_t x, uint32_t y, uint32_t z) {
        uint16_t h;
        std::memcpy(&h, &bytes[2 * ((size_t(z) * 128 + y) * 128 + x)], 2);
        return h;
    };
    // 100 in half precision, in a far corner; the field at the centre.
    EXPECT_EQ(fine(0, 0, 0), 0x5640);
    EXPECT_EQ(fine(64, 64, 64), 0xB800) << "-0.5 at the sphere's centre";
}

// A grid of 100 cells a side is no multiple of the 8-column groups; every
// column is still shaded. The hemisphere colours and the voxel colour are
// white, so every shaded texel is white.
TEST_F(MeshingVolumeNodeGLTest, AGridOfAHundredShadesEveryColumn)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_gridWidth = m_node->m_gridHeight = m_node->m_gridDepth = 100;
    // The shading volume the frame leases starts black.
    {
        D3D11::RenderTargetCache& cache = *RenderServices::Current()->Cache();
        D3D11::VolumeTextureLease black =
            cache.LeaseVolumeTexture(100, 100, 100, Format::R8G8B8A8_Unorm, Format::R8G8B8A8_Unorm, 1, true);
        ASSERT_TRUE(black);
        black->ClearUAVFloat(0.0f);
    }
    Frame();
    ASSERT_NE(m_node->GetShadedTexture(), nullptr);
    const std::vector<uint8_t> bytes = ReadVolume(*m_node->GetShadedTexture());
    ASSERT_EQ(bytes.size(), 100u * 100u * 100u * 4u);
    size_t unshaded = 0;
    for (size_t i = 0; i < bytes.size(); i += 4)
        unshaded += bytes[i] != 255 || bytes[i + 1] != 255 || bytes[i + 2] != 255 ? 1 : 0;
    EXPECT_EQ(unshaded, 0u);
}

// Looking at the box along +z: the sphere's silhouette turns white over a
// black composition buffer and its surroundings stay black; with "Render To
// Screen" off nothing is sampled or drawn.
TEST_F(MeshingVolumeNodeGLTest, TheMarchedVolumeCoversTheSpheresSilhouette)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_distanceAlphaScale.m_currentValue = 40.0f;
    Core::MatrixTranslation(m_ctx.m_view, 0.0f, 0.0f, 5.0f);
    Core::MatrixPerspectiveFov(m_ctx.m_projection, 0.5f, 1.0f, 0.5f, 20.0f);
    m_ctx.UpdateViewProjection();
    m_ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, -5.0f);
    struct Case
    {
        bool renderToScreen;
        bool drawn;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}})
    {
        SCOPED_TRACE(c.renderToScreen ? "rendered" : "not rendered");
        m_node->m_renderToScreen = c.renderToScreen;
        m_node->ResetState();
        Frame();
        EXPECT_EQ(m_node->GetVoxelTexture() != nullptr, c.drawn);
        const std::vector<uint8_t> pixels = Composite();
        ASSERT_EQ(pixels.size(), size_t(kVolumeLayerSize) * kVolumeLayerSize * 4);
        auto at = [&](uint32_t x, uint32_t y) { return &pixels[4 * (size_t(y) * kVolumeLayerSize + x)]; };
        const uint8_t* centre = at(kVolumeLayerSize / 2, kVolumeLayerSize / 2);
        const uint8_t* corner = at(1, 1);
        if (c.drawn)
        {
            EXPECT_GT(centre[0], 200);
            EXPECT_EQ(centre[3], 255);
            EXPECT_EQ(corner[0], 0);
            // Through the box beside the sphere: drawn, opaque and black.
            const uint8_t* beside = at(24, kVolumeLayerSize / 2);
            EXPECT_EQ(beside[0], 0);
            EXPECT_EQ(beside[3], 255);
        }
        else
        {
            EXPECT_EQ(centre[0], 0);
            EXPECT_EQ(centre[3], 0);
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
