#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/FrameNodeGLTest.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"

// The octree node driven as a frame drives it: submission into a render
// manager's lists, then the jobs, on the software rasteriser.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kSize = 8;

// An element of the frame that answers a fixed object index for a node.
class IndexedElement : public RenderElement
{
public:
    IndexedElement(Scenegraph::BaseNode* node, int32_t index) : m_index(index) { m_node = node; }
    int32_t GetObjectIndex() const override { return m_index; }
    int32_t m_index;
};

class TriangleOctreeNodeGLTest : public Test::FrameNodeGLTest<TriangleOctreeNode>
{
protected:
    void TearDown() override
    {
        if (m_context)
            m_context->ClearState();
        if (m_manager)
        {
            m_manager->ResetFrame();
            m_manager->m_renderLayers.Clear();
            m_manager->m_elements.Clear();
        }
        m_node.reset();
        m_manager.reset();
        m_layer.ReleaseTargets();
        m_layer.m_bakedShadowTarget.Reset();
        FwdDeviceGLTest::TearDown();
    }

    void Submit(bool gbufferPass, bool mainPass)
    {
        m_manager->ResetFrame();
        m_manager->m_renderLayers.Clear();
        m_manager->m_renderLayers.Add(&m_layer);
        if (gbufferPass)
            m_manager->GetOrCreateRenderPass(TriangleOctreeNode::kGBufferPass);
        if (mainPass)
            m_manager->GetOrCreateRenderPass(TriangleOctreeNode::kMainPass);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    }

    // Runs the update job and tells whether it rebuilt: a rebuild gives the
    // indirect-light target back, as its cells no longer match.
    bool UpdateRebuilds()
    {
        m_node->m_accumulatedIndirectLight = Cache().LeaseRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
        EXPECT_TRUE(m_node->m_accumulatedIndirectLight);
        m_node->m_updateJob->Execute(m_ctx, m_manager.get());
        return !m_node->m_accumulatedIndirectLight;
    }

    RenderLayer m_layer;
};

// Which lists each job joins: the update job before the G-buffer pass (or
// as a pre-render job without that pass, alone), shadows and the cell
// G-buffer after it, the voxel view after the main pass, the metrics after
// the frame. A second traversal in the frame adds nothing.
TEST_F(TriangleOctreeNodeGLTest, JobsJoinTheirListsWithTheirKeys)
{
    if (NoDevice())
        GTEST_SKIP();
    EXPECT_EQ(m_node->m_updateJob->GetOrder(), 6000000);
    EXPECT_EQ(m_node->m_shadowJob->GetOrder(), 700);
    EXPECT_EQ(m_node->m_gbufferJob->GetOrder(), 10);
    EXPECT_EQ(m_node->m_showVoxelsJob->GetOrder(), 1000);
    EXPECT_EQ(m_node->m_metricsJob->GetOrder(), 77700);

    struct Case
    {
        bool gbuffer, main;
        int32_t shadows, lightCache, voxels, metrics;
    };
    struct Expect
    {
        std::vector<RenderJob*> gbufferPre, gbufferPost, mainPost, preRender, postRender;
    };
    auto expected = [](TriangleOctreeNode& n, const Case& c) {
        Expect e;
        if (c.gbuffer)
        {
            e.gbufferPre = {n.m_updateJob.Get()};
            if (c.shadows)
                e.gbufferPost.push_back(n.m_shadowJob.Get());
            if (c.lightCache)
                e.gbufferPost.push_back(n.m_gbufferJob.Get());
        }
        else
        {
            e.preRender = {n.m_updateJob.Get()};
        }
        if (c.voxels && c.main)
            e.mainPost = {n.m_showVoxelsJob.Get()};
        if (c.metrics)
            e.postRender = {n.m_metricsJob.Get()};
        return e;
    };
    auto list = [](const Core::Array<RenderJob*>& jobs) {
        std::vector<RenderJob*> out;
        for (int32_t i = 0; i < jobs.GetCount(); ++i)
            out.push_back(jobs[i]);
        return out;
    };
    const Case cases[] = {
        {true, true, 1, 0, 0, 0},  {true, true, 0, 0, 0, 0}, {true, true, 1, 1, 1, 1},
        {true, false, 0, 1, 1, 0}, {false, true, 1, 1, 1, 1}, {false, false, 1, 1, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "gbuffer " << c.gbuffer << " main " << c.main << " shadows " << c.shadows
                                        << " cache " << c.lightCache << " voxels " << c.voxels << " metrics "
                                        << c.metrics);
        m_node->m_renderShadows = c.shadows;
        m_node->m_hasLightCache = c.lightCache;
        m_node->m_showVoxels = c.voxels;
        m_node->m_showMetrics = c.metrics;
        for (int traversal = 0; traversal < 2; ++traversal)
        {
            if (traversal == 0)
                Submit(c.gbuffer, c.main);
            else
                m_node->SubmitRenderJobs(m_ctx, m_manager.get());
            const Expect e = expected(*m_node, c);
            RenderPass* gbuffer = m_manager->FindRenderPass(-5);
            RenderPass* main = m_manager->FindRenderPass(1);
            if (gbuffer)
            {
                EXPECT_EQ(list(gbuffer->m_preJobs), e.gbufferPre);
                EXPECT_EQ(list(gbuffer->m_postJobs), e.gbufferPost);
            }
            if (main)
            {
                EXPECT_EQ(list(main->m_postJobs), e.mainPost);
            }
            EXPECT_EQ(list(m_manager->m_preRenderJobs), e.preRender);
            EXPECT_EQ(list(m_manager->m_postRenderJobs), e.postRender);
        }
    }
    // An inactive node queues nothing.
    m_node->SetActiveFlag(false);
    Submit(true, true);
    EXPECT_EQ(m_manager->FindRenderPass(-5)->m_preJobs.GetCount(), 0);
}

