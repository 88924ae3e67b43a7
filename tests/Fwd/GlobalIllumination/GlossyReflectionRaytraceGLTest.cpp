#include "Fwd/GlobalIllumination/GlossyReflectionRaytraceNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/TestTriangleShape.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLayerGLTest.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"

// The glossy tracer on the software rasteriser: a deferred layer that is a
// mirror facing the camera at z 0.8, inside an octree (the cube -1..1)
// holding one square at z -0.5 that faces the mirror, every cell of whose
// light cache is one colour. The mirror's rays come back past the camera
// and reach the square in the middle of the view; at the sides they leave
// the grid.

namespace Halvenmark::Fwd {
namespace {

using namespace Test;
using Platform::Gpu::Format;

constexpr uint32_t kSize = 16;
constexpr float kMirrorZ = 0.8f;
constexpr float kSquareZ = -0.5f;
constexpr float kSquareHalf = 0.95f;
constexpr uint32_t kMirror = 1;
constexpr uint32_t kPlain = 2;
constexpr float kCell[3] = {0.8f, 0.4f, 0.2f};
constexpr float kSpecular[3] = {1.0f, 0.5f, 0.25f};

float Ndc(uint32_t p) { return (float(p) + 0.5f) / float(kSize) * 2.0f - 1.0f; }

enum class Reach
{
    kSquare,
    kOutside,
    kEdge
};

// Where the mirror ray of a pixel goes: it meets the square's plane at
// 2.625 times the mirror point's x and y.
Reach ReachOf(uint32_t x, uint32_t y)
{
    const float scale = 1.0f + (kMirrorZ - kSquareZ) / kMirrorZ;
    const float hx = std::fabs(Ndc(x) * kMirrorZ / 1.2f * scale);
    const float hy = std::fabs(Ndc(y) * kMirrorZ / 1.6f * scale);
    if (hx < kSquareHalf - 0.1f && hy < kSquareHalf - 0.1f)
        return Reach::kSquare;
    if (hx > 1.1f || hy > 1.1f)
        return Reach::kOutside;
    return Reach::kEdge;
}

GBuffer MirrorGBuffer(uint32_t material)
{
    GBuffer g;
    g.width = g.height = kSize;
    g.samples = 1;
    g.texels.assign(size_t(kSize) * kSize * 16, 0.0f);
    const float q = kFar / (kFar - kNear);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            float* t = g.At(x, y, 0);
            t[0] = t[1] = t[2] = t[3] = 1.0f;
            t[6] = -1.0f;
            t[7] = float(material);
            for (int c = 0; c < 3; ++c)
                t[8 + c] = Unorm8(kSpecular[c]);
            t[12] = Unorm24(q - kNear * q / kMirrorZ);
        }
    return g;
}

class GlossyReflectionRaytraceGLTest : public DeferredLayerGLTest
{
protected:
    void SetUp() override
    {
        DeferredLayerGLTest::SetUp();
        if (NoDevice())
            return;
        m_ctx.m_time = m_ctx.m_sceneTime = 1.0f;
        m_node = std::make_unique<GlossyReflectionRaytraceNode>();
        m_octreeNode = std::make_unique<TriangleOctreeNode>();
        for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(m_node.get()),
                                           static_cast<Scenegraph::BaseNode*>(m_octreeNode.get())})
        {
            node->SetActiveFlag(true);
            node->SetEndTime(100000.0f);
        }
        m_node->m_triangleOctreeInput.AddNode(m_octreeNode.get());
        ASSERT_NE(m_node->m_shader, nullptr) << "the built-in effect";
        MakeMaterials();
        BuildOctree();
    }

    void ReleaseNodes() override
    {
        m_context->ClearState();
        if (m_node)
            m_node->m_triangleOctreeInput.ClearNodes();
        m_node.reset();
        m_input.ClearNodes();
        m_shape.Clear();
        if (m_octreeNode)
        {
            m_octreeNode->m_acceleratorsInput.ClearNodes();
            m_octreeNode->ResetState();
            m_octreeNode->m_lightCacheLayer.ReleaseTargets();
            m_octreeNode.reset();
        }
        s_manager->m_materialBuffer = nullptr;
        m_materials = nullptr;
    }

    void MakeMaterials()
    {
        ShaderStructures::MaterialProperties m[3] = {};
        for (auto& record : m)
        {
            record.m_flag = ShaderStructures::MATERIAL_FLAG_LIT;
            record.m_metallicness = 1.0f;
            record.m_roughness = 0.0f;
        }
        m[kMirror].m_flag |= ShaderStructures::MATERIAL_FLAG_REFLECTIONS;
        m_materials = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(m_materials->Create(3, sizeof(ShaderStructures::MaterialProperties), false, false, m));
        s_manager->m_materialBuffer = m_materials;
    }

    // The square's octree with its light-cache cell numbering, and a light
    // cache that is one colour.
    void BuildOctree()
    {
        const float h = kSquareHalf, z = kSquareZ;
        m_shape.SetTriangles({{-h, -h, z, h, -h, z, -h, h, z}, {h, h, z, -h, h, z, h, -h, z}});
        m_input.AddNode(&m_shape.m_shape);
        m_ctx.m_worldMatrix.SetIdentity();
        ASSERT_TRUE(m_octreeNode->m_octree.Generate(m_ctx, &m_input, true, true));
        ASSERT_TRUE(m_octreeNode->m_octree.IsBuilt());
        RenderLayer& cache = m_octreeNode->m_lightCacheLayer;
        cache.AllocateTarget(cache.m_compositionBuffer, TriangleOctreeNode::kLightCacheWidth,
                             TriangleOctreeNode::kLightCacheHeight, Format::R16G16B16A16_Float, 1, nullptr);
        ASSERT_NE(cache.m_compositionBuffer, nullptr);
        const float colour[4] = {kCell[0], kCell[1], kCell[2], 1.0f};
        RenderLayer::ClearTarget(cache.m_compositionBuffer.Get(), colour);
    }

    // One box enclosing the grid, filled as the octree node's update fills
    // it; or none.
    void UseAccelerator(bool on)
    {
        m_octreeNode->m_acceleratorsInput.ClearNodes();
        if (!on)
            return;
        m_octreeNode->m_acceleratorsInput.AddNode(&m_box);
        ASSERT_NE(m_octreeNode->m_accelerators, nullptr);
        const BoundingAcceleratorData data = m_octreeNode->BuildAccelerators();
        ASSERT_EQ(data.m_count, 1u);
        void* mapped = m_octreeNode->m_accelerators->Lock();
        ASSERT_NE(mapped, nullptr);
        std::memcpy(mapped, &data, sizeof(data));
        m_octreeNode->m_accelerators->Unlock();
    }

    // The lighting the job adds to a fresh layer, by pixel.
    std::vector<F3> Gain(uint32_t material)
    {
        BuildLayer(MirrorGBuffer(material), {0.0f, 0.0f, 0.0f, 0.0f});
        if (HasFatalFailure())
            return {};
        m_node->m_renderJob->Execute(m_ctx, s_manager);
        std::vector<F3> gains(size_t(kSize) * kSize, F3{-1.0f, -1.0f, -1.0f});
        ForEachLitSample([&](uint32_t x, uint32_t y, const float (&light)[4]) {
            gains[size_t(y) * kSize + x] = {light[0], light[1], light[2]};
        });
        return gains;
    }

    Core::Ref<D3D11::StructuredBuffer> m_materials;
    std::unique_ptr<GlossyReflectionRaytraceNode> m_node;
    std::unique_ptr<TriangleOctreeNode> m_octreeNode;
    TestTriangleShape m_shape;
    ObjectNodeInput m_input{"Object Nodes", Core::kManyLinkInput};
    Scenegraph::Node m_box;
};

