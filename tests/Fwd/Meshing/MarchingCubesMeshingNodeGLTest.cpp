#include "Fwd/Meshing/MarchingCubesMeshingNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Meshing/MarchingCubesMeshingNodeTestSupport.h"
#include "Fwd/Meshing/MarchingCubesTestSupport.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/MeshingVoronoiNode.h"
#include "Fwd/Meshing/ObjectSDFCache.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/ObjectSDFVolume.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/Object.h"
#include "Resource/ObjectNode.h"

// The marching-cubes meshing root on the software rasteriser: where its
// jobs go, what its graph's children are handed, the feedback field, the
// passes it hides in and its deformers.
namespace Halvenmark::Fwd {
namespace {

using namespace MeshingRootTest;
using namespace MeshTest;

// Where the jobs go: the G-buffer pass for opaque materials, else the
// manager's pre-render list; blended materials draw as transparent; a job
// already queued this frame is not queued again.
TEST_F(MarchingCubesMeshingNodeGLTest, JobsAreQueuedByTheMaterialsAlphaMode)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t alphaMode;
        bool gbufferPass;
        bool inPass;
        uint8_t transparent;
    };
    const Case cases[] = {
        {0, true, true, 0}, {1, true, false, 0}, {2, true, false, 1}, {0, false, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "alpha mode " << c.alphaMode << " pass " << c.gbufferPass);
        m_node->m_material.m_alphaMode = c.alphaMode;
        for (int traversal = 0; traversal < 2; ++traversal)
        {
            if (traversal == 0)
                Submit(c.gbufferPass);
            else
                m_node->SubmitRenderJobs(m_ctx, m_manager.get());
            RenderPass* pass = m_manager->FindRenderPass(-5);
            const int32_t preJobs = pass ? pass->m_preJobs.GetCount() : 0;
            const int32_t postJobs = pass ? pass->m_postJobs.GetCount() : 0;
            EXPECT_EQ(preJobs, c.inPass ? 1 : 0);
            EXPECT_EQ(postJobs, c.inPass ? 1 : 0);
            if (c.inPass)
            {
                EXPECT_EQ(pass->m_preJobs[0], m_node->m_preRender.Get());
                EXPECT_EQ(pass->m_postJobs[0], m_node->m_lightingRender.Get());
            }
            ASSERT_EQ(m_manager->m_preRenderJobs.GetCount(), c.inPass ? 0 : 1);
            if (!c.inPass)
            {
                EXPECT_EQ(m_manager->m_preRenderJobs[0], m_node->m_preRender.Get());
            }
            ASSERT_EQ(m_manager->m_postRenderJobs.GetCount(), 1);
            EXPECT_EQ(m_manager->m_postRenderJobs[0], m_node->m_postRender.Get());
            // Every traversal adds its element.
            ASSERT_EQ(m_manager->m_effectElements.GetCount(), traversal + 1);
            EffectRenderElement* element = LastElement();
            EXPECT_EQ(element->m_transparent, c.transparent);
            EXPECT_EQ(element->m_callbackData, m_node.get());
            EXPECT_EQ(element->m_node, m_node.get());
            EXPECT_EQ(element->m_geometry, nullptr);
            EXPECT_EQ(element->m_effectShader, nullptr);
        }
    }
    // An inactive node queues nothing.
    m_node->SetActiveFlag(false);
    Submit();
    EXPECT_EQ(m_manager->m_postRenderJobs.GetCount(), 0);
    EXPECT_EQ(m_manager->m_effectElements.GetCount(), 0);
}

