#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/FrameNodeGLTest.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Scene.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/GlobalIllumination/QuadObjectTestSupport.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/TestTriangleShape.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderMaterialRecord.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/Material.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/Object.h"
#include "Resource/SubMaterial.h"
#include "TestSupport/SceneFrameCamera.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Objects/LightNode.h"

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

// ---- The light cache and the voxel view ----------------------------------------

// A square of two triangles across -0.6..0.6 at world z = 0.1, facing the
// camera at z = -3 (its normal is -z). In the node's unit box it lies at
// grid z = 0.55, inside one layer of cells.
constexpr float kSquareZ = 0.1f;
constexpr float kSquareHalf = 0.6f;
constexpr uint32_t kCellWidth = TriangleOctree::kCellTextureWidth;
constexpr uint32_t kCellHeight = TriangleOctree::kCellTextureHeight;
constexpr uint32_t kCellsPerAxis = TriangleOctree::kGridSize * TriangleOctree::kBrickSize;
constexpr uint32_t kEmpty = 0xFFFFFFFFu;

class TriangleOctreeLightCacheGLTest : public TriangleOctreeNodeGLTest
{
protected:
    void SetUp() override
    {
        TriangleOctreeNodeGLTest::SetUp();
        if (NoDevice())
            return;
        m_input.AddNode(&m_shape.m_shape);
        m_node->m_renderShadows = 0;
    }

    void TearDown() override
    {
        m_input.ClearNodes();
        m_shape.Clear();
        if (m_manager)
            m_manager->m_lightingJobs.Clear();
        m_ctx.m_lightList.Clear();
        TriangleOctreeNodeGLTest::TearDown();
    }

    // One frame's submission with the light cache on or off, the frame's
    // material records (one lit record per colour, triangle i using record
    // i mod count), and the octree of the square.
    void BuildSquare(bool lightCache, const std::vector<Core::Vector4>& colours)
    {
        m_node->m_hasLightCache = lightCache ? 1 : 0;
        Submit(true, true);
        m_manager->m_materialRecords.Clear();
        for (const Core::Vector4& colour : colours)
        {
            RenderMaterialRecord record;
            record.m_colour = colour;
            record.m_lit = 1;
            m_manager->m_materialRecords.Add(record);
        }
        m_manager->UploadMaterialBuffer();
        const float h = kSquareHalf, z = kSquareZ;
        m_shape.SetTriangles({{-h, -h, z, -h, h, z, h, -h, z}, {h, h, z, h, -h, z, -h, h, z}});
        m_ctx.m_worldMatrix.SetIdentity();
        ASSERT_TRUE(m_node->m_octree.Generate(m_ctx, &m_input, true, lightCache));
        m_node->m_isBuilt = true;
        m_node->m_octree.CollectTextures(m_manager.get());
        // The gather writes material 0; the records name the test's own.
        D3D11::StructuredBuffer* triangles = m_node->m_octree.m_triangleBuffer.Get();
        std::vector<TriangleData> records =
            Platform::Gpu::Test::ReadBufferAs<TriangleData>(m_device, m_context, triangles->m_buffer.Get());
        for (uint32_t i = 0; i < m_node->m_octree.m_triangleCount; ++i)
            records[i].m_materialIndex = i % uint32_t(colours.size());
        m_context->UpdateSubresource(triangles->m_buffer.Get(), 0, nullptr, records.data(), 0, 0);
    }

    // The G-buffer pass's post-jobs (the cell G-buffer among them).
    void RunGBufferPostJobs()
    {
        RenderPass* gbuffer = m_manager->FindRenderPass(TriangleOctreeNode::kGBufferPass);
        ASSERT_NE(gbuffer, nullptr);
        RunJobs(gbuffer->m_postJobs, m_ctx, m_manager.get());
    }