// A metallic mirror adds the cell's colour times its specular colour where
// its rays reach the square, and nothing where they leave the grid; a
// material without reflections takes nothing. Eight passes of an eighth
// each make the whole colour.
TEST_F(GlossyReflectionRaytraceGLTest, AMirrorAddsTheLitCellTimesItsSpecular)
{
    if (NoDevice())
        GTEST_SKIP();
    UseAccelerator(false);
    const std::vector<F3> mirror = Gain(kMirror);
    EXPECT_EQ(m_node->m_lastIterations, 8u);
    EXPECT_FALSE(m_node->m_lastAccelerated);
    int32_t reached = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const F3 gain = mirror[size_t(y) * kSize + x];
            const Reach reach = ReachOf(x, y);
            if (reach == Reach::kEdge)
                continue;
            const float on = reach == Reach::kSquare ? 1.0f : 0.0f;
            EXPECT_NEAR(gain.x, on * Quantised(kCell[0]) * Unorm8(kSpecular[0]), 0.01f);
            EXPECT_NEAR(gain.y, on * Quantised(kCell[1]) * Unorm8(kSpecular[1]), 0.01f);
            EXPECT_NEAR(gain.z, on * Quantised(kCell[2]) * Unorm8(kSpecular[2]), 0.01f);
            reached += reach == Reach::kSquare ? 1 : 0;
        }
    EXPECT_GT(reached, 16);

    const std::vector<F3> plain = Gain(kPlain);
    for (const F3& gain : plain)
    {
        EXPECT_EQ(gain.x, 0.0f);
        EXPECT_EQ(gain.y, 0.0f);
        EXPECT_EQ(gain.z, 0.0f);
    }
}

