/*
 * Checks which particles reach a field's colour and velocity grids, and in which cells, as the
 * emitter's link, transform and options change. SetUp wires two one-particle emitters into a
 * system and a field emitter below a field root, leaving the field emitter unlinked. A test links
 * it to a node, calls RunFrames, and reads the grids back through Colours or ReadHalves.
 * Particles, links and the frame counter carry over from one RunFrames call to the next within a
 * test, so tests that loop set what they need anew on each pass.
 */
#include "Fwd/Fields/FieldParticleEmitterNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Particles/Renderers/ParticleGPUSortedPointRenderNode.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/HalfToFloat.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

// The particle emitter below a field root in a scene on the software
// rasteriser: a particle system emits real particles, the scene's frame
// runs the system, the emitter's submission and the root's step, and the
// field's grids are read back against where the particles stand.

namespace Halvenmark::Fwd {
namespace {

using Format = Platform::Gpu::Format;
// The node's square spans -1 to 1, so a cell is 2 / 16 = 0.125 wide and the centre falls on the
// edge between cells 7 and 8.
constexpr uint32_t kParticleFieldSize = 16;
constexpr uint32_t kParticleFrameSize = 32;

struct ParticleFieldTexel
{
    float r = 0, g = 0, b = 0, a = 0;
};

// A point emitter of one particle of a long, steady life at (x, y).
void MakeOneParticleEmitter(ParticleGPUPrimitiveEmitterNode& emitter, float x, float y)
{
    // A rate of 600 over steps of 1/60 asks for about 10 particles a frame, so one appears early,
    // and the maximum of 1 keeps it alone. The life of 100 far outlasts the few frames a test
    // runs, and no fade-in or random life makes the particle's brightness depend on when it is
    // read.
    emitter.SetEndTime(Scenegraph::Testing::kLongTime);
    emitter.m_emitterType = ParticleGPUPrimitiveEmitterNode::kPoint;
    emitter.m_maxParticleCount.m_value = 1.0f;
    emitter.m_emissionRate.m_value = 600.0f;
    emitter.m_fadeInTime.m_value = 0.0f;
    emitter.m_lifeRandomness.m_value = 0.0f;
    emitter.m_life.m_value = 100.0f;
    emitter.m_transform[Scenegraph::Node::PositionX].m_value = x;
    emitter.m_transform[Scenegraph::Node::PositionY].m_value = y;
}

class FieldParticleEmitterGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        Fwd::Test::FwdDeviceGLTest::SetUp();
        // Without a device the members below stay null, so each test checks NoDevice before it
        // touches them.
        if (NoDevice())
            return;
        m_scene = std::make_unique<Scene>();
        m_system = std::make_unique<ParticleGPUNode>();
        m_left = std::make_unique<ParticleGPUPrimitiveEmitterNode>();
        m_right = std::make_unique<ParticleGPUPrimitiveEmitterNode>();
        m_field = std::make_unique<FieldNode>();
        m_emitter = std::make_unique<FieldParticleEmitterNode>();
        for (Scenegraph::BaseNode* node : std::vector<Scenegraph::BaseNode*>{
                 &m_scene->m_root, &m_camera, m_system.get(), m_field.get(), m_emitter.get()})
            node->SetEndTime(Scenegraph::Testing::kLongTime);
        MakeOneParticleEmitter(*m_left, -0.5f, 0.0f);
        MakeOneParticleEmitter(*m_right, 0.5f, 0.0f);
        // The tree is given raw pointers, while the fixture's members own the nodes. TearDown
        // therefore has to detach them before it destroys them.
        m_scene->m_root.AddChild(&m_camera);
        m_scene->m_root.AddChild(m_system.get());
        m_scene->m_root.AddChild(m_field.get());
        m_system->AddChild(m_left.get());
        m_system->AddChild(m_right.get());
        m_field->AddChild(m_emitter.get());
        // Asks for more room than the two emitters need with their maximum of one particle each.
        m_system->CreateRenderJobs(ParticleGPUNode::CapacityFromNumParticles(8));
        // Each frame's field holds that frame's splats alone.
        m_field->m_gridWidth = kParticleFieldSize;
        m_field->m_gridHeight = kParticleFieldSize;
        m_field->m_clearEveryFrame = 1;
        m_emitter->m_intensityScale.m_value = 1.0f;
        m_emitter->m_velocityAmount.m_value = 1.0f;
        m_emitter->m_outputVelocities = 1;
        // The expected cells depend on this size: a splat at the centre must fill cells 7 and 8 in
        // both directions, yet leave those below 5 and above 10 dark.
        m_emitter->PointRenderer().m_particleSize.m_value = 10.0f;
        // The scene needs a target to draw into; the tests read the field's grids and not this
        // image.
        m_frame = RenderCache()->LeaseRenderTarget(kParticleFrameSize, kParticleFrameSize, Format::R8G8B8A8_Unorm, 1);
    }
    void TearDown() override
    {
        // SetUp makes the scene, system and field together or not at all, so one check covers the
        // three.
        if (m_scene)
        {
            // The links between nodes go first, so that no parent still lists a child when the
            // resets below destroy it.
            m_scene->m_root.ClearChildren();
            m_system->ClearChildren();
            m_field->ClearChildren();
        }
        m_emitter.reset();
        m_field.reset();
        m_left.reset();
        m_right.reset();
        m_system.reset();
        m_scene.reset();
        m_frame.Reset();
        Fwd::Test::FwdDeviceGLTest::TearDown();
    }

