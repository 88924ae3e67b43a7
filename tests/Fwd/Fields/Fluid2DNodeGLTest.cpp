#include "Fwd/Fields/Fluid2DNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Math/Random.h"
#include "Core/System/PressureFloor.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Scene.h"
#include "Resource/HalfToFloat.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

// The Fluid 2D node: its dye and velocity forces from the pressure floor,
// the shared colour sequence, the restart, and its dye drawn through a
// scene's frame on the software rasteriser.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;
using Testing::Rgba;

constexpr float kFluidStep = 1.0f / 60.0f;
constexpr uint32_t kFluidFrame = Fwd::Test::kFrameSize;

float FluidNoise(uint32_t u)
{
    return float(Core::RandomHash(u)) * 0.88f * 2.3283064e-10f + 0.12f;
}

TEST(Fluid2DNodeTest, APlainTransformNodeWithItsRampInputFirstAndAnEmptyRampDyesWhite)
{
    Fluid2DNode node;
    EXPECT_EQ(node.GetNodeTypeId(), Scenegraph::Node::m_nodeTypeId) << "no type code of its own";
    EXPECT_EQ(node.m_solver.GetWidth(), 1024u);
    EXPECT_EQ(node.m_solver.GetHeight(), 1024u);
    EXPECT_EQ(node.m_solver.m_vorticityConfinementScale, 5.0f);
    EXPECT_EQ(node.m_solver.m_velocityDampening, 0.1f);
    EXPECT_EQ(node.m_solver.m_diffusion, 0.0f);

    Core::NodeInput* inputs[16] = {};
    ASSERT_GE(node.GetInputs(inputs, 16), 1);
    EXPECT_EQ(inputs[0], &node.m_colourRampInput);
    EXPECT_EQ(std::string(inputs[0]->m_name), "Colour Ramp");
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    Scenegraph::Node plain;
    Core::Envelope* plainEnvelopes[64] = {};
    const int32_t transformCount = plain.GetEnvelopes(plainEnvelopes, 64);
    ASSERT_EQ(count, transformCount + 3);
    EXPECT_EQ(std::string(envelopes[transformCount]->m_name), "Simulation Speed");
    EXPECT_EQ(std::string(envelopes[transformCount + 1]->m_name), "Velocity Scale");
    EXPECT_EQ(std::string(envelopes[transformCount + 2]->m_name), "Random Velocity Scale");

    // The dye: white without a ramp, the entry (counter mod entries) of a
    // linked one, and white again for a ramp with no entries, which has
    // nothing to pick.
    EXPECT_EQ(node.DyeColour(7).x, 1.0f);
    ColourRampNode ramp;
    ramp.m_colourCount = 3;
    ramp.m_colours[0] = Core::Vector4(1, 0, 0, 1);
    ramp.m_colours[1] = Core::Vector4(0, 1, 0, 1);
    ramp.m_colours[2] = Core::Vector4(0, 0, 1, 1);
    node.m_colourRampInput.AddNode(&ramp);
    ASSERT_EQ(node.m_colourRampInput.GetNumNodes(), 1);
    struct Case
    {
        uint32_t counter;
        float r, g, b;
    };
    for (const Case& c : {Case{0, 1, 0, 0}, Case{1, 0, 1, 0}, Case{5, 0, 0, 1}, Case{4000000000u, 0, 1, 0}})
    {
        const Core::Vector3 dye = node.DyeColour(c.counter);
        EXPECT_EQ(dye.x, c.r) << c.counter;
        EXPECT_EQ(dye.y, c.g) << c.counter;
        EXPECT_EQ(dye.z, c.b) << c.counter;
    }
    ramp.m_colourCount = 0;
    const Core::Vector3 white = node.DyeColour(3);
    EXPECT_EQ(white.x, 1.0f);
    EXPECT_EQ(white.y, 1.0f);
    EXPECT_EQ(white.z, 1.0f);
    node.m_colourRampInput.ClearNodes();
}

