#include "Fwd/GlobalIllumination/VoxelCurlNoiseAffectorNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Math/FlowNoise.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/HalfFloatTestSupport.h"
#include "Fwd/GlobalIllumination/VoxelSliceEffect.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/DeviceContext.h"

// The curl-noise voxel step on the software rasteriser: with an effect that
// moves every position by an amount of its own texel, the record's volume
// is replaced by a new one of the same size holding the moved positions.
// The step runs on the node's scaled clock, fills the flow-noise texture
// for that time, and keeps the old volume when the effect cannot draw.

namespace Halvenmark::Fwd {
namespace VoxelCurlNoiseTesting {

using Testing::HalfToFloat;

constexpr uint32_t kSide = 4;
constexpr uint32_t kSlices = 3;

// The pass adds (x, y, slice) / 8 to every position and writes the grid
// width into w.
const char* const kAdvectingStage = R"(
Texture3D<float4> Positions : VOXELPOSITIONTEXTURE;
float3 GridSize : GRIDSIZE;
float4 StepPS(StepPixel i) : SV_Target
{
    int3 texel = int3(int2(i.position.xy), int(i.slice));
    float4 p = Positions.Load(int4(texel, 0));
    return float4(p.xyz + float3(texel) / 8.0, GridSize.x);
}
)";

// Every texel receives the pass's clock and flow parameters, so a readback
// shows what the draw saw.
const char* const kProbeStage = R"(
float Time : TIME;
float TimeDelta : TIMEDELTA;
float NoiseScale : NOISESCALE;
float CurlAmount : CURLNOISEAMOUNT;
float Radius : AFFECTORRADIUS;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
int3 GridDimensions : GRIDDIMENSIONS;
int BrickSize : BRICKSIZE;
Texture2D<float4> Flow : FLOWNOISETEXTURE;
float4 StepPS(StepPixel i) : SV_Target
{
    float extra = Radius + GridSize.x + InvGridSize.x + float(GridDimensions.x + BrickSize) + Flow.Load(int3(0, 0, 0)).x;
    return float4(Time, TimeDelta, CurlAmount, extra * 0.0 + NoiseScale);
}
)";

class VoxelCurlNoiseAffectorNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void TearDown() override
    {
        m_record.m_positionVolume.Reset();
        m_shader = nullptr;
        if (m_context)
            m_context->ClearState();
        D3D11GLTest::TearDown();
    }

    // The probe effect with its pass under `technique`.
    void CompileProbe(const char* technique)
    {
        const std::string text = Testing::VoxelSliceEffect(kProbeStage, technique);
        m_shader = Core::MakeRefAdopted(new BaseShader);
        ASSERT_TRUE(m_shader->CreateFromMemory("probe.fx", text.c_str(), text.size(), nullptr, nullptr, 0))
            << m_shader->GetLastError();
    }

    // A position volume of the size, every texel `fill`.
    void LeasePositions(uint32_t width, uint32_t height, uint32_t depth, const float (&fill)[4])
    {
        D3D11::RenderTargetCache* cache = RenderCache();
        ASSERT_NE(cache, nullptr);
        m_record.m_positionVolume = cache->LeaseVolumeTexture(width, height, depth,
                                                              Platform::Gpu::Format::R16G16B16A16_Float,
                                                              Platform::Gpu::Format::R16G16B16A16_Float, 1, false, true);
        ASSERT_NE(m_record.m_positionVolume.Get(), nullptr);
        m_context->ClearRenderTargetView(m_record.m_positionVolume->m_renderTargetView.Get(), fill);
    }

    // The record's position volume as floats, four a texel.
    std::vector<float> ReadPositions()
    {
        const D3D11::VolumeTexture* volume = m_record.m_positionVolume.Get();
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
        std::vector<uint16_t> halves(bytes.size() / 2);
        std::memcpy(halves.data(), bytes.data(), bytes.size());
        std::vector<float> values(halves.size());
        for (size_t i = 0; i < halves.size(); ++i)
            values[i] = HalfToFloat(halves[i]);
        return values;
    }

    // What the effect holds for a value semantic.
    template <typename T>
    T Value(const char* semantic)
    {
        T value{};
        D3D11::ShaderParam* param = m_shader->GetParamBySemantic(semantic);
        EXPECT_NE(param, nullptr) << semantic;
        if (param)
        {
            EXPECT_TRUE(m_shader->GetEffect()->GetValue(param->GetIndex(), &value, sizeof(T))) << semantic;
        }
        return value;
    }

    // The flow texture as 256 rows of 16 floats.
    std::vector<float> ReadFlow(const VoxelCurlNoiseAffectorNode& node)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, node.m_flowNoiseTexture->m_texture.Get(), 0);
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    MeshingVoxelData m_record;
    Core::Ref<BaseShader> m_shader;
};