// The graph's children prepare for the dense grid, or for the octree's
// finest level; the post job releases them, but not while motion blur
// renders a frame's later samples, which do not generate either.
TEST_F(MarchingCubesMeshingNodeGLTest, ChildrenPrepareForTheGridAndReleaseAfterTheFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    McRecordingNode recorder;
    Activate(recorder);
    McRecordingNode expired;
    expired.SetActiveFlag(true);
    expired.SetEndTime(10);
    McChildLink recorderLink(*m_node, recorder);
    McChildLink expiredLink(*m_node, expired);

    struct Case
    {
        int32_t method;
        uint32_t width;
        int32_t side[3];
    };
    const Case cases[] = {
        {MarchingCubesMeshingNode::kMarchingCubesMethod, 20, {20, 24, 28}},
        {MarchingCubesMeshingNode::kOctreeSurfaceNetsMethod, 20, {32, 32, 32}},
        {MarchingCubesMeshingNode::kOctreeSurfaceNetsMethod, 16, {16, 16, 16}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " width " << c.width);
        recorder.m_prepared.clear();
        recorder.m_released = 0;
        m_node->SetMeshGenerationMethod(c.method);
        m_node->m_gridWidth = c.width;
        m_node->m_gridHeight = 24;
        m_node->m_gridDepth = 28;
        Frame();
        ASSERT_EQ(recorder.m_prepared.size(), 1u);
        const McRecordingNode::Preparation& p = recorder.m_prepared[0];
        EXPECT_TRUE(SameMatrix(p.m_gridTransform, m_node->ComputeGridTransform()));
        EXPECT_TRUE(SameMatrix(p.m_gridTransform, m_node->GetGridTransform()));
        const int32_t expected[5] = {c.side[0], c.side[1], c.side[2], 0, 0};
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(p.m_args[k], expected[k]) << k;
        EXPECT_EQ(recorder.m_released, 1);
        EXPECT_TRUE(expired.m_prepared.empty());
        EXPECT_EQ(m_node->GetOctreeBuffer() != nullptr, c.method == MarchingCubesMeshingNode::kOctreeSurfaceNetsMethod);
    }

    // Motion blur: the first sample generates, the later ones neither
    // generate nor release.
    m_node->SetMeshGenerationMethod(MarchingCubesMeshingNode::kMarchingCubesMethod);
    m_ctx.m_accumulate = true;
    m_ctx.m_motionBlurSamples = 3;
    for (int32_t sample = 0; sample < 3; ++sample)
    {
        SCOPED_TRACE(sample);
        recorder.m_prepared.clear();
        recorder.m_released = 0;
        const uint32_t generations = m_node->GetGenerationCount();
        m_ctx.m_accumulatedFrames = sample;
        Frame();
        EXPECT_EQ(m_node->GetGenerationCount(), generations + (sample == 0 ? 1u : 0u));
        EXPECT_EQ(recorder.m_prepared.size(), sample == 0 ? 1u : 0u);
        EXPECT_EQ(recorder.m_released, 0);
    }
    m_ctx.m_accumulate = false;
}

// Last frame's field survives only with feedback, only at the grid's size,
// and is not replaced while time stands still.
TEST_F(MarchingCubesMeshingNodeGLTest, PreviousFieldFollowsFeedbackSizeAndTimeStep)
{
    if (NoDevice())
        GTEST_SKIP();
    // No feedback: no previous field, a current one until the post job.
    Submit();
    RunPreJobs();
    EXPECT_EQ(m_node->GetPreviousDistanceTexture(), nullptr);
    ASSERT_NE(m_node->GetCurrentDistanceTexture(), nullptr);
    RunPostJobs();
    EXPECT_EQ(m_node->GetCurrentDistanceTexture(), nullptr);

    m_node->m_previousFrameFeedback.m_currentValue = 0.5f;
    Frame();
    D3D11::VolumeTexture* first = m_node->GetPreviousDistanceTexture();
    ASSERT_NE(first, nullptr);
    // Time moves: this frame's field becomes the previous one.
    Submit();
    RunPreJobs();
    D3D11::VolumeTexture* second = m_node->GetPreviousDistanceTexture();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(m_node->GetCurrentDistanceTexture(), second);
    RunPostJobs();
    // Time stands still: the previous field stays, the frame's is another.
    m_ctx.m_timeStep = 0.0f;
    Submit();
    RunPreJobs();
    EXPECT_EQ(m_node->GetPreviousDistanceTexture(), second);
    EXPECT_NE(m_node->GetCurrentDistanceTexture(), second);
    EXPECT_NE(m_node->GetCurrentDistanceTexture(), nullptr);
    RunPostJobs();
    EXPECT_EQ(m_node->GetPreviousDistanceTexture(), second);
    // Another grid size drops it; the new field (nothing to keep) is kept.
    m_node->m_gridWidth = 20;
    Frame();
    ASSERT_NE(m_node->GetPreviousDistanceTexture(), nullptr);
    EXPECT_EQ(m_node->GetPreviousDistanceTexture()->m_desc.width, 20u);
    // Feedback off drops it.
    m_node->m_previousFrameFeedback.m_currentValue = 0.0f;
    m_ctx.m_timeStep = 1.0f / 60.0f;
    Frame();
    EXPECT_EQ(m_node->GetPreviousDistanceTexture(), nullptr);
    m_node->ResetState();
    EXPECT_EQ(m_node->GetCurrentDistanceTexture(), nullptr);
}