class Fluid2DNodeGLTest : public Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        FwdDeviceGLTest::SetUp();
        if (NoDevice())
            return;
        Fluid2DNode::s_swirlPhase = 0.0f;
        Fluid2DNode::s_colourCounter = 0;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_manager->ResetFrame();
        m_node = MakeNode();
        m_ctx.m_time = 1.0f;
        m_ctx.m_timeStep = kFluidStep;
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

    static std::unique_ptr<Fluid2DNode> MakeNode()
    {
        auto node = std::make_unique<Fluid2DNode>();
        node->SetEndTime(kLongTime);
        node->m_velocityScale.m_currentValue = 0.0f;
        node->m_randomVelocityScale.m_currentValue = 0.0f;
        return node;
    }
    // The floor the product reads, as a live frame.
    void SetFloor(const std::vector<float>& cells, int32_t width, int32_t height)
    {
        if (!m_floor)
            m_floor = std::make_unique<Core::PressureFloor>();
        m_floor->SetFrame(cells.data(), width, height);
    }
    int Frame(Fluid2DNode& node)
    {
        m_manager->ResetFrame();
        node.SubmitRenderJobs(m_ctx, m_manager.get());
        return m_manager->m_effectElements.GetCount();
    }
    std::vector<float> ReadFloats(D3D11::Texture* texture)
    {
        if (!texture)
            return {};
        const std::vector<uint8_t> bytes = Read(*texture);
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }
    // The density target's texel (0, 0) as floats.
    Rgba DensityAtOrigin(Fluid2DNode& node)
    {
        Rgba out{-1, -1, -1, -1};
        if (!node.m_solver.m_density)
            return out;
        const std::vector<uint8_t> bytes = Read(*node.m_solver.m_density->m_texture);
        if (bytes.size() < 8)
            return out;
        uint16_t halves[4];
        std::memcpy(halves, bytes.data(), 8);
        return {HalvenmarkResource::HalfToFloat(halves[0]), HalvenmarkResource::HalfToFloat(halves[1]),
                HalvenmarkResource::HalfToFloat(halves[2]), HalvenmarkResource::HalfToFloat(halves[3])};
    }

    std::unique_ptr<RenderManager> m_manager;
    std::unique_ptr<Fluid2DNode> m_node;
    std::unique_ptr<Core::PressureFloor> m_floor;
    RenderContext m_ctx;
};

// Below a tenth of a second of local time the fluid restarts every frame;
// after it the dye builds up. A one-cell floor fills the whole grid evenly;
// every frame adds a hundredth of alpha and the advection fades by
// 1 - 0.1 x dt.
TEST_F(Fluid2DNodeGLTest, BelowATenthOfASecondTheFluidRestartsEveryFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    SetFloor({1.0f}, 1, 1);
    const float fade = 1.0f - 0.1f * kFluidStep;
    m_ctx.m_time = 0.05f;
    EXPECT_EQ(Frame(*m_node), 1);
    // The dye is half floats: a few of their steps apart at most.
    EXPECT_NEAR(DensityAtOrigin(*m_node).a, 0.01f * fade, 5e-5f);
    Frame(*m_node);
    EXPECT_NEAR(DensityAtOrigin(*m_node).a, 0.01f * fade, 5e-5f) << "restarted before the forces went in";
    m_ctx.m_time = 1.0f;
    Frame(*m_node);
    EXPECT_NEAR(DensityAtOrigin(*m_node).a, (0.01f * fade + 0.01f) * fade, 1e-4f);
}

// Forces are written only in a frame with a step above 0, but the last
// ones are added every frame: at speed 0 the dye builds up unfaded.
TEST_F(Fluid2DNodeGLTest, ForcesAreWrittenOnlyWithAStepButAddedEveryFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    SetFloor({2.0f}, 1, 1);
    Frame(*m_node);
    EXPECT_EQ(m_node->m_noiseCounter, 3u);
    EXPECT_EQ(Fluid2DNode::s_colourCounter, 1u);
    const std::vector<float> written = ReadFloats(m_node->GetDensityForceTexture());
    const float before = DensityAtOrigin(*m_node).a;

    m_node->m_simulationSpeed.m_currentValue = 0.0f;
    Frame(*m_node);
    Frame(*m_node);
    EXPECT_EQ(m_node->m_noiseCounter, 3u) << "nothing written";
    EXPECT_EQ(Fluid2DNode::s_colourCounter, 1u);
    EXPECT_FLOAT_EQ(Fluid2DNode::s_swirlPhase, 0.005f);
    EXPECT_EQ(ReadFloats(m_node->GetDensityForceTexture()), written);
    EXPECT_NEAR(DensityAtOrigin(*m_node).a, before + 0.02f, 1e-4f);
    EXPECT_EQ(m_ctx.m_timeStep, kFluidStep) << "the frame's step is given back";
}