    // The deferred lighting of the frame's layers by one white light
    // shining along +z: tile lists, light evaluation and the composite.
    void LightTheFrame()
    {
        DeferredRenderer* renderer = m_manager->GetDeferredRenderer();
        ASSERT_TRUE(renderer->EnsureResources());
        renderer->m_lightingShader = renderer->m_defaultLightingShader;
        Scenegraph::LightDescription light;
        light.m_lightType = 0;
        light.m_direction = Core::Vector3(0.0f, 0.0f, 1.0f);
        light.m_colour[0] = light.m_colour[1] = light.m_colour[2] = 1.0f;
        m_ctx.m_lightList.Clear();
        m_ctx.m_lightList.Add(light);
        renderer->GatherLights(m_ctx);
        renderer->GenerateTileListsForLayers(m_ctx);
        renderer->EvaluateLightTilesForLayers(m_ctx);
        renderer->Composite(m_ctx, false);
    }

    template <typename T>
    std::vector<T> Texels(D3D11::Texture& texture)
    {
        return Texels<T>(texture.m_texture.Get());
    }
    template <typename T>
    std::vector<T> Texels(Platform::Gpu::Resource* resource)
    {
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(m_device, m_context, resource, 0);
        std::vector<T> values(bytes.size() / sizeof(T));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }

    Fwd::Test::TestTriangleShape m_shape;
    ObjectNodeInput m_input{"Object Nodes", Core::kManyLinkInput};
};

// With the light cache on, the layer joins the manager's layers in the
// frame (once, however often the node is traversed), with the node's
// specular scale and ambient colour, its UV camera and the linked lights
// that are lights, in link order; without the G-buffer pass it does not.
// ResetState gives its targets back.
TEST_F(TriangleOctreeLightCacheGLTest, TheLightCacheLayerJoinsTheFrameWithItsLights)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::LightNode first, second, excluded;
    Scenegraph::Node notALight;
    // The linking code checks the accepted types; the node checks again.
    for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(&second),
                                       static_cast<Scenegraph::BaseNode*>(&notALight),
                                       static_cast<Scenegraph::BaseNode*>(&first)})
        m_node->m_affectingLightsInput.AddNode(node);
    m_node->m_excludedLightsInput.AddNode(&excluded);
    m_node->m_ambientColour = Core::Vector4(0.1f, 0.2f, 0.3f, 0.4f);
    m_node->m_specularScale.m_currentValue = 0.25f;
    m_node->m_hasLightCache = 1;
    const RenderLayer& layer = m_node->m_lightCacheLayer;
    auto registrations = [&]() {
        return std::count(m_manager->m_renderLayers.begin(), m_manager->m_renderLayers.end(), &layer);
    };
    for (bool gbuffer : {true, false})
    {
        SCOPED_TRACE(gbuffer ? "with the G-buffer pass" : "without it");
        Submit(gbuffer, true);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        EXPECT_EQ(registrations(), gbuffer ? 1 : 0);
    }
    Submit(true, true);
    EXPECT_EQ(m_node->m_layerRegistered, 1u);
    EXPECT_EQ(layer.m_camera, &m_node->m_lightCacheCamera);
    EXPECT_TRUE(layer.m_camera->IsAKindOf(Scenegraph::kUVCameraPrime));
    EXPECT_FLOAT_EQ(layer.m_specularScale, 0.25f);
    const float ambient[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(layer.m_ambientColour[c], ambient[c]);
    ASSERT_EQ(layer.m_affectingLights.GetCount(), 2);
    EXPECT_EQ(layer.m_affectingLights[0], &second);
    EXPECT_EQ(layer.m_affectingLights[1], &first);
    ASSERT_EQ(layer.m_excludedLights.GetCount(), 1);
    EXPECT_EQ(layer.m_excludedLights[0], &excluded);
    // Not drawn by the scene's passes, lit by the deferred lighting, never
    // copied to the output.
    EXPECT_FALSE(layer.m_allLayers);
    EXPECT_TRUE(layer.m_deferred);
    EXPECT_LE(layer.m_alpha, 0.0f);

    m_node->m_lightCacheLayer.PrepareTargets(m_ctx);
    ASSERT_TRUE(layer.m_colourTarget);
    m_node->ResetState();
    EXPECT_FALSE(layer.m_colourTarget);
    EXPECT_FALSE(layer.m_compositionBuffer);
    m_node->m_affectingLightsInput.ClearNodes();
    m_node->m_excludedLightsInput.ClearNodes();
}