// Rebuild or keep, frame by frame: the first update always builds; a
// static octree is kept from 0.1 s on; with motion blur the first sample of
// a frame keeps and later samples rebuild.
TEST_F(TriangleOctreeNodeGLTest, UpdateRebuildsOrKeepsTheOctree)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        bool built;
        int32_t dynamic;
        float time;
        uint32_t blurSamples;
        int32_t sample;
        bool rebuilds;
    };
    const Case cases[] = {
        {false, 0, 1.0f, 1, 0, true},  {true, 0, 1.0f, 1, 0, false}, {true, 0, 0.05f, 1, 0, true},
        {true, 1, 1.0f, 1, 0, true},   {true, 1, 1.0f, 4, 0, false}, {true, 1, 1.0f, 4, 2, true},
        {true, 0, 0.05f, 4, 0, false}, {true, 0, 0.05f, 4, 3, true}, {true, 0, 1.0f, 4, 3, false},
        {false, 1, 1.0f, 4, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "built " << c.built << " dynamic " << c.dynamic << " time " << c.time
                                        << " samples " << c.blurSamples << " sample " << c.sample);
        m_node->ResetState();
        if (c.built)
        {
            m_ctx.m_motionBlurSamples = 1;
            m_node->m_updateJob->Execute(m_ctx, m_manager.get());
            ASSERT_TRUE(m_node->m_isBuilt);
        }
        m_node->m_dynamic = c.dynamic;
        m_ctx.m_time = c.time;
        m_ctx.m_motionBlurSamples = c.blurSamples;
        m_ctx.m_accumulatedFrames = c.sample;
        EXPECT_EQ(UpdateRebuilds(), c.rebuilds);
        EXPECT_TRUE(m_node->m_isBuilt);
    }
}

// A kept octree follows its box: the node's own, or the "Bounding Box"
// node's once linked.
TEST_F(TriangleOctreeNodeGLTest, AKeptOctreeFollowsTheBox)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_dynamic = 0;
    m_node->m_updateJob->Execute(m_ctx, m_manager.get());
    Scenegraph::Node box;
    Core::MatrixTranslation(box.m_worldMatrix, 3.0f, -1.0f, 2.0f);
    Core::Matrix moved;
    Core::MatrixScaling(moved, 2.0f, 2.0f, 2.0f);
    moved.m[3][0] = 1.0f;
    for (bool linked : {false, true})
    {
        SCOPED_TRACE(linked ? "linked box" : "own box");
        m_node->m_worldMatrix = moved;
        if (linked)
            m_node->m_boundingBoxInput.AddNode(&box);
        EXPECT_FALSE(UpdateRebuilds());
        const Core::Matrix expected = TriangleOctree::GridToWorld(linked ? box.m_worldMatrix : moved);
        const Core::Matrix identity = expected * m_node->m_octree.m_worldToGridTransform;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(identity.m[r][k], r == k ? 1.0f : 0.0f, 1e-5f) << r << "," << k;
    }
    m_node->m_boundingBoxInput.ClearNodes();
}

// The accelerator boxes: the first 32 links only, each the bounding box of
// its node's cube in grid space; a cube turned 45 degrees about y grows to
// the box around its corners.
TEST_F(TriangleOctreeNodeGLTest, AcceleratorsBoundTheFirst32LinkedCubesInGridSpace)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Matrix identity;
    identity.SetIdentity();
    m_node->m_octree.SetGridTransform(identity);
    std::vector<std::unique_ptr<Scenegraph::Node>> links(40);
    for (size_t i = 0; i < links.size(); ++i)
    {
        links[i] = std::make_unique<Scenegraph::Node>();
        Core::MatrixTranslation(links[i]->m_worldMatrix, float(i), 0.0f, 0.0f);
        m_node->m_acceleratorsInput.AddNode(links[i].get());
    }
    Core::MatrixRotationY(links[0]->m_worldMatrix, 3.14159265f / 4.0f);
    const BoundingAcceleratorData data = m_node->BuildAccelerators();
    EXPECT_EQ(data.m_count, 32u);
    const float turned[2][4] = {{-0.2071068f, 0.0f, -0.2071068f, 1.0f}, {1.2071068f, 1.0f, 1.2071068f, 1.0f}};
    for (int corner = 0; corner < 2; ++corner)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(data.m_boxes[corner][k], turned[corner][k], 1e-5f) << corner << "," << k;
    // Box 31 is link 31's unit cube moved 31 units along x: 15.5 grid units.
    EXPECT_NEAR(data.m_boxes[62][0], 15.5f, 1e-4f);
    EXPECT_NEAR(data.m_boxes[63][0], 16.5f, 1e-4f);
    EXPECT_NEAR(data.m_boxes[63][1], 1.0f, 1e-5f);
    m_node->m_acceleratorsInput.ClearNodes();
}