    // Three frames of the scene, as the player draws them.
    void RunFrames(int frames = 3)
    {
        D3D11::RenderTarget* frame = m_frame.Get();
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        // Done on every call, since a test may have changed the tree or moved nodes since the last
        // one.
        m_scene->RebuildTransformPaths();
        for (int i = 0; i < frames; ++i)
        {
            m_ctx.m_outputWidth = kParticleFrameSize;
            m_ctx.m_outputHeight = kParticleFrameSize;
            // The previous time is taken before the counter moves on, so frames join without a
            // gap, across calls too. After three frames the next one runs from 1 + 3/60 = 1.05 to
            // 1 + 4/60.
            m_ctx.m_prevTime = 1.0f + float(m_frameIndex) / 60.0f;
            m_ctx.m_time = 1.0f + float(++m_frameIndex) / 60.0f;
            m_ctx.m_timeStep = 1.0f / 60.0f;
            m_scene->RenderScene(m_ctx, false);
            m_scene->EndFrame(m_ctx);
        }
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    }

    // A null texture gives an empty list, which the caller's size check then reports.
    std::vector<float> ReadHalves(D3D11::Texture* texture)
    {
        std::vector<float> values;
        if (!texture)
            return values;
        const std::vector<uint8_t> bytes = Read(*texture);
        std::vector<uint16_t> halves(bytes.size() / 2);
        std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
        for (uint16_t half : halves)
            values.push_back(HalvenmarkResource::HalfToFloat(half));
        return values;
    }
    // Valid only once RunFrames has made a 2D field, as the colour target is used without a null
    // check. Four halves make a texel, so the 16 x 16 grid gives 1024 values and 256 texels.
    std::vector<ParticleFieldTexel> Colours()
    {
        const std::vector<float> values = ReadHalves(m_field->m_colourTarget2D->m_texture.Get());
        std::vector<ParticleFieldTexel> texels(values.size() / 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = {values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]};
        return texels;
    }
    // Cell (4, 7) is texel 7 x 16 + 4 = 116. There is no range check, so the list must hold the
    // full grid.
    static const ParticleFieldTexel& At(const std::vector<ParticleFieldTexel>& texels, uint32_t x, uint32_t y)
    {
        return texels[y * kParticleFieldSize + x];
    }
    // Asks for nearly full white and alpha, whereas LitCount takes any alpha above 0. A faint cell
    // at the rim of a splat is thus counted there but not lit here.
    static bool Lit(const std::vector<ParticleFieldTexel>& texels, uint32_t x, uint32_t y)
    {
        const ParticleFieldTexel& t = At(texels, x, y);
        return t.r > 0.99f && t.g > 0.99f && t.b > 0.99f && t.a > 0.99f;
    }
    static uint32_t LitCount(const std::vector<ParticleFieldTexel>& texels)
    {
        uint32_t n = 0;
        for (const ParticleFieldTexel& t : texels)
            n += t.a > 0.0f ? 1 : 0;
        return n;
    }
    // The live particles' positions and velocities.
    std::vector<std::pair<Core::Vector4, Core::Vector4>> LiveParticles()
    {
        // Position and velocity of a particle share one index in the two buffers. The w of the
        // position is its remaining life, so slots at 0 or below are skipped.
        ParticleBufferSet& buffers = m_system->m_preRenderJob->m_buffers;
        const auto positions = Platform::Gpu::Test::ReadBufferAs<Core::Vector4>(
            m_device, m_context, buffers.m_positionLife->m_buffer.Get());
        const auto velocities = Platform::Gpu::Test::ReadBufferAs<Core::Vector4>(
            m_device, m_context, buffers.m_velocityTime->m_buffer.Get());
        std::vector<std::pair<Core::Vector4, Core::Vector4>> live;
        for (size_t i = 0; i < positions.size() && i < velocities.size(); ++i)
            if (positions[i].w > 0.0f)
                live.push_back({positions[i], velocities[i]});
        return live;
    }