// "Visible" below 0.001 hides the mesh in the scene's passes but not in the
// capture passes. The draw places the grid in the context, which shows
// whether it ran.
TEST_F(MarchingCubesMeshingNodeGLTest, InvisibleNodeStillDrawsInCapturePasses)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_visible.m_currentValue = 0.0f;
    Submit();
    RunPreJobs();
    EffectRenderElement* element = LastElement();
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->m_callback, nullptr);
    Core::Matrix marker;
    Core::MatrixTranslation(marker, 7.0f, 7.0f, 7.0f);
    struct Case
    {
        int32_t pass;
        bool draws;
    };
    const Case cases[] = {{0, false},  {1, false},   {3, false},   {-6, false},  {-5, false},
                          {-9, true},  {-11, true},  {-12, true},  {-14, true},  {-15, true}};
    auto records = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(records->Create(64, MarchingCubes::kSceneTriangleBytes, false, true, nullptr));
    m_ctx.m_sceneTriangleBuffer = records.Get();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pass);
        m_ctx.m_worldMatrix = marker;
        EXPECT_FALSE(element->m_callback(element->m_callbackData, element, m_ctx, m_manager.get(), c.pass, nullptr));
        EXPECT_EQ(SameMatrix(m_ctx.m_worldMatrix, marker), !c.draws);
        if (c.draws)
        {
            EXPECT_TRUE(SameMatrix(m_ctx.m_worldMatrix, m_node->GetGridTransform()));
        }
    }
    // Visible, every pass draws.
    m_node->m_visible.m_currentValue = 1.0f;
    m_ctx.m_worldMatrix = marker;
    EXPECT_FALSE(element->m_callback(element->m_callbackData, element, m_ctx, m_manager.get(), 0, nullptr));
    EXPECT_TRUE(SameMatrix(m_ctx.m_worldMatrix, m_node->GetGridTransform()));
    m_ctx.m_sceneTriangleBuffer = nullptr;
    RunPostJobs();
}

// Deformers of order 0 run on the extracted vertices, those of any other
// order once the index buffer exists; each sees the grid transform as the
// world, which comes back afterwards.
TEST_F(MarchingCubesMeshingNodeGLTest, DeformersRunAtTheirStageInGridSpace)
{
    if (NoDevice())
        GTEST_SKIP();
    McRecordingDeformer before, after, inactive;
    for (McRecordingDeformer* d : {&before, &after, &inactive})
    {
        Activate(*d);
        d->m_root = m_node.get();
    }
    McChildLink links[3] = {{*m_node, before}, {*m_node, after}, {*m_node, inactive}};
    after.m_subdivisionOrder = 1;
    inactive.SetActiveFlag(false);
    Core::Matrix ownWorld;
    Core::MatrixTranslation(ownWorld, 0.25f, 0.0f, 0.0f);
    m_node->m_worldMatrix = ownWorld;
    Submit();
    m_ctx.m_worldMatrix = ownWorld;
    RunPreJobs();
    EXPECT_TRUE(SameMatrix(m_ctx.m_worldMatrix, ownWorld));
    ASSERT_EQ(before.m_calls.size(), 1u);
    ASSERT_EQ(after.m_calls.size(), 1u);
    EXPECT_TRUE(inactive.m_calls.empty());
    EXPECT_FALSE(before.m_calls[0].m_indexBufferMade);
    EXPECT_TRUE(after.m_calls[0].m_indexBufferMade);
    for (const McRecordingDeformer::Call& call : {before.m_calls[0], after.m_calls[0]})
    {
        EXPECT_TRUE(SameMatrix(call.m_world, m_node->GetGridTransform()));
        EXPECT_NE(call.m_positions, nullptr);
        EXPECT_NE(call.m_normals, nullptr);
    }
    EXPECT_EQ(after.m_calls[0].m_positions, m_node->GetMesher().GetPositions());
    RunPostJobs();
}

} // namespace
} // namespace Halvenmark::Fwd
namespace Halvenmark::Fwd {
namespace {
TEST_F(MarchingCubesMeshingNodeGLTest, DebugField)
{
    if (NoDevice())
        GTEST_SKIP();
    Submit();
    RunPreJobs();
    D3D11::VolumeTexture* v = m_node->GetCurrentDistanceTexture();
    ASSERT_NE(v, nullptr);
    const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(m_device, m_context, v->m_texture.Get(), 0);
    printf("DEBUG bytes %zu\n", bytes.size());
    for (int x = 0; x < 16; ++x)
    {
        uint16_t h;
        std::memcpy(&h, &bytes[2 * (x + 16 * (8 + 16 * 8))], 2);
        printf("DEBUG %d %04x\n", x, h);
    }
    printf("DEBUG vertices %u\n", VertexCount(m_node->GetMesher()));
    GpuMesh mesh = ReadMesh(m_node->GetMesher());
    printf("DEBUG mesh %zu first %f %f %f\n", mesh.vertices.size(), mesh.vertices.empty() ? 0 : mesh.vertices[0][0], mesh.vertices.empty() ? 0 : mesh.vertices[0][1], mesh.vertices.empty() ? 0 : mesh.vertices[0][2]);
    RunPostJobs();
    printf("DEBUG after post %u\n", VertexCount(m_node->GetMesher()));
    Frame();
    printf("DEBUG after frame %u\n", VertexCount(m_node->GetMesher()));
    BaseShader* s = m_node->m_generatedShader.GetCompiledShader();
    printf("DEBUG compiled %p err %s\n", (void*)s, s ? s->GetLastError().c_str() : "");
}
} // namespace
} // namespace Halvenmark::Fwd