// From a 128 x 128 floor: the first cell's density force is the dye times
// the hashed noise (0.151858 for counter 0) times its pressure, alpha 1; a
// cell of pressure 0 gets (0, 0, 0, 1). The velocity force is the floor's
// motion, each component held to -0.3..0.3, times "Velocity Scale", plus
// the swirl of "Random Velocity Scale" x sin(phase)^2.
TEST_F(Fluid2DNodeGLTest, DyeIsHashedPressureAndMotionIsHeldToThreeTenths)
{
    if (NoDevice())
        GTEST_SKIP();
    const int32_t side = 128;
    std::vector<float> cells(size_t(side * side), 0.0f);
    cells[0] = 2.0f;
    // One hard press: the floor's motion field is strong around it.
    cells[size_t(64 * side + 64)] = 10.0f;
    SetFloor(cells, side, side);
    const std::vector<float> motion(m_floor->GetField(), m_floor->GetField() + size_t(side * side * 2));
    ASSERT_GT(*std::max_element(motion.begin(), motion.end()), 0.3f);
    ASSERT_LT(*std::min_element(motion.begin(), motion.end()), -0.3f);

    ColourRampNode ramp;
    ramp.m_colourCount = 2;
    ramp.m_colours[0] = Core::Vector4(0.5f, 0.25f, 1.0f, 1.0f);
    m_node->m_colourRampInput.AddNode(&ramp);
    m_node->m_velocityScale.m_currentValue = 2.0f;
    Frame(*m_node);
    EXPECT_EQ(m_node->m_noiseCounter, uint32_t(3 * side * side));

    const std::vector<float> density = ReadFloats(m_node->GetDensityForceTexture());
    ASSERT_EQ(density.size(), size_t(side * side * 4));
    const float first = 0.151858f * 2.0f;
    EXPECT_NEAR(density[0], 0.5f * first, 1e-5f);
    EXPECT_NEAR(density[1], 0.25f * first, 1e-5f);
    EXPECT_NEAR(density[2], 1.0f * first, 1e-5f);
    EXPECT_EQ(density[3], 1.0f);
    EXPECT_EQ(density[4], 0.0f);
    EXPECT_EQ(density[7], 1.0f) << "an unpressed cell still gains alpha";

    const std::vector<float> velocity = ReadFloats(m_node->GetVelocityForceTexture());
    ASSERT_EQ(velocity.size(), size_t(side * side * 2));
    int held = 0;
    for (size_t i = 0; i < velocity.size(); ++i)
    {
        const float want = std::clamp(motion[i], -0.3f, 0.3f) * 2.0f;
        ASSERT_NEAR(velocity[i], want, 1e-6f) << i;
        held += std::fabs(motion[i]) > 0.3f ? 1 : 0;
    }
    EXPECT_GT(held, 8);
    m_node->m_colourRampInput.ClearNodes();

    // The swirl: phase 1 gives e = sin(1)^2 at scale 1, with a unit
    // direction hashed from the next two counters.
    Fluid2DNode::s_swirlPhase = 1.0f;
    m_node->m_velocityScale.m_currentValue = 0.0f;
    m_node->m_randomVelocityScale.m_currentValue = 1.0f;
    const uint32_t u0 = m_node->m_noiseCounter;
    Frame(*m_node);
    EXPECT_FLOAT_EQ(Fluid2DNode::s_swirlPhase, 1.005f);
    const std::vector<float> swirl = ReadFloats(m_node->GetVelocityForceTexture());
    const float e = std::sin(1.0f) * std::sin(1.0f);
    for (const int32_t cell : {0, 1, 64 * side + 64, side * side - 1})
    {
        const int32_t i = cell / side, j = cell % side;
        const uint32_t u = u0 + 3u * uint32_t(cell);
        const float intensity = FluidNoise(u) * cells[size_t(cell)];
        const float s = std::fabs(std::sin(12.0f * float(j) / float(side) + intensity)) * e *
                        std::fabs(std::cos(13.0f * float(i) / float(side) + intensity + 0.3f));
        float qx = float(Core::RandomHash(u + 1)) * 2.0f * 2.3283064e-10f - 1.0f;
        float qy = float(Core::RandomHash(u + 2)) * 2.0f * 2.3283064e-10f - 1.0f;
        const float r = std::sqrt(qx * qx + qy * qy);
        qx /= r;
        qy /= r;
        EXPECT_NEAR(swirl[size_t(2 * cell)], qx * s, 1e-5f) << cell;
        EXPECT_NEAR(swirl[size_t(2 * cell + 1)], qy * s, 1e-5f) << cell;
    }
}