// The cell G-buffer: one texel per compact cell, in the layout of the
// scene's G-buffer. A cell listing both triangles of the square gets the
// mean of their squared colours (they have the same area); a cell with one
// gets that one's squared colour and its material index. The normal is the
// square's world normal, the position the cell's corner on the square's
// plane moved 0.002 grid units (0.004 world units) off it towards the
// normal; texels past the cells stay cleared with depth 1.
TEST_F(TriangleOctreeLightCacheGLTest, TheCellGBufferHoldsEachCompactCellsSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<Core::Vector4> colours = {Core::Vector4(0.8f, 0.5f, 0.25f, 1.0f),
                                                Core::Vector4(0.2f, 0.6f, 1.0f, 1.0f)};
    BuildSquare(true, colours);
    if (HasFatalFailure())
        return;
    RunGBufferPostJobs();
    if (HasFatalFailure())
        return;
    const RenderLayer& layer = m_node->m_lightCacheLayer;
    ASSERT_TRUE(layer.m_colourTarget && layer.m_normalTarget && layer.m_specularTarget && layer.m_worldPositionTarget &&
                layer.m_bakedLightingTarget && layer.m_depthStencil);
    EXPECT_EQ(layer.m_colourTarget->m_desc.width, kCellWidth);
    EXPECT_EQ(layer.m_colourTarget->m_desc.height, kCellHeight);
    EXPECT_TRUE(layer.m_gbufferValid);

    const TriangleOctree& octree = m_node->m_octree;
    const std::vector<uint32_t> reverse = Texels<uint32_t>(*octree.m_cellReversePixelOffsetTexture);
    const std::vector<uint32_t> owners = Texels<uint32_t>(*octree.m_brickReverseMapTexture);
    const std::vector<uint32_t> offsets = Texels<uint32_t>(*octree.m_cellTriangleOffsetTexture);
    const std::vector<uint32_t> counts = Texels<uint32_t>(*octree.m_cellTriangleCountTexture);
    const std::vector<uint32_t> indices = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
        m_device, m_context, octree.m_cellTriangleIndexBuffer->m_buffer.Get());
    const std::vector<uint8_t> colour = Read(*layer.m_colourTarget->m_texture);
    const std::vector<uint16_t> normal = Texels<uint16_t>(*layer.m_normalTarget->m_texture);
    const std::vector<uint8_t> specular = Read(*layer.m_specularTarget->m_texture);
    const std::vector<float> position = Texels<float>(*layer.m_worldPositionTarget->m_texture);
    const std::vector<uint32_t> depth = Texels<uint32_t>(*layer.m_depthStencil->m_texture);
    ASSERT_EQ(reverse.size(), size_t(kCellWidth) * kCellHeight);
    ASSERT_EQ(colour.size(), reverse.size() * 4);
    ASSERT_EQ(position.size(), reverse.size() * 4);
    ASSERT_EQ(depth.size(), reverse.size());

    auto square = [](float v) { return v * v; };
    uint32_t cells = 0, single = 0, shared = 0;
    for (size_t c = 0; c < reverse.size(); ++c)
    {
        const float depthValue = float(depth[c] & 0xFFFFFFu) / 16777215.0f;
        if (reverse[c] == kEmpty)
        {
            ASSERT_EQ(depthValue, 1.0f) << "texel " << c;
            ASSERT_EQ(colour[c * 4], 0) << "texel " << c;
            ASSERT_EQ(position[c * 4 + 3], 0.0f) << "texel " << c;
            continue;
        }
        SCOPED_TRACE(testing::Message() << "compact cell " << c);
        ++cells;
        const uint32_t px = reverse[c] & 0xFFFFu, py = reverse[c] >> 16;
        const uint32_t owner = owners[(py / 4) * TriangleOctree::kBrickMapWidth + px / 16];
        const uint32_t cell[3] = {(owner & 0xFFu) * 4 + px % 4, ((owner >> 8) & 0xFFu) * 4 + py % 4,
                                  ((owner >> 16) & 0xFFu) * 4 + (px / 4) % 4};
        const size_t t = size_t(py) * kCellWidth + px;
        ASSERT_GT(counts[t], 0u);
        float want[3] = {};
        std::set<uint32_t> listed;
        for (uint32_t i = 0; i < counts[t]; ++i)
            listed.insert(indices[offsets[t] + i]);
        for (uint32_t triangle : listed)
            for (int k = 0; k < 3; ++k)
                want[k] += square(colours[triangle % 2][k]) / float(listed.size());
        (listed.size() == 1 ? single : shared) += 1;
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(colour[c * 4 + k] / 255.0f, want[k], 1.0f / 255.0f) << "channel " << k;
        EXPECT_EQ(colour[c * 4 + 3], 255);
        const float n[4] = {Fwd::Test::HalfToFloat(normal[c * 4]), Fwd::Test::HalfToFloat(normal[c * 4 + 1]), Fwd::Test::HalfToFloat(normal[c * 4 + 2]),
                            Fwd::Test::HalfToFloat(normal[c * 4 + 3])};
        EXPECT_NEAR(n[0], 0.0f, 1e-3f);
        EXPECT_NEAR(n[1], 0.0f, 1e-3f);
        EXPECT_NEAR(n[2], -1.0f, 1e-3f);
        if (listed.size() == 1)
        {
            EXPECT_EQ(n[3], float(*listed.begin() % 2)) << "the material index, raw";
        }
        EXPECT_EQ(specular[c * 4], 0);
        EXPECT_EQ(specular[c * 4 + 3], 255);
        EXPECT_NEAR(position[c * 4], float(cell[0]) / kCellsPerAxis * 2.0f - 1.0f, 1e-4f);
        EXPECT_NEAR(position[c * 4 + 1], float(cell[1]) / kCellsPerAxis * 2.0f - 1.0f, 1e-4f);
        EXPECT_NEAR(position[c * 4 + 2], kSquareZ - 0.004f, 1e-4f);
        EXPECT_EQ(position[c * 4 + 3], 1.0f);
        EXPECT_LT(depthValue, 1.0f);
        if (HasFailure())
            return;
    }
    EXPECT_GT(single, 0u);
    EXPECT_GT(shared, 0u) << "the cells along the diagonal list both triangles";
    EXPECT_GT(cells, 10000u);
}