TEST_F(VoxelCurlNoiseAffectorNodeGLTest, TheStepReplacesThePositionVolumeWithTheAdvectedOne)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::string text = Testing::VoxelSliceEffect(kAdvectingStage, "VoxelCurlNoise");
    auto shader = Core::MakeRefAdopted(new BaseShader);
    ASSERT_TRUE(shader->CreateFromMemory("step.fx", text.c_str(), text.size(), nullptr, nullptr, 0))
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

// The pass runs on the node's clock: the step and the time since the
// node's start, both times "Simulation Speed". The flow texture holds the
// gradients turned to 0.15 of that time, row k taking its second texel
// from gradient k + 37 and its third from k + 69 (mod 256), and the
// context gets its own clock back afterwards.
TEST_F(VoxelCurlNoiseAffectorNodeGLTest, TheStepRunsOnTheScaledClockAndFillsTheFlowForIt)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float speed;
        int32_t startHundredths;
        float time, step;
        float scaledTime, scaledStep, gradientTime;
    };
    const Case cases[] = {
        {2.0f, 100, 3.0f, 0.25f, 4.0f, 0.5f, 0.6f},
        {0.0f, 100, 3.0f, 0.25f, 0.0f, 0.0f, 0.0f},
        {1.0f, 0, 2.0f, 0.125f, 2.0f, 0.125f, 0.3f},
    };
    CompileProbe("VoxelCurlNoise");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " at " << c.time);
        const float zero[4] = {};
        LeasePositions(4, 4, 2, zero);
        VoxelCurlNoiseAffectorNode node;
        ASSERT_NE(node.m_flowNoiseTexture.Get(), nullptr);
        node.m_simulationSpeed.m_currentValue = c.speed;
        node.SetStartTime(c.startHundredths);
        node.m_shader = m_shader.Get();
        node.m_voxelData = &m_record;
        // The affector's place relative to the root, apart from where the
        // context's world is.
        node.m_localTransform.SetTranslation(1.0f, 2.0f, 3.0f);
        RenderContext ctx;
        ctx.m_time = c.time;
        ctx.m_timeStep = c.step;
        ctx.m_worldMatrix.SetTranslation(-5.0f, 0.0f, 0.0f);
        const Core::Matrix world = ctx.m_worldMatrix;
        node.VoxelCurlNoise(ctx);
        EXPECT_FLOAT_EQ(ctx.m_time, c.time);
        EXPECT_FLOAT_EQ(ctx.m_timeStep, c.step);
        EXPECT_EQ(std::memcmp(&ctx.m_worldMatrix, &world, sizeof(world)), 0);
        // The object matrices were made from the local transform and kept:
        // with an identity view and projection they are that transform.
        EXPECT_EQ(std::memcmp(&ctx.m_worldViewProjection, &node.m_localTransform, sizeof(world)), 0);

        // The draw saw the scaled clock (exact in half floats) and the
        // default flow sizes.
        EXPECT_FLOAT_EQ(Value<float>("TIMEDELTA"), c.scaledStep);
        EXPECT_FLOAT_EQ(Value<float>("TIME"), c.scaledTime);
        EXPECT_FLOAT_EQ(Value<float>("NOISESCALE"), 7.142857f);
        EXPECT_FLOAT_EQ(Value<float>("CURLNOISEAMOUNT"), 0.078125f);
        EXPECT_FLOAT_EQ(Value<float>("AFFECTORRADIUS"), 0.0f);
        const std::vector<float> seen = ReadPositions();
        ASSERT_EQ(seen.size(), size_t(4 * 4 * 2 * 4));
        for (size_t i = 0; i < seen.size(); i += 4)
        {
            ASSERT_FLOAT_EQ(seen[i], c.scaledTime) << i;
            ASSERT_FLOAT_EQ(seen[i + 1], c.scaledStep) << i;
            ASSERT_FLOAT_EQ(seen[i + 2], 0.078125f) << i;
            ASSERT_NEAR(seen[i + 3], 7.142857f, 0.004f) << i;
        }

        Core::FlowNoise expected(171717, 0.2f);
        expected.UpdateGradients(c.gradientTime);
        const Core::Vector3* g = expected.GetGradients();
        const std::vector<float> flow = ReadFlow(node);
        ASSERT_EQ(flow.size(), size_t(256 * 16));
        for (uint32_t k = 0; k < 256; ++k)
        {
            SCOPED_TRACE(k);
            const Core::Vector3& a = g[(k + 37) % 256];
            const Core::Vector3& b = g[(k + 69) % 256];
            const float row[16] = {g[k].x, g[k].y, g[k].z, 0.0f, a.y, a.z, a.x, 0.0f,
                                   b.z,    b.x,    b.y,    0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
            for (int t = 0; t < 16; ++t)
                ASSERT_FLOAT_EQ(flow[k * 16 + t], row[t]) << t;
        }
        // Row 200 by name: gradients 200, 237 and 13, then zero.
        const float* row200 = &flow[200 * 16];
        EXPECT_EQ(Core::Vector3(row200[0], row200[1], row200[2]), g[200]);
        EXPECT_EQ(Core::Vector3(row200[6], row200[4], row200[5]), g[237]);
        EXPECT_EQ(Core::Vector3(row200[9], row200[10], row200[8]), g[13]);
        for (int t = 12; t < 16; ++t)
            EXPECT_EQ(row200[t], 0.0f);
        if (c.speed == 0.0f)
            for (uint32_t k = 0; k < 256; ++k)
            {
                EXPECT_NEAR(flow[k * 16 + 0], expected.m_baseGradients[k].x, 1e-6f) << k;
                EXPECT_NEAR(flow[k * 16 + 1], expected.m_baseGradients[k].y, 1e-6f) << k;
                EXPECT_NEAR(flow[k * 16 + 2], expected.m_baseGradients[k].z, 1e-6f) << k;
            }
        node.m_shader = nullptr;
        m_record.m_positionVolume.Reset();
    }
}

