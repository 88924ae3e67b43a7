#include "Fwd/Water/WaterHeightfieldNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/System/PressureFloor.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Scene.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

// The water heightfield node: its forces from the pressure floor, the
// solver settings it hands on each frame, and its surface drawn through a
// scene's frame on the software rasteriser.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;
using Testing::Rgba;

constexpr int32_t kWaterFloorSide = 128;
constexpr int32_t kWaterTestGrid = 32;
constexpr uint32_t kWaterFrame = Fwd::Test::kFrameSize;

float WaterBoundFloat(BaseShader* shader, const char* semantic)
{
    const Platform::Effects::EffectRuntime* runtime = shader->GetEffect();
    const int variable = runtime->GetEffect().FindVariableBySemantic(semantic);
    float value = -12345.0f;
    EXPECT_TRUE(runtime->GetValue(variable, &value, 4)) << semantic;
    return value;
}

TEST(WaterHeightfieldNodeTest, TypeCodeEnvelopesAndTheDampeningFactor)
{
    WaterHeightfieldNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 3u * 1481u);
    EXPECT_TRUE(node.IsAKindOf(1481));
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    Scenegraph::Node plain;
    Core::Envelope* plainEnvelopes[64] = {};
    const int32_t transformCount = plain.GetEnvelopes(plainEnvelopes, 64);
    ASSERT_EQ(count, transformCount + 6);
    const char* names[] = {"Simulation Speed", "Base Speed", "Base Length", "Z Scale", "Velocity Dampening",
                           "Normal Displacement"};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(std::string(envelopes[transformCount + i]->m_name), names[i]);
    const float defaults[] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(envelopes[transformCount + i]->m_currentValue, defaults[i]) << names[i];

    struct Case
    {
        float step, dampening, factor;
    };
    const Case cases[] = {{1.0f / 60.0f, 30.0f, 0.5f}, {1.0f / 60.0f, 60.0f, 0.0f}, {0.5f, 3.0f, 0.0f},
                          {1.0f / 60.0f, 0.0f, 1.0f},  {0.0f, 1000.0f, 1.0f},       {0.1f, -5.0f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(WaterHeightfieldNode::DampeningFactor(c.step, c.dampening), c.factor)
            << c.step << " x " << c.dampening;
    EXPECT_NEAR(WaterHeightfieldNode::CellNoise(0), 0.151858f, 1e-6f);
    EXPECT_NEAR(WaterHeightfieldNode::CellNoise(1), 0.232386f, 1e-6f);
}

class WaterHeightfieldNodeGLTest : public Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        FwdDeviceGLTest::SetUp();
        if (NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_manager->ResetFrame();
        m_node = std::make_unique<WaterHeightfieldNode>();
        m_node->SetEndTime(kLongTime);
        m_node->m_solver.SetResolution(kWaterTestGrid, kWaterTestGrid);
        m_ctx.m_time = 1.0f;
        m_ctx.m_timeStep = 1.0f / 60.0f;
    }
    void TearDown() override
    {
        if (m_manager)
        {
            m_context->ClearState();
            m_manager->ResetFrame();
            m_node.reset();
            m_floor.reset();
            m_manager.reset();
        }
        FwdDeviceGLTest::TearDown();
    }

    // The floor the product reads, with every cell at `value`.
    void SetFloor(int32_t width, int32_t height, float value)
    {
        if (!m_floor)
            m_floor = std::make_unique<Core::PressureFloor>();
        const std::vector<float> cells(size_t(width) * size_t(height), value);
        m_floor->SetFrame(cells.data(), width, height);
    }
    int Frame()
    {
        m_manager->ResetFrame();
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        return m_manager->m_effectElements.GetCount();
    }
    // The frame's element, queued as the scene's traversal queues it and
    // drawn into a cleared float target by the transparent pass's draw. The
    // camera halves x and y and looks at the x-z plane from above.
    std::vector<Rgba> DrawQuad()
    {
        m_ctx.m_view = Core::Matrix(1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1);
        m_ctx.m_projection = Core::Matrix(0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.25f, 1);
        m_ctx.UpdateViewProjection();
        if (Frame() != 1)
            return {};
        auto* element = static_cast<EffectRenderElement*>(m_manager->m_effectElements[0]);
        D3D11::RenderTargetLease target =
            m_renderDevice->m_renderTargetCache->LeaseRenderTarget(kWaterFrame, kWaterFrame, Format::R32G32B32A32_Float, 1);
        if (!target)
            return {};
        target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        D3D11::RenderTarget* const targets[1] = {target.Get()};
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
        element->Draw(m_ctx, m_manager.get(), 1);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        return Testing::ToPixels(Read(*target->m_texture), size_t(kWaterFrame) * kWaterFrame);
    }
    std::vector<float> ReadForces()
    {
        D3D11::Texture* forces = m_node->GetForceTexture();
        if (!forces)
            return {};
        const std::vector<uint8_t> bytes = Read(*forces);
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    std::unique_ptr<RenderManager> m_manager;
    std::unique_ptr<WaterHeightfieldNode> m_node;
    std::unique_ptr<Core::PressureFloor> m_floor;
    RenderContext m_ctx;
};

// The solver steps by the frame step times "Simulation Speed" and damps by
// the frame step times "Velocity Dampening"; a speed of 0 writes no forces
// and freezes the water, but the quad is queued all the same.
TEST_F(WaterHeightfieldNodeGLTest, TheStepIsTheFrameStepTimesSimulationSpeed)
{
    if (NoDevice())
        GTEST_SKIP();
    SetFloor(kWaterFloorSide, kWaterFloorSide, 1.0f);
    m_node->m_simulationSpeed.m_currentValue = 2.0f;
    m_node->m_velocityDampening.m_currentValue = 30.0f;
    m_ctx.m_timeStep = 0.1f;
    EXPECT_EQ(Frame(), 1);
    BaseShader* solverEffect = m_node->m_solver.m_effect;
    ASSERT_NE(solverEffect, nullptr);
    EXPECT_FLOAT_EQ(WaterBoundFloat(solverEffect, "TIMEDELTA"), 0.2f);
    EXPECT_FLOAT_EQ(WaterBoundFloat(solverEffect, "VELOCITYDAMPENING"), 0.0f) << "0.1 x 30 is beyond 1";
    m_ctx.m_timeStep = 1.0f / 60.0f;
    m_node->m_simulationSpeed.m_currentValue = 1.0f;
    EXPECT_EQ(Frame(), 1);
    EXPECT_FLOAT_EQ(WaterBoundFloat(solverEffect, "TIMEDELTA"), 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(WaterBoundFloat(solverEffect, "VELOCITYDAMPENING"), 0.5f);
    EXPECT_EQ(m_node->m_noiseCounter, 2u * 128u * 128u);

    m_node->m_simulationSpeed.m_currentValue = 0.0f;
    const std::vector<float> before = ReadForces();
    EXPECT_EQ(Frame(), 1) << "a frozen surface is still drawn";
    EXPECT_EQ(WaterBoundFloat(solverEffect, "TIMEDELTA"), 0.0f);
    EXPECT_EQ(m_node->m_noiseCounter, 2u * 128u * 128u) << "no forces written";
    EXPECT_EQ(ReadForces(), before);
}

// From a 128 x 128 floor the force of each cell is 5 x noise x pressure,
// the noise hashed from a counter that moves on by one a cell; the first
// cells of a floor of pressure 1 with the counter at 0 are exact. The
// forces reach the water.
TEST_F(WaterHeightfieldNodeGLTest, FloorForcesAreFiveTimesHashedNoiseTimesPressure)
{
    if (NoDevice())
        GTEST_SKIP();
    SetFloor(kWaterFloorSide, kWaterFloorSide, 1.0f);
    Frame();
    ASSERT_NE(m_node->GetForceTexture(), nullptr);
    EXPECT_EQ(m_node->GetForceTexture()->m_desc.format, Format::R32_Float);
    std::vector<float> forces = ReadForces();
    ASSERT_EQ(forces.size(), size_t(kWaterFloorSide * kWaterFloorSide));
    EXPECT_NEAR(forces[0], 0.759292f, 1e-5f);
    EXPECT_NEAR(forces[1], 1.161931f, 1e-5f);
    for (size_t i = 0; i < forces.size(); ++i)
    {
        ASSERT_GE(forces[i], 0.6f) << i;
        ASSERT_LE(forces[i], 5.0f) << i;
    }
    EXPECT_EQ(m_node->m_noiseCounter, 16384u);

    // Cells of several pressures, 0 among them, in row order.
    std::vector<float> cells(size_t(kWaterFloorSide * kWaterFloorSide));
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = float(i % 5) * 0.75f;
    m_floor->SetFrame(cells.data(), kWaterFloorSide, kWaterFloorSide);
    Frame();
    EXPECT_EQ(m_node->m_noiseCounter, 32768u);
    forces = ReadForces();
    ASSERT_EQ(forces.size(), cells.size());
    for (size_t i = 0; i < cells.size(); ++i)
    {
        if (cells[i] == 0.0f)
        {
            ASSERT_EQ(forces[i], 0.0f) << i;
            continue;
        }
        ASSERT_NEAR(forces[i], 5.0f * WaterHeightfieldNode::CellNoise(uint32_t(16384 + i)) * cells[i], 1e-5f) << i;
        ASSERT_GE(forces[i], 0.6f * cells[i]) << i;
        ASSERT_LE(forces[i], 5.0f * cells[i]) << i;
    }

    // The second frame's forces raised the water inside its border.
    const std::vector<uint8_t> state = Read(*m_node->m_solver.m_stateTexture);
    std::vector<float> texels(state.size() / 4);
    std::memcpy(texels.data(), state.data(), texels.size() * 4);
    const size_t centre = (size_t(kWaterTestGrid / 2) * kWaterTestGrid + kWaterTestGrid / 2) * 4;
    EXPECT_GT(std::fabs(texels[centre]), 0.01f) << "the height of the centre texel";
}

// Without a floor nothing is written and the water only relaxes; a floor of
// another size makes the force texture again at its size.
TEST_F(WaterHeightfieldNodeGLTest, NoFloorWritesNothingAndAResizedFloorRemakesTheForces)
{
    if (NoDevice())
        GTEST_SKIP();
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(m_node->GetForceTexture(), nullptr);
    EXPECT_EQ(m_node->m_noiseCounter, 0u);

    SetFloor(kWaterFloorSide, kWaterFloorSide, 1.0f);
    Frame();
    ASSERT_NE(m_node->GetForceTexture(), nullptr);
    EXPECT_EQ(m_node->GetForceTexture()->m_desc.width, 128u);

    SetFloor(64, 32, 2.0f);
    Frame();
    ASSERT_NE(m_node->GetForceTexture(), nullptr);
    EXPECT_EQ(m_node->GetForceTexture()->m_desc.width, 64u);
    EXPECT_EQ(m_node->GetForceTexture()->m_desc.height, 32u);
    EXPECT_EQ(m_node->m_noiseCounter, 16384u + 2048u);
    const std::vector<float> forces = ReadForces();
    ASSERT_EQ(forces.size(), 2048u);
    EXPECT_NEAR(forces[0], 10.0f * WaterHeightfieldNode::CellNoise(16384), 1e-5f);

    // The floor goes: the texture stays as it was and nothing more is written.
    m_floor.reset();
    Frame();
    EXPECT_EQ(m_node->m_noiseCounter, 16384u + 2048u);
    EXPECT_EQ(ReadForces(), forces);
}

// Drawn through the render manager: a still surface has a flat normal map, so the
// colour image comes through unshifted, lit by the fixed light from
// straight above (1 + 0.8 x 0.1302^2 = 1.013559) with no rim (1): 0.25
// grey draws as 2 x 1.013559 x 0.25 = 0.50678, times the node's colour.
TEST_F(WaterHeightfieldNodeGLTest, AStillSurfaceDrawsTheImageLitFromAbove)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<float> grey(4 * 4 * 4, 0.25f);
    auto image = Core::MakeRefAdopted(new D3D11::Texture());
    ASSERT_TRUE(image->Create(4, 4, 1, Format::R32G32B32A32_Float, false, grey.data(), 4 * 16));
    m_node->m_colourImage = image.Get();
    m_node->m_colour = Core::Vector4(1.0f, 0.5f, 2.0f, 1.0f);

    m_node->m_normalDisplacement.m_currentValue = 0.3f;
    const std::vector<Rgba> pixels = DrawQuad();
    ASSERT_EQ(pixels.size(), size_t(kWaterFrame) * kWaterFrame);
    ASSERT_NE(m_node->m_solver.m_normalMap.Get(), nullptr);
    const float lit = 2.0f * 1.013559f * 0.25f;
    EXPECT_NEAR(lit, 0.50678f, 1e-5f);
    // The quad covers the middle half of the frame; its edges are left out.
    const int checked = Testing::ExpectPixels(
        pixels, kWaterFrame,
        [&](uint32_t x, uint32_t y) -> std::optional<Rgba> {
            if (x >= 9 && x <= 22 && y >= 9 && y <= 22)
                return Rgba{lit, 0.5f * lit, 2.0f * lit, 1.0f};
            if (x <= 6 || x >= 25 || y <= 6 || y >= 25)
                return Rgba{0.0f, 0.0f, 0.0f, 0.0f};
            return std::nullopt;
        },
        2e-4f);
    EXPECT_GT(checked, 300);
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

// The same still surface in a scene's frame: the traversal queues the
// node's quad and the frame's passes draw it. The node is stood up to face
// the camera, which halves x and y.
TEST_F(WaterHeightfieldNodeGLTest, AStillSurfaceInASceneFrameDrawsTheImageLitFromAbove)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<float> grey(4 * 4 * 4, 0.25f);
    auto image = Core::MakeRefAdopted(new D3D11::Texture());
    ASSERT_TRUE(image->Create(4, 4, 1, Format::R32G32B32A32_Float, false, grey.data(), 4 * 16));
    m_node->m_colourImage = image.Get();
    m_node->m_transform[Scenegraph::Node::RotationPitch].SetValue(1.5707963f);
    m_node->m_normalDisplacement.SetValue(0.3f);

    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    std::vector<Rgba> pixels;
    {
        Scene scene;
        Fwd::Test::FixedCamera camera;
        scene.m_root.SetEndTime(kLongTime);
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(m_node.get());
        scene.RebuildTransformPaths();
        scene.m_options.m_clearEnabled = true;
        D3D11::RenderTargetLease frame =
            cache.LeaseRenderTarget(kWaterFrame, kWaterFrame, Format::R8G8B8A8_Unorm, 1);
        ASSERT_TRUE(frame);
        frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        D3D11::RenderTarget* target = frame.Get();
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&target, 1, nullptr, false));
        RenderContext ctx;
        ctx.m_outputWidth = kWaterFrame;
        ctx.m_outputHeight = kWaterFrame;
        ctx.m_time = 1.0f;
        ctx.m_timeStep = 1.0f / 60.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        const std::vector<uint8_t> bytes = Read(*frame->m_texture);
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
            pixels.push_back({bytes[i] / 255.0f, bytes[i + 1] / 255.0f, bytes[i + 2] / 255.0f, bytes[i + 3] / 255.0f});
        scene.m_root.ClearChildren();
    }
    EXPECT_EQ(m_node->m_normalDisplacement.m_currentValue, 0.3f) << "the scene evaluated the node's envelopes";
    // Colour only: the transparent pass keeps the layer's alpha for itself.
    const float lit = 2.0f * 1.013559f * 0.25f;
    ASSERT_EQ(pixels.size(), size_t(kWaterFrame) * kWaterFrame);
    int checked = 0;
    for (uint32_t y = 9; y <= 22; ++y)
        for (uint32_t x = 9; x <= 22; ++x, ++checked)
        {
            const Rgba& p = pixels[size_t(y) * kWaterFrame + x];
            for (float channel : {p.r, p.g, p.b})
                ASSERT_NEAR(channel, lit, 1.0f / 255.0f) << x << ", " << y;
        }
    EXPECT_EQ(checked, 196);
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