    std::unique_ptr<Scene> m_scene;
    // Held by value, so it outlives TearDown, which has already taken it out of the tree by then.
    Fwd::Test::StraightCamera m_camera;
    std::unique_ptr<ParticleGPUNode> m_system;
    std::unique_ptr<ParticleGPUPrimitiveEmitterNode> m_left;
    std::unique_ptr<ParticleGPUPrimitiveEmitterNode> m_right;
    std::unique_ptr<FieldNode> m_field;
    std::unique_ptr<FieldParticleEmitterNode> m_emitter;
    D3D11::RenderTargetLease m_frame;
    RenderContext m_ctx;
    // Frames drawn so far in this test; it is not set back between RunFrames calls, so time only
    // moves forward.
    int m_frameIndex = 0;
};

// Linking one emitter of the system draws its particle alone; linking the
// system draws both; an emitter outside any system, or no link, draws
// nothing and counts no emission.
TEST_F(FieldParticleEmitterGLTest, ALinkedEmitterDrawsItsParticlesAloneAndTheSystemAll)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        Scenegraph::BaseNode* link;
        bool left, right;
    };
    // Never added to m_system, so there is no system to be found from it.
    ParticleGPUPrimitiveEmitterNode stray;
    for (const Case& c : {Case{"left emitter", m_left.get(), true, false},
                          Case{"right emitter", m_right.get(), false, true},
                          Case{"system", m_system.get(), true, true}, Case{"nothing", nullptr, false, false},
                          Case{"emitter outside a system", &stray, false, false}})
    {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the link and the count of the case before are cleared.
        // Its splats need no clearing, because the field is emptied every frame.
        m_emitter->m_particleNodeInput.ClearNodes();
        if (c.link)
            m_emitter->m_particleNodeInput.AddNode(c.link);
        m_emitter->m_emitCount = 0;
        RunFrames();
        // The two cases without a system come after one that had it, so this also shows that the
        // old system is not kept.
        EXPECT_EQ(m_emitter->m_particleSystem, c.left || c.right ? m_system.get() : nullptr);
        EXPECT_EQ(m_emitter->m_emitCount > 0, c.left || c.right);
        const std::vector<ParticleFieldTexel> texels = Colours();
        ASSERT_EQ(texels.size(), size_t(kParticleFieldSize) * kParticleFieldSize);
        // x = -0.5 and 0.5 of the node's square are columns 4 and 11.
        EXPECT_EQ(Lit(texels, 4, 7), c.left);
        // 0.5 falls on (0.5 + 1) x 8 = 12, the edge between columns 11 and 12, and y = 0 on the
        // edge between rows 7 and 8, so the splat covers both neighbours and either would do for
        // the check.
        EXPECT_EQ(Lit(texels, 11, 7), c.right);
        // Column 8 lies between the two particles and must stay dark even when both are drawn.
        EXPECT_FALSE(Lit(texels, 8, 7));
        EXPECT_EQ(LitCount(texels) > 0, c.left || c.right);
    }
}

