/*
 * Checks a node's light sweep, its output pass, its job queueing and a whole frame against values
 * worked out on the CPU. The sweep test uploads a small volume, runs one axis on the device, reads
 * the result back as half floats and compares it with the same recurrence run slice by slice in
 * plain C++. The other tests clear a tiny 8 x 8 layer to flat colours, so any one texel of the
 * composite can be predicted by hand. The fixture owns that layer and its material buffer and
 * lends both to the frame manager, so teardown has to take them back before the manager goes.
 */
#include "Fwd/GlobalIllumination/VoxelGlobalIlluminationNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/FrameNodeGLTest.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/TestTriangleShape.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"

// The voxel illumination passes on the software rasteriser: the sweep of
// one axis over a volume of one lit voxel against the same slices worked on
// the CPU, and the output pass over a small layer.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Test::HalfToFloat;

// Side of each CPU volume. Upload sizes its texture and row pitch from it, and Download expects
// exactly this many texels per axis, so a volume read back must have the same side.
constexpr uint32_t kN = 64;
// The taps add up to 86 / 86 = 1, so the blur spreads light without gaining or losing any. The
// fade test relies on this: only the 0.92 factor may change a slice's total.
constexpr float kWeights[7] = {7.0f / 86, 10.0f / 86, 15.0f / 86, 22.0f / 86, 15.0f / 86, 10.0f / 86, 7.0f / 86};

using Texel = std::array<float, 4>;

// A volume of N^3 texels, x fastest.
struct Volume
{
    // Starts as zeros, so a voxel nobody sets has alpha 0 and lets light through. Texel (10, 32,
    // 32) sits at (32 * 64 + 32) * 64 + 10 = 133130.
    std::vector<Texel> texels = std::vector<Texel>(size_t(kN) * kN * kN, Texel{});
    Texel& At(int x, int y, int z) { return texels[(size_t(z) * kN + y) * kN + x]; }
    Texel Get(int x, int y, int z) const
    {
        // Reads outside the volume give black with alpha 0. At has no such check, so its callers
        // must stay within 0..63.
        if (x < 0 || y < 0 || z < 0 || x >= int(kN) || y >= int(kN) || z >= int(kN))
            return {};
        return texels[(size_t(z) * kN + y) * kN + x];
    }
};

// The sweep of the axis whose d is -x: slices x = 0, 1, ...; a slice's
// first axis is y and its second z.
Volume SweepMinusX(const Volume& injected)
{
    Volume out;
    // Only two slices of state are needed: `behind` is the finished previous slice, and `blurred`
    // is that slice after the pass along the first axis. Both start black, so nothing arrives at
    // slice 0.
    std::vector<Texel> behind(size_t(kN) * kN, Texel{}), blurred(size_t(kN) * kN, Texel{});
    // Taps past the slice's edge read black and are not clamped to the border, so light that
    // spreads over the edge is lost.
    const auto at = [](const std::vector<Texel>& s, int a, int b) {
        return a < 0 || b < 0 || a >= int(kN) || b >= int(kN) ? Texel{} : s[size_t(b) * kN + a];
    };
    // The slices must run in ascending x, because each one reads the result of the one before it.
    for (int x = 0; x < int(kN); ++x)
    {
        // The 7 x 7 kernel is split into two 1D passes. This one runs along y and must cover the
        // whole slice first, since the pass along z reads up to three rows ahead.
        for (int b = 0; b < int(kN); ++b)
            for (int a = 0; a < int(kN); ++a)
            {
                Texel sum{};
                for (int k = -3; k <= 3; ++k)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += kWeights[k + 3] * at(behind, a + k, b)[c];
                blurred[size_t(b) * kN + a] = sum;
            }
        for (int b = 0; b < int(kN); ++b)
            for (int a = 0; a < int(kN); ++a)
            {
                const Texel v = injected.Get(x, a, b);
                Texel r{};
                for (int c = 0; c < 3; ++c)
                {
                    float sum = 0.0f;
                    for (int k = -3; k <= 3; ++k)
                        sum += kWeights[k + 3] * at(blurred, a, b + k)[c];
                    // 8 % is lost per slice, once for both blur passes together.
                    const float arriving = 0.92f * sum;
                    // A blend by the voxel's alpha: 0 passes the arriving light on, 1 replaces it
                    // with the voxel's own colour. A lit voxel of alpha 1 therefore emits exactly
                    // its colour, and a black one blocks.
                    r[c] = arriving + v[3] * (v[c] - arriving);
                }
                r[3] = v[3];
                // Overwriting `behind` inside the loop is harmless, as this pass reads only
                // `blurred`.
                behind[size_t(b) * kN + a] = r;
                out.At(x, a, b) = r;
            }
    }
    return out;
}