// The voxel view marches each pixel's eye ray through the octree and shows
// the lit colour of the first compact cell it meets. Without the light
// cache there is neither a compact numbering nor a lit layer, and every
// pixel is black. With it, the pixels whose rays meet the square show the
// light cache's composite of the cell the ray meets: the square's squared
// colour under one white light facing it; the rays that miss stay black.
TEST_F(TriangleOctreeLightCacheGLTest, TheVoxelViewIsBlackWithoutTheLightCacheAndShowsLitCellsWithIt)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kView = 32;
    const Core::Vector4 albedo(0.8f, 0.5f, 0.25f, 1.0f);
    m_node->m_showVoxels = 1;
    // The camera at world (0, 0, -3) looking along +z.
    const float sx = 1.2f, sy = 1.2f;
    Core::Matrix view;
    view.SetTranslation(0.0f, 0.0f, 3.0f);
    const float zn = 0.5f, zf = 20.0f, q = zf / (zf - zn);
    const Core::Matrix projection(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
    for (bool lightCache : {false, true})
    {
        SCOPED_TRACE(lightCache ? "with the light cache" : "without it");
        BuildSquare(lightCache, {albedo});
        if (HasFatalFailure())
            return;
        RunGBufferPostJobs();
        LightTheFrame();
        if (HasFatalFailure())
            return;
        // The first layer's composite has the size of the device's
        // viewport, which the eye rays are spread over.
        const Platform::Gpu::Viewport viewport = m_renderDevice->m_viewport;
        m_renderDevice->m_viewport = Platform::Gpu::Viewport{0, 0, float(kView), float(kView), 0, 1};
        m_layer.m_compositionBuffer = Cache().LeaseRenderTarget(kView, kView, Format::R8G8B8A8_Unorm, 1);
        ASSERT_TRUE(m_layer.m_compositionBuffer);
        m_layer.m_compositionBuffer->Clear(0.3f, 0.3f, 0.3f, 0.3f);
        m_ctx.m_view = view;
        m_ctx.m_projection = projection;
        m_ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, -3.0f);
        m_ctx.UpdateViewProjection();
        RenderPass* main = m_manager->FindRenderPass(TriangleOctreeNode::kMainPass);
        ASSERT_NE(main, nullptr);
        ASSERT_EQ(main->m_postJobs.GetCount(), 1);
        RunJobs(main->m_postJobs, m_ctx, m_manager.get());
        m_renderDevice->m_viewport = viewport;
        const std::vector<uint8_t> pixels = Read(*m_layer.m_compositionBuffer->m_texture);
        ASSERT_EQ(pixels.size(), size_t(kView) * kView * 4);

        std::vector<uint8_t> composite;
        std::vector<uint32_t> entries;
        if (lightCache)
        {
            const RenderLayer& cache = m_node->m_lightCacheLayer;
            ASSERT_TRUE(cache.m_compositionBuffer);
            ASSERT_EQ(cache.m_compositionBuffer->m_desc.width, kCellWidth);
            composite = Read(*cache.m_compositionBuffer->m_texture);
            entries = Texels<uint32_t>(*m_node->m_octree.m_cellPixelOffsetTexture);
        }
        const std::vector<uint32_t> bricks = Texels<uint32_t>(m_node->m_octree.m_brickIndexTexture->m_texture.Get());
        uint32_t lit = 0;
        for (uint32_t y = 0; y < kView; ++y)
            for (uint32_t x = 0; x < kView; ++x)
            {
                SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
                const uint8_t* got = &pixels[(size_t(y) * kView + x) * 4];
                EXPECT_EQ(got[3], 255);
                // Where the pixel's ray meets the square's plane.
                const float nx = (x + 0.5f) / kView * 2.0f - 1.0f, ny = 1.0f - (y + 0.5f) / kView * 2.0f;
                const float distance = kSquareZ + 3.0f;
                const float wx = nx / sx * distance, wy = ny / sy * distance;
                // Rays near the square's edges may meet a cell on either side.
                const float margin = 2.0f * 2.0f / kCellsPerAxis;
                const bool inside = std::fabs(wx) < kSquareHalf - margin && std::fabs(wy) < kSquareHalf - margin;
                const bool outside = std::fabs(wx) > kSquareHalf + margin || std::fabs(wy) > kSquareHalf + margin;
                if (!lightCache || outside)
                {
                    EXPECT_EQ(got[0] + got[1] + got[2], 0);
                    continue;
                }
                if (!inside)
                    continue;
                ++lit;
                // The cell of the meeting point and its compact entry.
                const uint32_t cell[3] = {uint32_t((wx + 1.0f) * 0.5f * kCellsPerAxis),
                                          uint32_t((wy + 1.0f) * 0.5f * kCellsPerAxis),
                                          uint32_t((kSquareZ + 1.0f) * 0.5f * kCellsPerAxis)};
                const uint32_t g = TriangleOctree::kGridSize;
                const uint32_t brick = bricks[(size_t(cell[2] / 4) * g + cell[1] / 4) * g + cell[0] / 4];
                ASSERT_NE(brick, kEmpty);
                const uint32_t tx = TriangleOctree::BrickCellTexelX(brick, cell[0] % 4, cell[2] % 4);
                const uint32_t ty = TriangleOctree::BrickCellTexelY(brick, cell[1] % 4);
                const uint32_t entry = entries[size_t(ty) * kCellWidth + tx];
                ASSERT_NE(entry, kEmpty);
                const uint8_t* want = &composite[(size_t(entry >> 16) * kCellWidth + (entry & 0xFFFFu)) * 4];
                for (int k = 0; k < 3; ++k)
                {
                    EXPECT_EQ(got[k], want[k]) << "channel " << k << ": the cell's lit colour";
                    EXPECT_NEAR(want[k] / 255.0f, albedo[k] * albedo[k], 4.0f / 255.0f)
                        << "channel " << k << ": the squared colour under a white light";
                }
                if (HasFailure())
                    return;
            }
        EXPECT_EQ(lit > 0, lightCache);
        m_layer.m_compositionBuffer.Reset();
    }
}