// The colour counter is shared: two nodes stepping in turn take alternate
// entries of one sequence. A linked ramp with no entries dyes white.
TEST_F(Fluid2DNodeGLTest, TwoNodesInterleaveOneColourSequenceAndAnEmptyRampDyesWhite)
{
    if (NoDevice())
        GTEST_SKIP();
    SetFloor({1.0f}, 1, 1);
    ColourRampNode ramp;
    ramp.m_colourCount = 3;
    ramp.m_colours[0] = Core::Vector4(1, 0, 0, 1);
    ramp.m_colours[1] = Core::Vector4(0, 1, 0, 1);
    ramp.m_colours[2] = Core::Vector4(0, 0, 1, 1);
    std::unique_ptr<Fluid2DNode> other = MakeNode();
    m_node->m_colourRampInput.AddNode(&ramp);
    other->m_colourRampInput.AddNode(&ramp);
    // Which channel carries the dye, frame by frame: node, other, node, other.
    const int channels[] = {0, 1, 2, 0};
    for (int k = 0; k < 4; ++k)
    {
        Fluid2DNode& node = k % 2 == 0 ? *m_node : *other;
        Frame(node);
        const std::vector<float> density = ReadFloats(node.GetDensityForceTexture());
        ASSERT_EQ(density.size(), 4u);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(density[size_t(c)] > 0.0f, c == channels[k]) << "frame " << k << " channel " << c;
    }
    EXPECT_EQ(Fluid2DNode::s_colourCounter, 4u);
    EXPECT_NEAR(Fluid2DNode::s_swirlPhase, 0.02f, 1e-6f);

    ramp.m_colourCount = 0;
    Frame(*m_node);
    const std::vector<float> density = ReadFloats(m_node->GetDensityForceTexture());
    ASSERT_EQ(density.size(), 4u);
    const float intensity = FluidNoise(m_node->m_noiseCounter - 3);
    EXPECT_NEAR(density[0], intensity, 1e-6f);
    EXPECT_NEAR(density[1], intensity, 1e-6f);
    EXPECT_NEAR(density[2], intensity, 1e-6f);
    m_node->m_colourRampInput.ClearNodes();
    other->m_colourRampInput.ClearNodes();
    other.reset();
}

class Fluid2DNodeDrawGLTest : public Fluid2DNodeGLTest
{
protected:
    // The frame's element, queued as the scene's traversal queues it and
    // drawn over a cleared float target by the transparent pass's draw. The
    // camera halves x and y and looks at the x-z plane from above.
    std::vector<Rgba> SceneFrame(const Rgba& clear)
    {
        m_ctx.m_view = Core::Matrix(1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1);
        m_ctx.m_projection = Core::Matrix(0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.25f, 1);
        m_ctx.UpdateViewProjection();
        if (Frame(*m_node) != 1)
            return {};
        auto* element = static_cast<EffectRenderElement*>(m_manager->m_effectElements[0]);
        D3D11::RenderTargetLease target = m_renderDevice->m_renderTargetCache->LeaseRenderTarget(
            kFluidFrame, kFluidFrame, Format::R32G32B32A32_Float, 1);
        if (!target)
            return {};
        target->Clear(clear.r, clear.g, clear.b, clear.a);
        D3D11::RenderTarget* const targets[1] = {target.Get()};
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
        element->Draw(m_ctx, m_manager.get(), 1);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        return Testing::ToPixels(Read(*target->m_texture), size_t(kFluidFrame) * kFluidFrame);
    }
    int ExpectQuad(const std::vector<Rgba>& pixels, const Rgba& inside, const Rgba& outside, float tolerance)
    {
        return Testing::ExpectPixels(
            pixels, kFluidFrame,
            [&](uint32_t x, uint32_t y) -> std::optional<Rgba> {
                if (x >= 9 && x <= 22 && y >= 9 && y <= 22)
                    return inside;
                if (x <= 6 || x >= 25 || y <= 6 || y >= 25)
                    return outside;
                return std::nullopt;
            },
            tolerance);
    }
};

