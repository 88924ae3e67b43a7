#include "Fwd/GlobalIllumination/VoxelCurlNoiseAffectorNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/HalfFloatTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"

// The curl-noise voxel step on the software rasteriser: with an effect that
// moves every position by an amount of its own texel, the record's volume
// is replaced by a new one of the same size holding the moved positions.

namespace Halvenmark::Fwd {
namespace VoxelCurlNoiseTesting {

using Testing::HalfToFloat;

constexpr uint32_t kSide = 4;
constexpr uint32_t kSlices = 3;

// Each slice's triangle covers the target and goes to the slice of its
// vertex number; the pass adds (x, y, slice) / 8 and writes the grid width
// into w.
const char* const kStepEffect = R"(
Texture3D<float4> Positions : VOXELPOSITIONTEXTURE;
float3 GridSize : GRIDSIZE;
struct StepCorner { float4 position : SV_Position; uint slice : TEXCOORD0; };
struct StepPixel { float4 position : SV_Position; uint slice : SV_RenderTargetArrayIndex; };
StepCorner StepVS(uint id : SV_VertexID)
{
    uint corner = id % 3;
    float2 uv = float2((corner << 1) & 2, corner & 2);
    StepCorner o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.5, 1.0);
    o.slice = id / 3;
    return o;
}
[maxvertexcount(3)]
void StepGS(triangle StepCorner input[3], inout TriangleStream<StepPixel> stream)
{
    for (uint i = 0; i < 3; ++i)
    {
        StepPixel o;
        o.position = input[i].position;
        o.slice = input[i].slice;
        stream.Append(o);
    }
}
float4 StepPS(StepPixel i) : SV_Target
{
    int3 texel = int3(int2(i.position.xy), int(i.slice));
    float4 p = Positions.Load(int4(texel, 0));
    return float4(p.xyz + float3(texel) / 8.0, GridSize.x);
}
RasterizerState StepNoCull { CullMode = NONE; };
DepthStencilState StepNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
technique11 VoxelCurlNoise
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, StepVS()));
        SetGeometryShader(CompileShader(gs_5_0, StepGS()));
        SetPixelShader(CompileShader(ps_5_0, StepPS()));
        SetRasterizerState(StepNoCull);
        SetDepthStencilState(StepNoDepth, 0);
    }
}
)";

class VoxelCurlNoiseAffectorNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void TearDown() override
    {
        if (m_context)
            m_context->ClearState();
        D3D11GLTest::TearDown();
    }
};

TEST_F(VoxelCurlNoiseAffectorNodeGLTest, TheStepReplacesThePositionVolumeWithTheAdvectedOne)
{
    if (NoDevice())
        GTEST_SKIP();
    auto shader = Core::MakeRefAdopted(new BaseShader);
    ASSERT_TRUE(shader->CreateFromMemory("step.fx", kStepEffect, std::strlen(kStepEffect), nullptr, nullptr, 0))
        << shader->GetLastError();
    D3D11::RenderTargetCache* cache = RenderCache();
    ASSERT_NE(cache, nullptr);
    MeshingVoxelData record;
    record.m_positionVolume = cache->LeaseVolumeTexture(kSide, kSide, kSlices, Platform::Gpu::Format::R16G16B16A16_Float,
                                                        Platform::Gpu::Format::R16G16B16A16_Float, 1, false, true);
    ASSERT_NE(record.m_positionVolume.Get(), nullptr);
    const float start[4] = {1.0f, 2.0f, 3.0f, 0.0f};
    m_context->ClearRenderTargetView(record.m_positionVolume->m_renderTargetView.Get(), start);
    const D3D11::VolumeTexture* before = record.m_positionVolume.Get();

    VoxelCurlNoiseAffectorNode node;
    EXPECT_EQ(node.GetNodeTypeId() % 677u, 0u);
    RenderContext ctx;
    // Without an effect, or without a record, the step does nothing.
    node.m_voxelData = &record;
    node.VoxelCurlNoise(ctx);
    EXPECT_EQ(record.m_positionVolume.Get(), before);
    node.m_shader = shader.Get();
    node.m_voxelData = nullptr;
    node.VoxelCurlNoise(ctx);
    EXPECT_EQ(record.m_positionVolume.Get(), before);

    node.m_voxelData = &record;
    node.VoxelCurlNoise(ctx);
    const D3D11::VolumeTexture* after = record.m_positionVolume.Get();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->m_desc.width, kSide);
    EXPECT_EQ(after->m_desc.depth, kSlices);
    EXPECT_EQ(after->m_desc.format, Platform::Gpu::Format::R16G16B16A16_Float);
    const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(m_device, m_context, after->m_texture.Get(), 0);
    ASSERT_EQ(bytes.size(), size_t(kSide) * kSide * kSlices * 8);
    std::vector<uint16_t> halves(bytes.size() / 2);
    std::memcpy(halves.data(), bytes.data(), bytes.size());
    for (uint32_t z = 0; z < kSlices; ++z)
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x)
            {
                SCOPED_TRACE(testing::Message() << x << ", " << y << ", " << z);
                const uint16_t* texel = &halves[((z * kSide + y) * kSide + x) * 4];
                EXPECT_FLOAT_EQ(HalfToFloat(texel[0]), 1.0f + float(x) / 8.0f);
                EXPECT_FLOAT_EQ(HalfToFloat(texel[1]), 2.0f + float(y) / 8.0f);
                EXPECT_FLOAT_EQ(HalfToFloat(texel[2]), 3.0f + float(z) / 8.0f);
                EXPECT_FLOAT_EQ(HalfToFloat(texel[3]), float(kSide));
            }
    record.m_positionVolume.Reset();
    m_context->ClearState();
}

} // namespace VoxelCurlNoiseTesting
} // namespace Halvenmark::Fwd