// Fixture that adds to the node and manager of its base a layer, a material buffer and an indirect
// target, with helpers to move volumes to and from the device. The manager is handed the address
// of m_layer, a plain member, so the two have to be separated before either is destroyed.
class VoxelGlobalIlluminationGLTest : public Test::FrameNodeGLTest<VoxelGlobalIlluminationNode>
{
protected:
    void TearDown() override
    {
        // Drops the pipeline's bindings first, so the context no longer holds the resources
        // released below. The context may be null when no device was set up.
        if (m_context)
            m_context->ClearState();
        m_node.reset();
        if (m_manager)
        {
            // The layer list points at m_layer, so it is emptied while both the manager and the
            // layer still exist.
            m_manager->m_renderLayers.Clear();
            m_manager->m_materialBuffer = nullptr;
        }
        m_layer.ReleaseTargets();
        m_layer.m_compositionBuffer.Reset();
        m_manager.reset();
        m_materials = nullptr;
        m_indirect = nullptr;
        Fwd::Test::FwdDeviceGLTest::TearDown();
    }

    Core::Ref<D3D11::VolumeTexture> Upload(const Volume& v)
    {
        auto volume = Core::MakeRefAdopted(new D3D11::VolumeTexture());
        // The source rows are four 32-bit floats per texel, hence a pitch of 64 * 16 = 1024 bytes.
        EXPECT_TRUE(volume->Create(kN, kN, kN, 1, Format::R32G32B32A32_Float, v.texels.data(), kN * 16,
                                   Format::R32G32B32A32_Float, false));
        return volume;
    }

    Volume Download(D3D11::VolumeTexture& volume)
    {
        // Subresource 0 is the top mip. The bytes are taken as tightly packed texels of four
        // 16-bit floats, 8 bytes each.
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume.m_texture.Get(), 0);
        Volume out;
        EXPECT_EQ(bytes.size(), out.texels.size() * 8);
        // The size check above does not stop the test, so the second condition keeps a short read
        // from running past the end. Texels that were not delivered stay zero.
        for (size_t i = 0; i < out.texels.size() && i * 8 + 8 <= bytes.size(); ++i)
            for (int c = 0; c < 4; ++c)
            {
                uint16_t half;
                std::memcpy(&half, bytes.data() + i * 8 + c * 2, 2);
                out.texels[i][c] = HalfToFloat(half);
            }
        return out;
    }

    // An 8 x 8 layer of one albedo, material 1 (luminosity 0.5) and a
    // composite holding the direct light.
    void BuildLayer(const float albedo[4], const float direct[4])
    {
        m_layer.AllocateTarget(m_layer.m_colourTarget, 8, 8, Format::R16G16B16A16_Float, 1, nullptr);
        m_layer.AllocateTarget(m_layer.m_normalTarget, 8, 8, Format::R16G16B16A16_Float, 1, nullptr);
        m_layer.AllocateTarget(m_layer.m_specularTarget, 8, 8, Format::R8G8B8A8_Unorm, 1, nullptr);
        m_layer.AllocateTarget(m_layer.m_compositionBuffer, 8, 8, Format::R16G16B16A16_Float, 1, nullptr);
        ASSERT_NE(m_layer.m_compositionBuffer, nullptr);
        // Each component is stored as n * 0.5 + 0.5, so this is the normal (0, 0, 1).
        const float normal[4] = {0.5f, 0.5f, 1.0f, 1.0f};
        RenderLayer::ClearTarget(m_layer.m_colourTarget.Get(), albedo);
        RenderLayer::ClearTarget(m_layer.m_normalTarget.Get(), normal);
        RenderLayer::ClearTarget(m_layer.m_compositionBuffer.Get(), direct);
        // Element 0 stays all zero. The 0.5 in element 1 is the emission factor the output test
        // expects, so the layer's texels have to resolve to material 1.
        ShaderStructures::MaterialProperties m[2] = {};
        m[1].m_luminosity = 0.5f;
        m_materials = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(m_materials->Create(2, sizeof(m[0]), false, false, m));
        m_manager->m_materialBuffer = m_materials;
        m_manager->m_renderLayers.Clear();
        m_manager->m_renderLayers.Add(&m_layer);
    }

    Texel CompositeAt(uint32_t x, uint32_t y)
    {
        // Read through the layer's current composite on each call, since a pass may have put
        // another target in its place. Texel (3, 5) starts at byte (5 * 8 + 3) * 8 = 344.
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(
            m_device, m_context, m_layer.m_compositionBuffer->m_texture->m_texture.Get(), 0);
        Texel t{};
        for (int c = 0; c < 4; ++c)
        {
            uint16_t half;
            std::memcpy(&half, bytes.data() + (size_t(y) * 8 + x) * 8 + c * 2, 2);
            t[c] = HalfToFloat(half);
        }
        return t;
    }

    RenderLayer m_layer;
    Core::Ref<D3D11::StructuredBuffer> m_materials;
    Core::Ref<D3D11::RenderTarget> m_indirect;
};