// Without a floor no force is written and the fluid stays empty: the quad
// is drawn black.
TEST_F(Fluid2DNodeDrawGLTest, WithoutAFloorTheQuadDrawsTheEmptyFluidBlack)
{
    if (NoDevice())
        GTEST_SKIP();
    const Rgba grey{0.5f, 0.5f, 0.5f, 1.0f};
    const std::vector<Rgba> pixels = SceneFrame(grey);
    EXPECT_EQ(m_node->GetDensityForceTexture(), nullptr);
    EXPECT_EQ(m_node->GetVelocityForceTexture(), nullptr);
    EXPECT_EQ(m_node->m_noiseCounter, 0u);
    EXPECT_EQ(Fluid2DNode::s_colourCounter, 1u) << "the sequence moves on without a floor";
    EXPECT_GT(ExpectQuad(pixels, Rgba{0, 0, 0, 0}, grey, 1e-6f), 300);
}

// With a one-cell floor the dye is even over the grid, and the quad shows
// it times the colour times 20, all four channels.
TEST_F(Fluid2DNodeDrawGLTest, TheQuadShowsTheDyeTimesTheColourTimesTwenty)
{
    if (NoDevice())
        GTEST_SKIP();
    SetFloor({1.5f}, 1, 1);
    m_node->m_colour = Core::Vector4(1.0f, 0.5f, 0.25f, 2.0f);
    const std::vector<Rgba> pixels = SceneFrame(Rgba{0, 0, 0, 0});
    const Rgba dye = DensityAtOrigin(*m_node);
    const float fade = 1.0f - 0.1f * kFluidStep;
    const float intensity = FluidNoise(0) * 1.5f;
    EXPECT_NEAR(dye.r, 0.01f * intensity * fade, 2e-5f);
    EXPECT_NEAR(dye.a, 0.01f * fade, 5e-5f);
    const Rgba want{dye.r * 20.0f, dye.g * 0.5f * 20.0f, dye.b * 0.25f * 20.0f, dye.a * 2.0f * 20.0f};
    EXPECT_GT(ExpectQuad(pixels, want, Rgba{0, 0, 0, 0}, 1e-4f), 300);
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

// In a scene's frame the traversal queues the node's quad and the frame's
// passes draw the dye times the colour times 20. The node is stood up to
// face the camera, which halves x and y.
TEST_F(Fluid2DNodeGLTest, TheQuadInASceneFrameShowsTheDye)
{
    if (NoDevice())
        GTEST_SKIP();
    SetFloor({1.5f}, 1, 1);
    m_node->m_colour = Core::Vector4(4.0f, 2.0f, 1.0f, 1.0f);
    m_node->m_transform[Scenegraph::Node::RotationPitch].SetValue(1.5707963f);
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    std::vector<uint8_t> bytes;
    {
        Scene scene;
        Fwd::Test::FixedCamera camera;
        scene.m_root.SetEndTime(kLongTime);
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(m_node.get());
        scene.RebuildTransformPaths();
        scene.m_options.m_clearEnabled = true;
        D3D11::RenderTargetLease frame = cache.LeaseRenderTarget(kFluidFrame, kFluidFrame, Format::R8G8B8A8_Unorm, 1);
        ASSERT_TRUE(frame);
        D3D11::RenderTarget* target = frame.Get();
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&target, 1, nullptr, false));
        RenderContext ctx;
        ctx.m_outputWidth = kFluidFrame;
        ctx.m_outputHeight = kFluidFrame;
        ctx.m_time = 1.0f;
        ctx.m_timeStep = kFluidStep;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        bytes = Read(*frame->m_texture);
        scene.m_root.ClearChildren();
    }
    const Rgba dye = DensityAtOrigin(*m_node);
    EXPECT_GT(dye.r, 0.0f);
    const float want[3] = {dye.r * 4.0f * 20.0f, dye.g * 2.0f * 20.0f, dye.b * 20.0f};
    ASSERT_EQ(bytes.size(), size_t(kFluidFrame) * kFluidFrame * 4);
    // Colour only: the transparent pass keeps the layer's alpha for itself.
    for (uint32_t y = 9; y <= 22; ++y)
        for (uint32_t x = 9; x <= 22; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(bytes[(size_t(y) * kFluidFrame + x) * 4 + size_t(c)] / 255.0f, want[c], 1.0f / 255.0f)
                    << x << ", " << y << " channel " << c;
}

} // namespace
} // namespace Halvenmark::Fwd