// The splat camera: the view inverse(node world) x translation (0, 0, 10),
// an orthographic 2 x 2 projection over -100..100 with y mirrored; so the
// node's square covers the field, a particle at the node's (0.5, 0.5) lands
// in the bottom right quarter and one outside the square changes nothing.
TEST_F(FieldParticleEmitterGLTest, TheNodesSquareCoversTheFieldWithYMirrored)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Matrix world;
    world.SetScaling(2.0f, 2.0f, 2.0f);
    // Row 3 holds the translation, so products apply from left to right. With the scale of 2 the
    // order shows in the result: the inverse first and then the shift puts the depth offset at 10,
    // the other way round at 5.
    world.m[3][0] = 0.25f;
    Core::Matrix inverse, back, orthographic, mirror;
    inverse.Invert(world, false);
    back.SetTranslation(0.0f, 0.0f, 10.0f);
    orthographic.SetOrthographic(2.0f, 2.0f, -100.0f, 100.0f);
    mirror.SetScaling(1.0f, -1.0f, 1.0f);
    EXPECT_EQ(FieldParticleEmitterNode::FieldView2D(world), inverse * back);
    EXPECT_EQ(FieldParticleEmitterNode::FieldProjection2D(), orthographic * mirror);
    // The 3D view has neither the shift by 10 nor an orthographic step; the node's cube is used as
    // it is.
    EXPECT_EQ(FieldParticleEmitterNode::FieldView3D(world), inverse);
    EXPECT_EQ(FieldParticleEmitterNode::FieldProjection3D(), mirror);

    // The node twice the field's size: (1, 1) is its (0.5, 0.5), (3, 0)
    // lies outside its square.
    for (Scenegraph::Node::TransformEnvelope axis : {Scenegraph::Node::ScaleX, Scenegraph::Node::ScaleY,
                                                     Scenegraph::Node::ScaleZ})
        m_emitter->m_transform[axis].m_value = 2.0f;
    // Under the scale of 2, (1, 1) becomes (0.5, 0.5). The column is (0.5 + 1) x 8 = 12, and y
    // mirrored to -0.5 gives row (1 + 0.5) x 8 = 12.
    m_left->m_transform[Scenegraph::Node::PositionX].m_value = 1.0f;
    m_left->m_transform[Scenegraph::Node::PositionY].m_value = 1.0f;
    // 3 / 2 = 1.5 is beyond the square's edge at 1.
    m_right->m_transform[Scenegraph::Node::PositionX].m_value = 3.0f;
    m_emitter->m_particleNodeInput.AddNode(m_left.get());
    RunFrames();
    std::vector<ParticleFieldTexel> texels = Colours();
    EXPECT_TRUE(Lit(texels, 12, 12));
    // Row 3 would be lit if y were not mirrored, and column 3 in the next check if x were.
    EXPECT_FALSE(Lit(texels, 12, 3));
    EXPECT_FALSE(Lit(texels, 3, 12));
    m_emitter->m_particleNodeInput.ClearNodes();
    m_emitter->m_particleNodeInput.AddNode(m_right.get());
    RunFrames();
    // Shows that the link did resolve, so the dark field comes from the particle's place and not
    // from a missing system.
    EXPECT_EQ(m_emitter->m_particleSystem, m_system.get());
    EXPECT_EQ(LitCount(Colours()), 0u);
}