// One lit voxel sends its light along +x through the seven-tap kernel, 8 %
// weaker a slice, until an occupied dark voxel replaces what arrives; every
// voxel of the result matches the CPU's slices.
TEST_F(VoxelGlobalIlluminationGLTest, ASweepCarriesTheLitVoxelAlongTheAxisAsTheCpuDoes)
{
    if (NoDevice())
        GTEST_SKIP();
    Volume injected;
    injected.At(10, 32, 32) = {1.0f, 0.5f, 0.25f, 1.0f};
    injected.At(20, 32, 32) = {0.0f, 0.0f, 0.0f, 1.0f};
    const Core::Ref<D3D11::VolumeTexture> volume = Upload(injected);
    // Axis 0 is the one whose d is -x, so its light travels towards +x, as in SweepMinusX.
    D3D11::VolumeTextureLease swept = m_node->Propagate(m_ctx, 0, *volume);
    ASSERT_TRUE(swept);
    const Volume gpu = Download(*swept);
    // The texels are already copied to the CPU, so the lease can be given up here.
    swept.Reset();
    const Volume cpu = SweepMinusX(injected);
    int32_t mismatches = 0;
    // Only colour is compared, not alpha. The fixed part of the tolerance covers values near zero,
    // the 1 % part the rounding of half floats.
    for (size_t i = 0; i < cpu.texels.size(); ++i)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(gpu.texels[i][c] - cpu.texels[i][c]) > 1e-3f + 0.01f * std::fabs(cpu.texels[i][c]))
                ++mismatches;
    EXPECT_EQ(mismatches, 0);
    // Nothing behind the light, the light itself, the centre tap of the
    // next slice, and a slice's total fading by 0.92 a slice.
    EXPECT_EQ(gpu.Get(9, 32, 32)[0], 0.0f);
    EXPECT_NEAR(gpu.Get(10, 32, 32)[0], 1.0f, 1e-3f);
    // One centre tap along each axis: 0.92 * (22 / 86)^2 is about 0.060.
    EXPECT_NEAR(gpu.Get(11, 32, 32)[0], 0.92f * kWeights[3] * kWeights[3], 1e-3f);
    // Stops before slice 20, where the dark voxel removes light. By x = 19 the light has spread 9
    // * 3 = 27 voxels to each side, 5..59, so none has left the volume and the total is still
    // 0.92^9, about 0.47.
    for (int x = 11; x < 20; ++x)
    {
        double total = 0.0;
        for (int z = 0; z < int(kN); ++z)
            for (int y = 0; y < int(kN); ++y)
                total += gpu.Get(x, y, z)[0];
        EXPECT_NEAR(total, std::pow(0.92, x - 10), 0.01 * std::pow(0.92, x - 10)) << x;
    }
    // The occupied voxel gives its own (no) light.
    EXPECT_EQ(gpu.Get(20, 32, 32)[0], 0.0f);
    // The neighbour has alpha 0, so the light arriving there survives: the dark voxel blocks just
    // its own cell.
    EXPECT_GT(gpu.Get(20, 33, 32)[0], 0.0f);
}