// The object mask: every bit without links; with links, bit (index mod 32)
// of the linked nodes' elements (or those made for them), indices out of
// range skipped.
TEST_F(TriangleOctreeNodeGLTest, TheObjectMaskHoldsTheLinkedObjectsIndices)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node linked, generated, other;
    generated.m_sourceNode = &linked;
    IndexedElement elements[] = {{&linked, -1}, {&linked, 256}, {&linked, 3}, {&generated, 35},
                                 {&other, 7},   {&generated, 9}};
    for (IndexedElement& element : elements)
        m_manager->m_elements.Add(&element);
    EXPECT_EQ(m_node->AffectingObjectMask(m_manager.get()), 0xFFFFFFFFu);
    m_node->m_objectNodesInput.AddNode(&linked);
    EXPECT_EQ(m_node->AffectingObjectMask(m_manager.get()), (1u << 3) | (1u << 9));
    m_node->m_objectNodesInput.ClearNodes();
    m_manager->m_elements.Clear();
}

// The metrics text, including an empty scene, whose average is 0.00.
TEST_F(TriangleOctreeNodeGLTest, MetricsLinesFormatTheBuildFigures)
{
    struct Case
    {
        uint32_t triangles, bricks, links;
        const char* lines[3];
    };
    const Case cases[] = {
        {0, 0, 0,
         {"Num triangles in scene:       0", "Num bricks occupied: 0 / 262144 ; 0 %",
          "0 triangle cell links; avg 0.00 cells per triangle"}},
        {1234, 131072, 4321,
         {"Num triangles in scene:    1234", "Num bricks occupied: 131072 / 262144 ; 50 %",
          "4321 triangle cell links; avg 3.50 cells per triangle"}},
        {3, 2622, 10,
         {"Num triangles in scene:       3", "Num bricks occupied: 2622 / 262144 ; 1 %",
          "10 triangle cell links; avg 3.33 cells per triangle"}},
    };
    TriangleOctree octree;
    for (const Case& c : cases)
    {
        octree.m_sceneTriangleCount = c.triangles;
        octree.m_occupiedBrickCount = c.bricks;
        octree.m_triangleCellLinkCount = c.links;
        const std::array<std::string, 3> lines = TriangleOctreeNode::MetricsLines(octree);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(lines[i], c.lines[i]);
    }
}

// The built-in tracer's shadow pass hands on the first layer's baked
// shadow with every channel clamped to 1, in a new target that takes the
// old one's place.
TEST_F(TriangleOctreeNodeGLTest, TheBuiltInShadowPassCopiesTheBakedShadowClamped)
{
    if (NoDevice())
        GTEST_SKIP();
    m_layer.m_bakedShadowTarget = Cache().LeaseRenderTarget(kSize, kSize, Format::R32G32B32A32_Float, 1);
    ASSERT_TRUE(m_layer.m_bakedShadowTarget);
    std::vector<float> texels(kSize * kSize * 4);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = float(i % 7) * 0.3f;
    D3D11::RenderTarget* before = m_layer.m_bakedShadowTarget.Get();
    m_context->UpdateSubresource(before->m_texture->m_texture.Get(), 0, nullptr, texels.data(), kSize * 16, 0);
    Submit(true, true);
    RenderPass* gbuffer = m_manager->FindRenderPass(-5);
    ASSERT_NE(gbuffer, nullptr);
    RunJobs(gbuffer->m_preJobs, m_ctx, m_manager.get());
    RunJobs(gbuffer->m_postJobs, m_ctx, m_manager.get());
    ASSERT_TRUE(m_layer.m_bakedShadowTarget);
    EXPECT_NE(m_layer.m_bakedShadowTarget.Get(), before);
    const std::vector<uint8_t> bytes = Read(*m_layer.m_bakedShadowTarget->m_texture);
    ASSERT_EQ(bytes.size(), texels.size() * 4);
    std::vector<float> after(texels.size());
    std::memcpy(after.data(), bytes.data(), bytes.size());
    for (size_t i = 0; i < texels.size(); ++i)
        ASSERT_NEAR(after[i], std::min(texels[i], 1.0f), 1e-6f) << "texel " << i / 4 << " channel " << i % 4;
}

} // namespace
} // namespace Halvenmark::Fwd
