#include "Fwd/GlobalIllumination/VoxelRendererNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/NodeInput.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/VoxelShadowRendererNode.h"
#include "Fwd/Meshing/MeshingVoxelData.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

// The voxel renderer on the software rasteriser: a frame submits one effect
// element for the screen triangle, whose callback marches the record handed
// over for that frame. The test effect writes, per pixel column, what the
// march receives: the grid size with the brick size, the inverse size, the
// integer dimensions, texels of the record's volumes and last march, and
// the origins of its grid matrices, and a texel of the noise volume.

namespace Halvenmark::Fwd {
namespace VoxelRendererTesting {

constexpr uint32_t kColumns = 8;
constexpr float kUntouched = -1.0f;
constexpr float kVoxelValue = 0.5f;
constexpr float kBrickIndexValue = 0.25f;
constexpr float kMarchTargetValue = 0.125f;

const char* const kMarchEffect = R"(
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
int3 GridDimensions : GRIDDIMENSIONS;
int BrickSize : BRICKSIZE;
Texture3D<float4> Voxels : VOXELTEXTURE;
Texture3D<float4> BrickIndex : BRICKINDEXTEXTURE;
Texture2D<float4> LastMarch : RAYMARCHTARGET;
float4x4 GridToWorld : GRIDTOWORLD;
float4x4 WorldToGrid : WORLDTOGRID;
Texture3D<float4> Noise : NOISE3DTEXTURE;
float4 MarchVS(float3 position : POSITION) : SV_Position { return float4(position.xy, 0.5, 1.0); }
float4 MarchPS(float4 position : SV_Position) : SV_Target
{
    uint column = uint(position.x);
    if (column == 0)
        return float4(GridSize, float(BrickSize));
    if (column == 1)
        return float4(InvGridSize, 1.0);
    if (column == 2)
        return float4(float3(GridDimensions), 1.0);
    if (column == 3)
        return Voxels.Load(int4(1, 2, 3, 0));
    if (column == 4)
        return BrickIndex.Load(int4(1, 1, 1, 0));
    if (column == 5)
        return float4(mul(float4(0, 0, 0, 1), GridToWorld).xyz, LastMarch.Load(int3(0, 0, 0)).x);
    if (column == 6)
        return float4(mul(float4(0, 0, 0, 1), WorldToGrid).xyz, 1.0);
    return Noise.Load(int4(1, 0, 0, 0));
}
RasterizerState MarchNoCull { CullMode = NONE; };
DepthStencilState MarchNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
BlendState MarchNoBlend { BlendEnable[0] = FALSE; };
technique11 %s
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, MarchVS()));
        SetPixelShader(CompileShader(ps_5_0, MarchPS()));
        SetRasterizerState(MarchNoCull);
        SetDepthStencilState(MarchNoDepth, 0);
        SetBlendState(MarchNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    }
}
)";

class VoxelRendererNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        using namespace Platform::Gpu;
        m_target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        ASSERT_TRUE(m_target->Create(kColumns, 1, Format::R32G32B32A32_Float, 1));
        RenderTargetView* views[] = {m_target->m_renderTargetView.Get()};
        m_context->OMSetRenderTargets(1, views, nullptr);
        Viewport viewport{0, 0, float(kColumns), 1.0f, 0, 1};
        m_context->RSSetViewports(1, &viewport);
        m_renderDevice->m_viewport = viewport;
        ScissorRect scissor{0, 0, int32_t(kColumns), 1};
        m_context->RSSetScissorRects(1, &scissor);
    }
    void TearDown() override
    {
        m_record.m_voxelVolume.Reset();
        m_record.m_brickIndexVolume.Reset();
        m_record.m_output.Reset();
        if (m_context)
        {
            m_context->OMSetRenderTargets(0, nullptr, nullptr);
            m_context->ClearState();
        }
        m_manager.reset();
        m_target = nullptr;
        m_shader = nullptr;
        D3D11GLTest::TearDown();
    }

    void Compile(const char* technique)
    {
        std::string text(kMarchEffect);
        text.replace(text.find("%s"), 2, technique);
        m_shader = Core::MakeRefAdopted(new BaseShader);
        ASSERT_TRUE(m_shader->CreateFromMemory("march.fx", text.c_str(), text.size(), nullptr, nullptr, 0))
            << m_shader->GetLastError();
    }

    // One frame: the node submits, the transparent pass draws; answers the
    // effect elements the node added.
    int32_t Frame(Scenegraph::BaseNode& node)
    {
        const float clear[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
        m_context->ClearRenderTargetView(m_target->m_renderTargetView.Get(), clear);
        m_manager->ResetFrame();
        node.SubmitRenderJobs(m_ctx, m_manager.get());
        const int32_t added = m_manager->m_effectElements.GetCount();
        m_manager->PrepareFrame(m_ctx);
        (void)m_manager->RenderDrawcallsForRenderPass(m_ctx, 1);
        return added;
    }

    std::vector<float> Pixels()
    {
        const std::vector<uint8_t> bytes = Read(*m_target->m_texture);
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    bool Untouched()
    {
        for (float value : Pixels())
            if (value != kUntouched)
                return false;
        return true;
    }

    void LeaseVoxels(uint32_t width, uint32_t height, uint32_t depth)
    {
        D3D11::RenderTargetCache* cache = RenderCache();
        ASSERT_NE(cache, nullptr);
        m_record.m_voxelVolume = cache->LeaseVolumeTexture(width, height, depth,
                                                           Platform::Gpu::Format::R16G16B16A16_Float,
                                                           Platform::Gpu::Format::R16G16B16A16_Float, 1, false, true);
        ASSERT_NE(m_record.m_voxelVolume.Get(), nullptr);
        const float fill[4] = {kVoxelValue, kVoxelValue, kVoxelValue, kVoxelValue};
        m_context->ClearRenderTargetView(m_record.m_voxelVolume->m_renderTargetView.Get(), fill);
    }

    // The rest of a record: a brick index volume, the last march and the
    // grid matrices, each with a value of its own.
    void FillRecord()
    {
        D3D11::RenderTargetCache* cache = RenderCache();
        ASSERT_NE(cache, nullptr);
        m_record.m_brickIndexVolume =
            cache->LeaseVolumeTexture(2, 2, 2, Platform::Gpu::Format::R16G16B16A16_Float,
                                      Platform::Gpu::Format::R16G16B16A16_Float, 1, false, true);
        ASSERT_NE(m_record.m_brickIndexVolume.Get(), nullptr);
        const float brick[4] = {kBrickIndexValue, kBrickIndexValue, kBrickIndexValue, kBrickIndexValue};
        m_context->ClearRenderTargetView(m_record.m_brickIndexVolume->m_renderTargetView.Get(), brick);
        m_record.m_output = cache->LeaseRenderTarget(2, 2, Platform::Gpu::Format::R32G32B32A32_Float, 1);
        ASSERT_NE(m_record.m_output.Get(), nullptr);
        m_record.m_output->Clear(kMarchTargetValue, kMarchTargetValue, kMarchTargetValue, kMarchTargetValue);
        m_record.m_gridToWorld.SetTranslation(3.0f, 4.0f, 5.0f);
        m_record.m_worldToGrid.SetTranslation(-3.0f, -4.0f, -5.0f);
    }

    std::unique_ptr<RenderManager> m_manager;
    Core::Ref<D3D11::RenderTarget> m_target;
    Core::Ref<BaseShader> m_shader;
    MeshingVoxelData m_record;
    RenderContext m_ctx;
};

// Without an effect nothing is submitted; with one, every frame adds one
// element, which draws nothing while no record has been handed over.
TEST_F(VoxelRendererNodeGLTest, AnEffectWithoutARecordAddsOneElementAFrameAndDrawsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    Compile("RaytraceVoxels");
    VoxelRendererNode node;
    EXPECT_EQ(node.GetNodeTypeId() % 661u, 0u);
    EXPECT_EQ(Frame(node), 0);
    EXPECT_TRUE(Untouched());
    node.m_shader = m_shader.Get();
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        EXPECT_EQ(Frame(node), 1);
        EXPECT_TRUE(Untouched());
    }
    node.m_shader = nullptr;
}

