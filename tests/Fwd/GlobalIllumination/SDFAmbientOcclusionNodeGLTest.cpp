#include "Fwd/GlobalIllumination/SDFAmbientOcclusionNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/GlobalIllumination/QuadObjectTestSupport.h"
#include "Fwd/Meshing/ObjectSDFCache.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/ObjectSDFVolume.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Platform/Gpu/GpuTestDevice.h"

// The SDF ambient occlusion node on the software rasteriser: the quad's
// distance field made once through the cache and kept whatever the node's
// size later, and the job queued after the G-buffer pass every frame, which
// draws nothing.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

class SDFAmbientOcclusionNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        ObjectSDFCache::Clear();
        m_ctx.m_renderManager = &m_manager;
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            m_manager.ResetFrame();
            ObjectSDFCache::Clear();
            BaseGeometry::UnbindAll();
        }
        D3D11GLTest::TearDown();
    }

    // One frame's submission, with or without the G-buffer pass; answers
    // the post-jobs that pass was given (0 without it), each run with a
    // target bound.
    int32_t Submit(SDFAmbientOcclusionNode& node, bool gBufferPass, D3D11::RenderTarget* bound = nullptr)
    {
        RenderPass* pass = gBufferPass ? m_manager.GetOrCreateRenderPass(RenderPassId::kGBuffer) : nullptr;
        node.SubmitRenderJobs(m_ctx, &m_manager);
        int32_t queued = pass ? pass->m_postJobs.GetCount() : 0;
        if (bound)
        {
            EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(&bound, 1, nullptr, false));
        }
        for (int32_t i = 0; i < queued; ++i)
        {
            EXPECT_EQ(pass->m_postJobs[i]->GetOrder(), SDFAmbientOcclusionNode::kJobOrder);
            pass->m_postJobs[i]->Execute(m_ctx, &m_manager);
        }
        if (bound)
        {
            EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        }
        m_manager.ResetFrame();
        return queued;
    }

    RenderContext m_ctx;
    RenderManager m_manager;
};

// With a layer and the G-buffer pass the job is queued every frame at
// 25000; its run leaves the bound target and the cache as they were. The
// field is made once, and a later size does not make another.
TEST_F(SDFAmbientOcclusionNodeGLTest, TheJobIsQueuedEveryFrameAndTheFieldIsMadeOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    Fwd::Test::QuadObjectNode quad;
    SDFAmbientOcclusionNode node;
    node.m_sdfWidth = node.m_sdfHeight = node.m_sdfDepth = 32;
    node.m_objectsInput.AddNode(&quad.object);
    D3D11::RenderTargetLease target = m_renderDevice->m_renderTargetCache->LeaseRenderTarget(
        8, 8, Format::R32G32B32A32_Float, 1);
    ASSERT_TRUE(target);
    target->Clear(0.5f, 0.25f, 0.125f, 1.0f);
    EXPECT_EQ(Submit(node, true, target.Get()), 1);
    ASSERT_EQ(ObjectSDFCache::GetEntryCount(), 1);
    auto* layer = dynamic_cast<ObjectLayer*>(quad.object.GetActiveLayer());
    ObjectSDFVolume* field = ObjectSDFCache::FindAny(layer);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->m_width, 32u);
    EXPECT_EQ(node.FindDistanceField(), field);

    node.m_sdfWidth = 128;
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_EQ(Submit(node, true, target.Get()), 1) << frame;
    EXPECT_EQ(ObjectSDFCache::GetEntryCount(), 1) << "the layer's field is kept whatever the size";
    EXPECT_EQ(node.FindDistanceField(), field);
    const std::vector<uint8_t> bytes =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, target->m_texture->m_texture.Get(), 0);
    float texel[4];
    std::memcpy(texel, bytes.data(), sizeof(texel));
    EXPECT_EQ(std::vector<float>(texel, texel + 4), (std::vector<float>{0.5f, 0.25f, 0.125f, 1.0f}));

    // A field the layer stores is preferred to the cache's.
    ObjectSDFVolume stored;
    layer->m_storedSDF = &stored;
    EXPECT_EQ(node.FindDistanceField(), &stored);
    layer->m_storedSDF = nullptr;
    node.m_objectsInput.ClearNodes();
}

// Without a layer, without an object node or without the G-buffer pass
// nothing is queued; an inactive node queues nothing either.
TEST_F(SDFAmbientOcclusionNodeGLTest, WithoutALayerOrThePassNothingIsQueued)
{
    if (NoDevice())
        GTEST_SKIP();
    ObjectNode empty;
    SDFAmbientOcclusionNode node;
    EXPECT_EQ(Submit(node, true), 0);
    node.m_objectsInput.AddNode(&empty);
    EXPECT_EQ(Submit(node, true), 0);
    EXPECT_EQ(ObjectSDFCache::GetEntryCount(), 0);
    node.m_objectsInput.ClearNodes();

    Fwd::Test::QuadObjectNode quad;
    node.m_sdfWidth = node.m_sdfHeight = node.m_sdfDepth = 32;
    node.m_objectsInput.AddNode(&quad.object);
    EXPECT_EQ(Submit(node, false), 0);
    node.SetActiveFlag(false);
    EXPECT_EQ(Submit(node, true), 0);
    node.SetActiveFlag(true);
    EXPECT_EQ(Submit(node, true), 1);
    node.m_objectsInput.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
