#include "Fwd/GlobalIllumination/LightingTestNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Objects/LightDescription.h"

// The lighting test on the software rasteriser with a project effect of its
// own: the lookup is filled before the lights, and each light with a record
// this frame adds one pass over every pixel of the layer.

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kWidth = 12;
constexpr uint32_t kHeight = 10;

// Each pass adds the lookup's value (2) and the light's red (in whole
// units) to every pixel's word; pixels past the layer are never touched.
constexpr const char* kTestEffect = R"(
struct TestLight
{
    float4x4 m_matrices[5];
    float4 m_colour;
    float4 m_rest[9];
};
TestLight CurrentLight : CURRENTDEFERREDLIGHT;
RWTexture3D<float> RWLookup : RWLIGHTLOOKUPTEXTURE;
Texture3D<float> Lookup : LIGHTLOOKUPTEXTURE;
RWStructuredBuffer<uint> RWLighting : RWLIGHTINGMSAABUFFER;

[numthreads(8, 8, 1)] void LookupCS(uint3 id : SV_DispatchThreadID)
{
    RWLookup[id] = 2.0;
}

[numthreads(8, 8, 1)] void ApplyCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= 12 || id.y >= 10)
        return;
    uint add = uint(Lookup.Load(int4(id.x, id.y, 3, 0))) + uint(CurrentLight.m_colour.r);
    InterlockedAdd(RWLighting[id.y * 12 + id.x], add);
}

technique11 GenerateLookup { pass P0 { SetComputeShader(CompileShader(cs_5_0, LookupCS())); } }
technique11 ApplyLight { pass P0 { SetComputeShader(CompileShader(cs_5_0, ApplyCS())); } }
)";

class LightingTestNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_shader = Core::MakeRefAdopted(new BaseShader);
        ASSERT_TRUE(m_shader->CreateFromMemory("LightingTestNodeGLTest.fx", kTestEffect, std::strlen(kTestEffect),
                                               nullptr, nullptr, 0))
            << m_shader->GetLastError();
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        m_layer.m_colourTarget =
            cache.LeaseRenderTarget(kWidth, kHeight, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        // One spare word past the layer: no pass may reach it.
        m_layer.m_lightingMsaaBuffer = cache.LeaseStructuredBuffer(kWidth * kHeight + 1, 4, false, false);
        ASSERT_TRUE(m_layer.m_colourTarget && m_layer.m_lightingMsaaBuffer);
        m_layer.m_lightingMsaaBuffer->ClearUAVUint(0);
        m_manager->m_renderLayers.Add(&m_layer);
        m_node.m_shader = m_shader.Get();
    }

    void TearDown() override
    {
        if (m_manager)
            m_manager->m_renderLayers.Clear();
        m_layer.ReleaseTargets();
        m_layer.m_lightingMsaaBuffer.Reset();
        m_manager.reset();
        m_node.m_shader = nullptr;
        m_shader = nullptr;
        D3D11GLTest::TearDown();
    }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    RenderLayer m_layer;
    LightingTestNode m_node;
    Core::Ref<BaseShader> m_shader;
};

// Two linked lights of which one made no record this frame: one pass, every
// pixel of the layer once, with the lookup and the lit light's colour.
TEST_F(LightingTestNodeGLTest, OnlyLightsWithARecordThisFrameAddAPass)
{
    if (NoDevice())
        return;
    LightNode lit;
    LightNode dark;
    m_node.m_lightNodes.AddNode(&lit);
    m_node.m_lightNodes.AddNode(&dark);
    Scenegraph::LightDescription record;
    record.m_lightType = Scenegraph::LightNode::Omni;
    record.m_colour[0] = 3.0f;
    record.m_colour[3] = 1.0f;
    record.m_lightNode = &lit;
    m_ctx.m_lightList.Add(record);
    EXPECT_EQ(m_node.RunLightingTest(m_ctx, m_manager.get()), 1);
    const std::vector<uint32_t> words = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
        m_device, m_context, m_layer.m_lightingMsaaBuffer->m_buffer.Get());
    ASSERT_EQ(words.size(), size_t(kWidth * kHeight + 1));
    for (uint32_t i = 0; i < kWidth * kHeight; ++i)
        ASSERT_EQ(words[i], 5u) << "pixel " << i;
    EXPECT_EQ(words.back(), 0u);
    // Without a lighting buffer the light's pass is skipped.
    D3D11::StructuredBufferLease lighting = std::move(m_layer.m_lightingMsaaBuffer);
    EXPECT_EQ(m_node.RunLightingTest(m_ctx, m_manager.get()), 0);
    m_layer.m_lightingMsaaBuffer = std::move(lighting);
    m_node.m_lightNodes.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