// A record of 128 x 64 x 32 voxels reaches the march with its size, its
// inverse, its integer dimensions, the brick size, its voxel and brick
// index volumes, its grid matrices and its last march, beside the shared
// noise lookups; it serves that frame's draw only. An effect without the technique draws nothing
// even with a record.
TEST_F(VoxelRendererNodeGLTest, ARecordBindsItsGridAndServesOneDraw)
{
    if (NoDevice())
        GTEST_SKIP();
    LeaseVoxels(128, 64, 32);
    FillRecord();
    Compile("RaytraceVoxels");
    VoxelRendererNode node;
    node.m_shader = m_shader.Get();
    node.m_voxelData = &m_record;
    EXPECT_EQ(Frame(node), 1);
    EXPECT_EQ(node.m_voxelData, nullptr);
    const std::vector<float> pixels = Pixels();
    ASSERT_EQ(pixels.size(), size_t(kColumns * 4));
    // The shared noise volume's second texel.
    const std::vector<float> noise = NoiseLookupTextures::Noise3DTexels();
    ASSERT_GE(noise.size(), 8u);
    const float expected[kColumns][4] = {
        {128.0f, 64.0f, 32.0f, 4.0f},
        {0.0078125f, 0.015625f, 0.03125f, 1.0f},
        {128.0f, 64.0f, 32.0f, 1.0f},
        {kVoxelValue, kVoxelValue, kVoxelValue, kVoxelValue},
        {kBrickIndexValue, kBrickIndexValue, kBrickIndexValue, kBrickIndexValue},
        {3.0f, 4.0f, 5.0f, kMarchTargetValue},
        {-3.0f, -4.0f, -5.0f, 1.0f},
        {noise[4], noise[5], noise[6], noise[7]},
    };
    for (uint32_t x = 0; x < kColumns; ++x)
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(pixels[x * 4 + c], expected[x][c]) << x << ", " << c;

    // Not handed over again: the next frame's element draws nothing.
    EXPECT_EQ(Frame(node), 1);
    EXPECT_TRUE(Untouched());

    Compile("SomethingElse");
    node.m_shader = m_shader.Get();
    node.m_voxelData = &m_record;
    EXPECT_EQ(Frame(node), 1);
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(node.m_voxelData, nullptr);
    node.m_shader = nullptr;
}

// The shadow half lists "Light" first, takes light nodes only, and never
// submits or draws, effect or not.
TEST_F(VoxelRendererNodeGLTest, TheShadowRendererTakesLightsAndNeverDraws)
{
    if (NoDevice())
        GTEST_SKIP();
    Compile("RaytraceVoxels");
    VoxelShadowRendererNode node;
    EXPECT_EQ(node.GetNodeTypeId() % 673u, 0u);
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(node.GetInputs(inputs, 8), 1);
    EXPECT_EQ(inputs[0], &node.m_lightInput);
    EXPECT_EQ(std::string(inputs[0]->GetName()), "Light");
    EXPECT_EQ(node.m_lightInput.m_connectionLimit, Core::kManyLinkInput);
    struct Kind
    {
        uint32_t typeId;
        bool accepted;
    };
    // A light (3 x 29), a directional light's longer code, an object node
    // (3 x 211), a camera (3 x 5).
    for (const Kind& kind : {Kind{87, true}, Kind{87 * 7, true}, Kind{633, false}, Kind{15, false}})
        EXPECT_EQ(node.m_lightInput.AllowsNodeType(kind.typeId), kind.accepted) << kind.typeId;
    node.m_shader = m_shader.Get();
    EXPECT_EQ(Frame(node), 0);
    EXPECT_TRUE(Untouched());
    node.m_shader = nullptr;
}

} // namespace VoxelRendererTesting
} // namespace Halvenmark::Fwd