// The output is albedo x (emission + indirect x scale) + the direct light
// the composite held; with occlusion only the indirect term is
// (1 - sample)^2.
TEST_F(VoxelGlobalIlluminationGLTest, TheOutputKeepsTheDirectLightAndAddsTheIndirect)
{
    if (NoDevice())
        GTEST_SKIP();
    const float albedo[4] = {0.5f, 1.0f, 0.25f, 1.0f};
    const float direct[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    const float sample[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    m_indirect = Core::MakeRefAdopted(new D3D11::RenderTarget());
    ASSERT_TRUE(m_indirect->Create(8, 8, Format::R16G16B16A16_Float, 1));
    RenderLayer::ClearTarget(m_indirect.Get(), sample);
    m_node->m_indirectScale.m_currentValue = 2.0f;
    for (int aoOnly = 0; aoOnly < 2; ++aoOnly)
    {
        SCOPED_TRACE(aoOnly);
        // Rebuilt for each mode, so the second run starts from the direct light again and not from
        // the first run's output.
        BuildLayer(albedo, direct);
        m_node->m_ambientOcclusionOnly = aoOnly;
        ASSERT_TRUE(m_node->Output(m_ctx, *m_manager, m_layer, *m_indirect));
        const Texel out = CompositeAt(3, 5);
        for (int c = 0; c < 3; ++c)
        {
            // For red, the plain mode gives 0.5 * 0.5 + 0.25 * 2 * 0.5 + 0.1 = 0.6. With occlusion
            // only, s is 0.75^2 = 0.5625 and the sum is 0.9125.
            const float s = aoOnly ? (1.0f - sample[c]) * (1.0f - sample[c]) : sample[c];
            EXPECT_NEAR(out[c], albedo[c] * 0.5f + s * 2.0f * albedo[c] + direct[c], 3e-3f) << c;
        }
        EXPECT_EQ(out[3], 1.0f);
    }
}

// Without a Triangle Octree link the job leaves the composite as it was.
TEST_F(VoxelGlobalIlluminationGLTest, WithoutAnOctreeTheCompositeIsUntouched)
{
    if (NoDevice())
        GTEST_SKIP();
    const float albedo[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float direct[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    BuildLayer(albedo, direct);
    // Kept for comparing addresses: the composite must be the same target afterwards, as well as
    // hold the same colour.
    const D3D11::RenderTarget* before = m_layer.m_compositionBuffer.Get();
    m_node->m_renderJob->Execute(m_ctx, m_manager.get());
    EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
    EXPECT_EQ(m_node->m_lastUpdatedAxes, 0u);
    const Texel out = CompositeAt(0, 0);
    EXPECT_NEAR(out[0], 0.1f, 1e-3f);
    EXPECT_NEAR(out[2], 0.3f, 1e-3f);
}

// Queued among the post-jobs of the scene pass while active, with the
// resolution held to 64..256 first.
TEST_F(VoxelGlobalIlluminationGLTest, QueuesItsJobAfterTheScenePassWithTheResolutionHeld)
{
    if (NoDevice())
        GTEST_SKIP();
    m_manager->ResetFrame();
    RenderPass* pass = m_manager->GetOrCreateRenderPass(VoxelGlobalIlluminationNode::kScenePassId);
    ASSERT_NE(pass, nullptr);
    m_node->m_resolution = 32;
    m_node->SetActiveFlag(false);
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    // An inactive node must queue nothing, even though the pass already exists.
    EXPECT_EQ(pass->m_postJobs.GetCount(), 0);
    m_node->SetActiveFlag(true);
    m_node->m_resolution = 512;
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    // The limit is written back to the member itself, so 512 reads as 256 after the submission.
    EXPECT_EQ(m_node->m_resolution, 256u);
    ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_postJobs[0], m_node->m_renderJob.Get());
    m_manager->ResetFrame();
}

// A whole frame over a linked octree: a square facing -z whose light-cache
// cells are lit white. All six volumes are rebuilt, the +z volume (the
// only one the cells face) carries the light, the cells' light goes back to
// the octree node and the composite keeps at least its direct light.
TEST_F(VoxelGlobalIlluminationGLTest, AFrameOverALinkedOctreeLightsTheLayer)
{
    if (NoDevice())
        GTEST_SKIP();
    TriangleOctreeNode octreeNode;
    Activate(octreeNode);
    Fwd::Test::TestTriangleShape shape;
    ObjectNodeInput input{"Object Nodes", Core::kManyLinkInput};
    // Two triangles sharing a diagonal form a unit square in the plane z = 0. Both are wound so
    // that (second - first) x (third - first) points to -z.
    shape.SetTriangles({{-0.5f, -0.5f, 0.0f, -0.5f, 0.5f, 0.0f, 0.5f, -0.5f, 0.0f},
                        {0.5f, 0.5f, 0.0f, 0.5f, -0.5f, 0.0f, -0.5f, 0.5f, 0.0f}});
    input.AddNode(&shape.m_shape);
    m_ctx.m_worldMatrix.SetIdentity();
    ASSERT_TRUE(octreeNode.m_octree.Generate(m_ctx, &input, true, true));
    RenderLayer& cache = octreeNode.m_lightCacheLayer;
    const uint32_t w = TriangleOctreeNode::kLightCacheWidth, h = TriangleOctreeNode::kLightCacheHeight;
    cache.AllocateTarget(cache.m_worldPositionTarget, w, h, Format::R32G32B32A32_Float, 1, nullptr);
    cache.AllocateTarget(cache.m_normalTarget, w, h, Format::R16G16B16A16_Float, 1, nullptr);
    cache.AllocateTarget(cache.m_compositionBuffer, w, h, Format::R16G16B16A16_Float, 1, nullptr);
    ASSERT_TRUE(cache.m_worldPositionTarget && cache.m_normalTarget && cache.m_compositionBuffer);
    // In the same encoding as the layer's normals, 0 stands for -1, so this is (0, 0, -1).
    const float towardsMinusZ[4] = {0.5f, 0.5f, 0.0f, 0.0f};
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    RenderLayer::ClearTarget(cache.m_normalTarget.Get(), towardsMinusZ);
    RenderLayer::ClearTarget(cache.m_compositionBuffer.Get(), white);
    const D3D11::RenderTarget* lightCache = cache.m_compositionBuffer.Get();

    const float albedo[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float direct[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    BuildLayer(albedo, direct);
    m_layer.AllocateDepth(m_layer.m_depthStencil, 8, 8, 1, nullptr);
    // Must equal kN, because Download checks the axis volumes against 64^3 texels.
    m_node->m_resolution = 64;
    m_node->m_triangleOctreeInput.AddNode(&octreeNode);
    m_node->m_renderJob->Execute(m_ctx, m_manager.get());
    // One bit per axis, all six set.
    EXPECT_EQ(m_node->m_lastUpdatedAxes, 0x3Fu);
    for (uint32_t axis = 0; axis < 6; ++axis)
        EXPECT_TRUE(m_node->m_axisVolumes[axis]) << axis;
    EXPECT_TRUE(octreeNode.m_accumulatedIndirectLight);
    EXPECT_NE(cache.m_compositionBuffer.Get(), lightCache) << "the blend took the light cache's place";
    float brightest[6] = {};
    for (uint32_t axis = 0; axis < 6 && m_node->m_axisVolumes[axis]; ++axis)
        for (const Texel& t : Download(*m_node->m_axisVolumes[axis]).texels)
            brightest[axis] = std::max(brightest[axis], t[0]);
    // Axis 5 is +z. Light travels against an axis's d, as axis 0 shows, so this volume carries
    // light towards -z, the way the square faces. The other five must stay exactly black.
    EXPECT_GT(brightest[5], 0.5f);
    for (uint32_t axis = 0; axis < 5; ++axis)
        EXPECT_EQ(brightest[axis], 0.0f) << axis;
    const Texel out = CompositeAt(4, 4);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_TRUE(std::isfinite(out[c]));
        // Indirect light can only add to the composite. The small allowance is for rounding 0.1,
        // 0.2 and 0.3 to half floats.
        EXPECT_GE(out[c], direct[c] - 1e-3f);
    }
    // The node outlives this test body while the octree node, input and shape are locals, so the
    // links are cut before those locals are destroyed.
    m_node->m_triangleOctreeInput.ClearNodes();
    m_node->ResetState();
    input.ClearNodes();
    shape.Clear();
    octreeNode.ResetState();
    cache.ReleaseTargets();
    cache.m_worldPositionTarget.Reset();
    cache.m_normalTarget.Reset();
    cache.m_compositionBuffer.Reset();
    octreeNode.m_accumulatedIndirectLight.Reset();
    m_layer.m_depthStencil.Reset();
}

} // namespace
} // namespace Halvenmark::Fwd