// Through an accelerator box enclosing the whole grid the sum is the same
// within one step of eight bits.
TEST_F(GlossyReflectionRaytraceGLTest, TheAcceleratedPathGivesTheSameSum)
{
    if (NoDevice())
        GTEST_SKIP();
    UseAccelerator(false);
    const std::vector<F3> plain = Gain(kMirror);
    UseAccelerator(true);
    const std::vector<F3> accelerated = Gain(kMirror);
    EXPECT_TRUE(m_node->m_lastAccelerated);
    EXPECT_EQ(m_node->m_lastIterations, 8u);
    float brightest = 0.0f;
    for (size_t i = 0; i < plain.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(accelerated[i].x, plain[i].x, 1.0f / 255.0f);
        EXPECT_NEAR(accelerated[i].y, plain[i].y, 1.0f / 255.0f);
        EXPECT_NEAR(accelerated[i].z, plain[i].z, 1.0f / 255.0f);
        brightest = std::max(brightest, accelerated[i].x);
    }
    EXPECT_GT(brightest, 0.5f);
}

// No samples dispatch nothing; past 128 a frame traces 128 passes of
// 1/samples each. Without an octree link nothing is traced.
TEST_F(GlossyReflectionRaytraceGLTest, SampleCountsBoundThePasses)
{
    if (NoDevice())
        GTEST_SKIP();
    UseAccelerator(false);
    m_node->m_numSamples = 0;
    for (const F3& gain : Gain(kMirror))
        EXPECT_EQ(gain.x, 0.0f);
    EXPECT_EQ(m_node->m_lastIterations, 0u);
    m_node->m_numSamples = 200;
    const std::vector<F3> many = Gain(kMirror);
    EXPECT_EQ(m_node->m_lastIterations, 128u);
    const uint32_t centre = kSize / 2;
    EXPECT_NEAR(many[size_t(centre) * kSize + centre].x,
                Quantised(kCell[0]) * Unorm8(kSpecular[0]) * 128.0f / 200.0f, 0.03f);
    m_node->m_triangleOctreeInput.ClearNodes();
    m_node->m_numSamples = 8;
    for (const F3& gain : Gain(kMirror))
        EXPECT_EQ(gain.x, 0.0f);
    EXPECT_EQ(m_node->m_lastIterations, 0u);
}

// Queued among the post-jobs of the scene pass while active; nothing
// without that pass or while inactive.
TEST_F(GlossyReflectionRaytraceGLTest, QueuesItsJobAfterTheScenePass)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderManager manager;
    manager.ResetFrame();
    m_node->SubmitRenderJobs(m_ctx, &manager);
    RenderPass* pass = manager.GetOrCreateRenderPass(GlossyReflectionRaytraceNode::kReflectionPassId);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->m_postJobs.GetCount(), 0) << "the pass came after the submission";
    m_node->SetActiveFlag(false);
    m_node->SubmitRenderJobs(m_ctx, &manager);
    EXPECT_EQ(pass->m_postJobs.GetCount(), 0);
    m_node->SetActiveFlag(true);
    m_node->SubmitRenderJobs(m_ctx, &manager);
    ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_postJobs[0], m_node->m_renderJob.Get());
    manager.ResetFrame();
}

} // namespace
} // namespace Halvenmark::Fwd