// One triangle a depth slice, and the grid size of the position volume.
TEST_F(VoxelCurlNoiseAffectorNodeGLTest, TheSlicesAndTheGridFollowThePositionVolume)
{
    if (NoDevice())
        GTEST_SKIP();
    CompileProbe("VoxelCurlNoise");
    const float zero[4] = {};
    LeasePositions(64, 64, 32, zero);
    VoxelCurlNoiseAffectorNode node;
    node.m_shader = m_shader.Get();
    node.m_voxelData = &m_record;
    RenderContext ctx;
    node.VoxelCurlNoise(ctx);
    EXPECT_EQ(node.m_sliceGeometry->m_vertexCount, 96u);
    EXPECT_EQ(node.m_sliceGeometry->m_primitiveCount, 32u);
    const Core::Vector3 size = Value<Core::Vector3>("GRIDSIZE");
    EXPECT_EQ(size, Core::Vector3(64.0f, 64.0f, 32.0f));
    const Core::Vector3 inverse = Value<Core::Vector3>("INVGRIDSIZE");
    EXPECT_EQ(inverse, Core::Vector3(0.015625f, 0.015625f, 0.03125f));
    struct Ints
    {
        int32_t x, y, z;
    };
    const Ints dims = Value<Ints>("GRIDDIMENSIONS");
    EXPECT_EQ(dims.x, 64);
    EXPECT_EQ(dims.y, 64);
    EXPECT_EQ(dims.z, 32);
    EXPECT_EQ(Value<int32_t>("BRICKSIZE"), 4);
    EXPECT_EQ(m_record.m_positionVolume->m_desc.depth, 32u);
    node.m_shader = nullptr;
}

// An effect without the pass draws nothing into the new volume: the record
// keeps its volume and the positions in it, so the simulation goes on.
TEST_F(VoxelCurlNoiseAffectorNodeGLTest, AnEffectWithoutThePassKeepsTheOldVolume)
{
    if (NoDevice())
        GTEST_SKIP();
    CompileProbe("SomethingElse");
    const float start[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    LeasePositions(4, 4, 3, start);
    const D3D11::VolumeTexture* before = m_record.m_positionVolume.Get();
    VoxelCurlNoiseAffectorNode node;
    node.m_shader = m_shader.Get();
    node.m_voxelData = &m_record;
    RenderContext ctx;
    ctx.m_time = 1.0f;
    // Checked after every step: a volume given back and leased again in
    // the next step would hide a replacement.
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        node.VoxelCurlNoise(ctx);
        ASSERT_EQ(m_record.m_positionVolume.Get(), before);
        const std::vector<float> positions = ReadPositions();
        ASSERT_EQ(positions.size(), size_t(4 * 4 * 3 * 4));
        for (size_t i = 0; i < positions.size(); ++i)
            ASSERT_EQ(positions[i], start[i % 4]) << i;
    }
    node.m_shader = nullptr;
}

} // namespace VoxelCurlNoiseTesting
} // namespace Halvenmark::Fwd