// One white particle at the node's centre lights the centre cells and adds
// its velocity x "Velocity Amount" there; with "Output Velocities" off the
// velocity field is left as it was.
TEST_F(FieldParticleEmitterGLTest, AParticleAtTheCentreLightsTheCentreAndAddsItsScaledVelocity)
{
    if (NoDevice())
        GTEST_SKIP();
    // The particle takes its emitter's first move as its velocity: 30 x the
    // move x "Emission Velocity".
    m_system->RemoveChild(m_right.get());
    m_left->m_transform[Scenegraph::Node::PositionX].m_value = 0.0f;
    m_emitter->m_particleNodeInput.AddNode(m_left.get());
    RunFrames();
    // By the rule above the move gives 30 x 0.02 = 0.6 and 30 x -0.01 = -0.3, of which the amount
    // of 0.5 adds 0.3 and -0.15 to the field. The checks take the velocity read back from the
    // buffer instead of these figures.
    m_left->m_transform[Scenegraph::Node::PositionX].m_value = 0.02f;
    m_left->m_transform[Scenegraph::Node::PositionY].m_value = -0.01f;
    m_left->m_emissionVelocity.m_value = 1.0f;
    m_emitter->m_velocityAmount.m_value = 0.5f;
    // The pass with output on comes first, so the second one also shows that no velocity is left
    // over from it.
    for (int32_t output : {1, 0})
    {
        SCOPED_TRACE(output);
        m_emitter->m_outputVelocities = output;
        RunFrames(1);
        const auto live = LiveParticles();
        ASSERT_EQ(live.size(), 1u);
        const Core::Vector4 p = live[0].first, v = live[0].second;
        // 0.03 is under a quarter of a 0.125 wide cell, so the splat still sits over the four
        // centre cells.
        ASSERT_LT(std::fabs(p.x), 0.03f);
        ASSERT_LT(std::fabs(p.y), 0.03f);
        // A velocity near 0 would let the comparison below pass without any velocity being
        // written.
        ASSERT_GT(std::fabs(v.x), 0.1f);
        ASSERT_GT(std::fabs(v.y), 0.05f);
        const std::vector<ParticleFieldTexel> texels = Colours();
        const std::vector<float> velocities = ReadHalves(m_field->GetVelocityTexture2D());
        ASSERT_EQ(velocities.size(), size_t(kParticleFieldSize) * kParticleFieldSize * 2);
        for (uint32_t y = 0; y < kParticleFieldSize; ++y)
            for (uint32_t x = 0; x < kParticleFieldSize; ++x)
            {
                const bool centre = (x == 7 || x == 8) && (y == 7 || y == 8);
                // Cells 5, 6, 9 and 10 around the centre hold the rim of the splat, where the
                // value depends on its exact shape, so their colour is not checked.
                const bool far = x < 5 || x > 10 || y < 5 || y > 10;
                if (centre)
                {
                    EXPECT_TRUE(Lit(texels, x, y)) << x << ", " << y;
                }
                if (far)
                {
                    EXPECT_EQ(At(texels, x, y).a, 0.0f) << x << ", " << y;
                }
                // The velocity grid has two halves per cell, so cell (7, 7) starts at (7 x 16 + 7)
                // x 2 = 238.
                const float* cell = &velocities[(y * kParticleFieldSize + x) * 2];
                if (centre && output)
                {
                    EXPECT_NEAR(cell[0], v.x * 0.5f, 0.01f) << x << ", " << y;
                    EXPECT_NEAR(cell[1], v.y * 0.5f, 0.01f) << x << ", " << y;
                }
                // With the output off every cell has to be exactly 0, the centre and the rim
                // included.
                if (far || !output)
                {
                    EXPECT_EQ(cell[0], 0.0f) << x << ", " << y;
                    EXPECT_EQ(cell[1], 0.0f) << x << ", " << y;
                }
            }
    }
}