// ---- A scene frame's capture ------------------------------------------------------

class TriangleOctreeSceneGLTest : public Fwd::Test::FwdDeviceGLTest
{
};

// A scene frame builds the node's octree from the object node's own
// geometry: the update job before the G-buffer pass captures the object's
// mesh through its material's capture pass (the linked object node, or
// with nothing linked every element of the capture pass) in the grid of
// the node's box, and sorts it into the cells. Read back: the two
// triangles of the quad with their grid corners, the packed -z normal and
// the material record of the quad's colour, and bricks only in the quad's
// layer of voxels.
TEST_F(TriangleOctreeSceneGLTest, ASceneFrameCapturesTheObjectNodesMeshIntoTheOctree)
{
    if (NoDevice())
        GTEST_SKIP();
    for (bool linked : {false, true})
    {
        SCOPED_TRACE(linked ? "object linked" : "nothing linked");
        // The nodes outlive the scene, whose frame lists hold their jobs.
        Fwd::Test::QuadObjectNode quad;
        Fwd::Test::FixedCamera& camera = quad.camera;
        ObjectNode& object = quad.object;
        TriangleOctreeNode octreeNode;
        Scene scene;
        octreeNode.m_endTime = Scenegraph::Testing::kLongTime;
        octreeNode.m_renderShadows = 0;
        // The node's box is the cube -1..1: world p lies at grid (p + 1) / 2.
        if (linked)
            octreeNode.m_objectNodesInput.AddNode(&object);
        scene.m_root.SetEndTime(Scenegraph::Testing::kLongTime);
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(&object);
        scene.m_root.AddChild(&octreeNode);
        scene.RebuildTransformPaths();

        D3D11::RenderTargetCache& targets = *m_renderDevice->m_renderTargetCache;
        D3D11::RenderTarget* frame = targets.GetRenderTarget(Fwd::Test::kFrameSize, Fwd::Test::kFrameSize, Format::R8G8B8A8_Unorm, 1);
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        RenderContext ctx;
        ctx.m_outputWidth = Fwd::Test::kFrameSize;
        ctx.m_outputHeight = Fwd::Test::kFrameSize;
        ctx.m_time = 1.0f;
        scene.RenderScene(ctx, false);

        const TriangleOctree& octree = *octreeNode.GetTriangleOctree();
        EXPECT_TRUE(octreeNode.m_isBuilt);
        ASSERT_TRUE(octree.IsBuilt());
        ASSERT_EQ(octree.m_triangleCount, 2u);
        const std::vector<TriangleData> records = Platform::Gpu::Test::ReadBufferAs<TriangleData>(
            m_device, m_context, octree.m_triangleBuffer->m_buffer.Get());
        ASSERT_GE(records.size(), 2u);
        const float lo = (1.0f - Fwd::Test::kQuadHalf) / 2.0f, hi = (1.0f + Fwd::Test::kQuadHalf) / 2.0f, z = (1.0f + Fwd::Test::kQuadDepth) / 2.0f;
        std::set<std::pair<float, float>> corners;
        const RenderManager* manager = scene.GetRenderManager();
        for (uint32_t i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(testing::Message() << "triangle " << i);
            const TriangleData& t = records[i];
            for (const float* v : {t.m_v0, t.m_v1, t.m_v2})
            {
                EXPECT_TRUE(std::fabs(v[0] - lo) < 1e-5f || std::fabs(v[0] - hi) < 1e-5f) << v[0];
                EXPECT_TRUE(std::fabs(v[1] - lo) < 1e-5f || std::fabs(v[1] - hi) < 1e-5f) << v[1];
                EXPECT_NEAR(v[2], z, 1e-5f);
                corners.insert({std::round(v[0] * 4.0f), std::round(v[1] * 4.0f)});
            }
            for (uint32_t packed : {t.m_normal0, t.m_normal1, t.m_normal2})
            {
                EXPECT_NEAR(float(packed & 0xFFu), 127.5f, 1.0f);
                EXPECT_NEAR(float((packed >> 8) & 0xFFu), 127.5f, 1.0f);
                EXPECT_EQ((packed >> 16) & 0xFFu, 0u) << "the normal faces -z";
            }
            ASSERT_LT(int32_t(t.m_materialIndex), manager->m_materialRecords.GetCount());
            const Core::Vector4& colour = manager->m_materialRecords[int32_t(t.m_materialIndex)].m_colour;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(colour[k], Fwd::Test::kQuadColour[k], 1e-6f);
        }
        EXPECT_EQ(corners.size(), 4u) << "the two triangles cover the quad's four corners";

        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, octree.m_brickIndexTexture->m_texture.Get(), 0);
        std::vector<uint32_t> bricks(bytes.size() / 4);
        std::memcpy(bricks.data(), bytes.data(), bricks.size() * 4);
        const uint32_t g = TriangleOctree::kGridSize;
        ASSERT_EQ(bricks.size(), size_t(g) * g * g);
        // The quad's sides and plane lie on voxel faces (16, 48 and 40 of
        // 64), and a triangle on a face enters the voxels on both sides.
        const uint32_t layer = uint32_t(z * g), first = uint32_t(lo * g), last = uint32_t(hi * g);
        uint32_t occupiedCount = 0;
        for (uint32_t k = 0; k < g; ++k)
            for (uint32_t j = 0; j < g; ++j)
                for (uint32_t i = 0; i < g; ++i)
                {
                    const bool near = k + 1 >= layer && k <= layer && i + 1 >= first && i <= last && j + 1 >= first &&
                                      j <= last;
                    const bool inner = k == layer && i >= first && i < last && j >= first && j < last;
                    const bool occupied = bricks[(size_t(k) * g + j) * g + i] != kEmpty;
                    occupiedCount += occupied ? 1 : 0;
                    if (!near)
                    {
                        ASSERT_FALSE(occupied) << "voxel " << i << ", " << j << ", " << k;
                    }
                    else if (inner)
                    {
                        ASSERT_TRUE(occupied) << "voxel " << i << ", " << j << ", " << k;
                    }
                }
        EXPECT_GE(occupiedCount, (last - first) * (last - first));

        scene.EndFrame(ctx);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        targets.UnlockRenderTarget(frame);
        octreeNode.ResetState();
        scene.m_root.ClearChildren();
    }
}

} // namespace
} // namespace Halvenmark::Fwd