// A substitute surface effect draws the quad with its "ColorNormal" or,
// lacking one, with its first technique.
TEST_F(WaterHeightfieldNodeGLTest, ASubstituteEffectDrawsTheQuadWithItsOwnTechnique)
{
    if (NoDevice())
        GTEST_SKIP();
    const char* flat = R"(
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4 FlatVS(float3 position : POSITION) : SV_Position { return mul(float4(position, 1.0), WorldViewProjection); }
float4 FlatPS() : SV_Target { return float4(0, 1, 0, 1); }
technique11 Flat { pass P0 { SetVertexShader(CompileShader(vs_5_0, FlatVS()));
                             SetPixelShader(CompileShader(ps_5_0, FlatPS())); } }
)";
    auto shader = Core::MakeRefAdopted(new BaseShader);
    ASSERT_TRUE(shader->CreateFromMemory("flat.fx", flat, std::strlen(flat), nullptr, nullptr, 0))
        << shader->GetLastError();
    m_node->m_currentShader = shader.Get();
    const std::vector<Rgba> pixels = DrawQuad();
    ASSERT_EQ(pixels.size(), size_t(kWaterFrame) * kWaterFrame);
    const Rgba centre = pixels[size_t(16) * kWaterFrame + 16];
    EXPECT_EQ(centre.g, 1.0f);
    EXPECT_EQ(centre.r, 0.0f);
    m_manager->ResetFrame();
    m_node->m_currentShader = nullptr;
}

} // namespace
} // namespace Halvenmark::Fwd