// "Emit Once" splats on the first step after a reset only.
TEST_F(FieldParticleEmitterGLTest, EmitOnceSplatsOnlyOnTheFirstStepAfterAReset)
{
    if (NoDevice())
        GTEST_SKIP();
    // Without the clearing set in SetUp, a splat made in one frame is still there in the frames
    // after it.
    m_field->m_clearEveryFrame = 0;
    m_emitter->m_emitOnce = 1;
    m_emitter->m_particleNodeInput.AddNode(m_system.get());
    RunFrames(1);
    const int32_t first = m_emitter->m_emitCount;
    RunFrames(2);
    // The first frame may pass without a splat, so 0 and 1 are both accepted here; after three
    // frames it must be exactly 1. The system's two particles count as one emission.
    EXPECT_LE(first, 1);
    EXPECT_EQ(m_emitter->m_emitCount, 1);
    m_field->m_resetPending = 1;
    RunFrames(1);
    // The count is 1 and not 2, so it does not add up across the reset. The lit cell then shows
    // that the splat is in the field.
    EXPECT_EQ(m_emitter->m_emitCount, 1);
    EXPECT_TRUE(Lit(Colours(), 4, 7));
}

// In a 3D field each particle lands in the slice of its depth over the
// node's cube, the same cells lit as in 2D but not mirrored.
TEST_F(FieldParticleEmitterGLTest, A3DFieldTakesTheParticleInTheSliceOfItsDepth)
{
    if (NoDevice())
        GTEST_SKIP();
    // A depth above one cell makes the field 3D, and its colour is then read from m_colourVolume
    // instead of the 2D target.
    m_field->m_gridDepth = kParticleFieldSize;
    m_left->m_transform[Scenegraph::Node::PositionY].m_value = 0.5f;
    m_left->m_transform[Scenegraph::Node::PositionZ].m_value = 0.5f;
    m_emitter->m_particleNodeInput.AddNode(m_left.get());
    RunFrames();
    ASSERT_NE(m_field->m_colourVolume, nullptr);
    const std::vector<uint8_t> bytes =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, m_field->m_colourVolume->m_texture.Get(), 0);
    // Eight bytes are the four halves of a cell, so the volume takes 16 x 16 x 16 x 8 = 32768
    // bytes. The copy and the indexing below rely on this size.
    ASSERT_EQ(bytes.size(), size_t(kParticleFieldSize) * kParticleFieldSize * kParticleFieldSize * 8);
    std::vector<uint16_t> halves(bytes.size() / 2);
    std::memcpy(halves.data(), bytes.data(), bytes.size());
    uint32_t lit = 0;
    for (uint32_t z = 0; z < kParticleFieldSize; ++z)
        for (uint32_t y = 0; y < kParticleFieldSize; ++y)
            for (uint32_t x = 0; x < kParticleFieldSize; ++x)
            {
                // The + 3 picks alpha, with x fastest and z slowest: cell (4, 12, 12) is at ((12 x
                // 16 + 12) x 16 + 4) x 4 + 3 = 13075.
                const size_t i = ((size_t(z) * kParticleFieldSize + y) * kParticleFieldSize + x) * 4 + 3;
                if (HalvenmarkResource::HalfToFloat(halves[i]) <= 0.0f)
                    continue;
                ++lit;
                // (-0.5, 0.5, 0.5) of the cube: column 4, row 12, slice 12.
                EXPECT_TRUE(x == 3 || x == 4) << x;
                // 0.5 falls on the edge (0.5 + 1) x 8 = 12 between rows 11 and 12, so both may be
                // lit; the slice check allows one more on the far side.
                EXPECT_TRUE(y == 11 || y == 12) << y;
                EXPECT_TRUE(z >= 11 && z <= 13) << z;
            }
    // The checks in the loop run for lit cells only, so an empty volume would pass without this
    // one.
    EXPECT_GT(lit, 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
