#include "Fwd/Particles/Affectors/ParticleGPUFieldAffectorNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FlowFieldNode.h"
#include "Fwd/ParticleAffectors/FieldGridTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"
#include "Scenegraph/Graph/Node.h"

// The field affector: its inputs, and on the software rasteriser particles,
// trail points and field cells taking the velocities of real field grids.

namespace Halvenmark::Fwd {
namespace {

using namespace AffectorTesting;
using Node = ParticleGPUFieldAffectorNode;

constexpr float kTolerance = 2e-3f;

void ExpectNear(const Float4& got, float x, float y, float z, const std::string& what)
{
    EXPECT_NEAR(got.x, x, kTolerance) << what;
    EXPECT_NEAR(got.y, y, kTolerance) << what;
    EXPECT_NEAR(got.z, z, kTolerance) << what;
}

TEST(ParticleGPUFieldAffectorNodeTest, InputsEnvelopesAndDefaults)
{
    Node node;
    EXPECT_TRUE(node.IsAKindOf(421));
    EXPECT_EQ(node.GetNodeTypeId(), 3u * 421u);
    Fwd::Test::ExpectLeadingInputs(node, {"Field Node", "Mask Node", "Affected Emitters", "Procedural Falloff"});
    for (uint32_t prime : {1489u, 1559u, 587u})
        EXPECT_TRUE(node.m_fieldNodeInput.AllowsNodeType(prime)) << prime;
    EXPECT_FALSE(node.m_fieldNodeInput.AllowsNodeType(421u));
    EXPECT_EQ(node.m_fieldNodeInput.m_connectionLimit, 1000);
    EXPECT_TRUE(node.m_maskNodeInput.AllowsNodeType(1483u));
    EXPECT_TRUE(node.m_maskNodeInput.AllowsNodeType(509u));
    Fwd::Test::ExpectOwnEnvelopes(node, {&node.m_velocityAmount, &node.m_randomness});
    EXPECT_EQ(node.m_velocityAmount.m_currentValue, 1.0f);
    EXPECT_EQ(node.m_randomness.m_currentValue, 0.0f);
    EXPECT_EQ(node.m_edgeBehaviour, 0u);
    EXPECT_EQ(node.m_applyMode, 0u);
    for (int32_t pass : {0, 1, 2, 3})
        EXPECT_EQ(node.RunsInPass(pass), pass == 1) << pass;
}

class ParticleGPUFieldAffectorNodeGLTest : public FieldGridGLTest
{
protected:
    void SetUp() override
    {
        FieldGridGLTest::SetUp();
        // The shared effect is made with the first affector on a device.
        m_affector = std::make_unique<Node>();
        m_affector->SetEndTime(100000);
        m_ctx.m_timeStep = 0.5f;
    }

    // A root whose whole grid holds one velocity.
    void MakeUniform(FieldNode& field, float x, float y, uint32_t depth = 1)
    {
        MakeGrid(field, 4, 4, depth);
        Fill(field, [&](uint32_t, uint32_t, uint32_t) { return Float4{x, y, 0.0f, 0.0f}; });
    }

    void TearDown() override
    {
        m_affector.reset();
        FieldGridGLTest::TearDown();
    }

    std::unique_ptr<Node> m_affector;
};

TEST_F(ParticleGPUFieldAffectorNodeGLTest, TheSharedEffectHasItsFourTechniques)
{
    if (NoDevice())
        GTEST_SKIP();
    ExpectEffectWith(m_affector->GetDefaultShader(), {"GenerateAffectorVelocities2D", "GenerateAffectorVelocities3D",
                                                 "GenerateTrailAffectorVelocities", "GenerateField2DVelocities"});
}

// A 2D root placed at (10, 0, 0) and scaled by 2: each particle takes the
// velocity of its own cell, turned into the world by the root's frame
// (twice the grid's) and by "Velocity Amount" 1.5, as its velocity or, as
// forces, added over the step; a particle beyond the grid keeps what it
// had.
TEST_F(ParticleGPUFieldAffectorNodeGLTest, A2DRootsVelocityIsTakenWhereEachParticleIs)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldNode field;
    MakeGrid(field, 16, 16, 1);
    const auto velocityAt = [](uint32_t x, uint32_t y) { return Float4{float(x) * 0.25f, -float(y) * 0.125f, 0, 0}; };
    Fill(field, [&](uint32_t x, uint32_t y, uint32_t) { return velocityAt(x, y); });
    Core::Matrix scale, move;
    scale.SetScaling(2.0f, 2.0f, 2.0f);
    move.SetTranslation(10.0f, 0.0f, 0.0f);
    field.m_worldMatrix = scale * move;
    m_affector->m_fieldNodeInput.AddNode(&field);
    m_affector->m_velocityAmount.m_currentValue = 1.5f;

    const uint32_t cells[][2] = {{3, 5}, {12, 9}, {0, 15}};
    std::vector<Float4> positions;
    for (const auto& cell : cells)
    {
        const Float4 c = CellCentre(cell[0], cell[1], 0, 16, 16, 1);
        positions.push_back(Float4{10.0f + 2.0f * c.x, 2.0f * c.y, 0.3f, 1.0f});
    }
    positions.push_back(Float4{13.0f, 0.0f, 0.0f, 1.0f});
    for (uint32_t mode : {Node::kApplyVelocities, Node::kApplyForces})
    {
        SCOPED_TRACE(mode);
        MakeParticles(positions);
        m_affector->m_applyMode = mode;
        m_affector->ApplyForces(m_ctx, m_buffers);
        const std::vector<Float4> written =
            ReadBuffer(mode == Node::kApplyVelocities ? m_buffers.m_velocityTime : m_buffers.m_affectorVelocity);
        // Forces act over the buffers' step of 0.5.
        const float k = 2.0f * 1.5f * (mode == Node::kApplyVelocities ? 1.0f : 0.5f);
        for (size_t i = 0; i < 3; ++i)
        {
            const Float4 v = velocityAt(cells[i][0], cells[i][1]);
            ExpectNear(written[i], k * v.x, k * v.y, 0.0f, "cell " + std::to_string(i));
        }
        ExpectNear(written[3], 0.0f, 0.0f, 0.0f, "outside");
        if (mode == Node::kApplyVelocities)
        {
            EXPECT_EQ(written[0].w, 2.0f);
        }
    }
}

// A 3D root runs the 3D technique: each particle takes its cell's velocity;
// trail points and 2D field targets get nothing from it.
TEST_F(ParticleGPUFieldAffectorNodeGLTest, A3DRootMovesParticlesOnlyThroughTheVolume)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldNode field;
    MakeGrid(field, 8, 8, 4);
    ASSERT_NE(field.GetVelocityVolume(), nullptr);
    ASSERT_EQ(field.GetVelocityTexture2D(), nullptr);
    const auto velocityAt = [](uint32_t x, uint32_t y, uint32_t z) {
        return Float4{float(x) * 0.25f, float(y) * 0.5f, -float(z), 0.0f};
    };
    Fill(field, velocityAt);
    m_affector->m_fieldNodeInput.AddNode(&field);

    const uint32_t cells[][3] = {{1, 2, 0}, {6, 7, 3}, {4, 0, 2}};
    std::vector<Float4> positions;
    for (const auto& cell : cells)
        positions.push_back(CellCentre(cell[0], cell[1], cell[2], 8, 8, 4));
    MakeParticles(positions);
    m_affector->ApplyForces(m_ctx, m_buffers);
    const std::vector<Float4> velocities = ReadBuffer(m_buffers.m_velocityTime);
    for (size_t i = 0; i < 3; ++i)
    {
        const Float4 v = velocityAt(cells[i][0], cells[i][1], cells[i][2]);
        ExpectNear(velocities[i], v.x, v.y, v.z, "cell " + std::to_string(i));
    }

    D3D11::StructuredBuffer* trail = nullptr;
    D3D11::StructuredBuffer* points = MakeTrail({{0.1f, 0.2f, 0.3f, 1.0f}}, trail);
    m_affector->GenerateTrailVelocities(m_ctx, points, trail);
    ExpectNear(ReadBuffer(points)[0], 0.1f, 0.2f, 0.3f, "trail point");
    D3D11::RenderTarget* target = MakeTarget(16, 16, 0.0f);
    ASSERT_NE(target, nullptr);
    m_affector->GenerateField2DVelocities(m_ctx, target);
    for (float value : ReadTarget(target))
        ASSERT_EQ(value, 0.0f);
}

// The walk takes the first linked root that is enabled, in its window and
// has a grid.
TEST_F(ParticleGPUFieldAffectorNodeGLTest, TheFirstActiveRootWithAGridIsSampled)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldNode first, second, empty;
    MakeUniform(first, 1.0f, 0.0f);
    MakeUniform(second, 0.0f, 1.0f);
    empty.SetEndTime(100000);
    struct Case
    {
        const char* name;
        int32_t firstEnabled;
        int32_t firstStart;
        float x, y;
    };
    const Case cases[] = {{"both active", 1, 0, 1.0f, 0.0f},
                          {"first disabled", 0, 0, 0.0f, 1.0f},
                          {"first starting at 5 s", 1, 500, 0.0f, 1.0f}};
    m_affector->m_fieldNodeInput.AddNode(&empty);
    m_affector->m_fieldNodeInput.AddNode(&first);
    m_affector->m_fieldNodeInput.AddNode(&second);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        first.m_enabled = c.firstEnabled;
        first.m_startTime = c.firstStart;
        MakeParticles({{0.1f, 0.1f, 0.0f, 1.0f}});
        m_affector->ApplyForces(m_ctx, m_buffers);
        ExpectNear(ReadBuffer(m_buffers.m_velocityTime)[0], c.x, c.y, 0.0f, c.name);
    }
}

// An optical-flow node's velocities are per frame interval: frames 0.04 s
// apart at a 0.02 s step move at half speed; an unmeasured interval (0)
// leaves the factor 1. A flow field root is sampled like a field root.
TEST_F(ParticleGPUFieldAffectorNodeGLTest, OpticalFlowScalesByTheStepOverTheFrameIntervalAndFlowFieldsAreSampled)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldNode grid;
    MakeUniform(grid, 2.0f, -1.0f);
    VideoOpticalFlowNode flow;
    flow.SetEndTime(100000);
    flow.m_flowTexture = grid.GetVelocityTexture2D();
    m_affector->m_fieldNodeInput.AddNode(&flow);
    m_ctx.m_timeStep = 0.02f;
    for (float interval : {0.04f, 0.0f})
    {
        SCOPED_TRACE(interval);
        flow.m_frameInterval = interval;
        MakeParticles({{0.0f, 0.0f, 0.0f, 1.0f}});
        m_affector->ApplyForces(m_ctx, m_buffers);
        const float k = interval > 0.0f ? 0.5f : 1.0f;
        ExpectNear(ReadBuffer(m_buffers.m_velocityTime)[0], 2.0f * k, -1.0f * k, 0.0f, "optical flow");
    }

    m_affector->m_fieldNodeInput.RemoveNode(&flow);
    FlowFieldNode flowField;
    flowField.SetEndTime(100000);
    flowField.m_velocityTarget2D = D3D11::RenderTargetLease::Unpooled(grid.m_velocityTarget2D.Get());
    m_affector->m_fieldNodeInput.AddNode(&flowField);
    MakeParticles({{0.0f, 0.0f, 0.0f, 1.0f}});
    m_affector->ApplyForces(m_ctx, m_buffers);
    ExpectNear(ReadBuffer(m_buffers.m_velocityTime)[0], 2.0f, -1.0f, 0.0f, "flow field");
}

// Trail points inside a 2D source's grid move by its velocity over the
// context's step; one beyond it stays.
TEST_F(ParticleGPUFieldAffectorNodeGLTest, TrailPointsMoveWithA2DSource)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldNode field;
    MakeUniform(field, 1.0f, 0.5f);
    m_affector->m_fieldNodeInput.AddNode(&field);
    m_affector->m_velocityAmount.m_currentValue = 2.0f;
    D3D11::StructuredBuffer* trail = nullptr;
    D3D11::StructuredBuffer* points = MakeTrail({{0.2f, -0.3f, 0.0f, 1.0f}, {5.0f, 0.0f, 0.0f, 1.0f}}, trail);
    m_affector->GenerateTrailVelocities(m_ctx, points, trail);
    const std::vector<Float4> moved = ReadBuffer(points);
    ExpectNear(moved[0], 0.2f + 1.0f, -0.3f + 0.5f, 0.0f, "inside");
    ExpectNear(moved[1], 5.0f, 0.0f, 0.0f, "outside");
}

// The 2D field pass adds the source's velocity to what the target holds;
// the 3D pass adds nothing. The context's world matrix is put back.
TEST_F(ParticleGPUFieldAffectorNodeGLTest, TheFieldPassAddsTo2DFieldsOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldNode source;
    MakeUniform(source, 0.5f, -0.25f);
    m_affector->m_fieldNodeInput.AddNode(&source);
    m_ctx.m_worldMatrix.SetTranslation(0.0f, 3.0f, 0.0f);
    const auto [moved2D, moved3D] =
        ExpectFieldPassesAdd([&](D3D11::RenderTarget* target) { m_affector->GenerateField2DVelocities(m_ctx, target); },
                             [&](D3D11::VolumeTexture* volume) { m_affector->GenerateField3DVelocities(m_ctx, volume); });
    EXPECT_EQ(moved2D, 16u * 16 * 2);
    EXPECT_EQ(moved3D, 0u);
    EXPECT_EQ(m_ctx.m_worldMatrix.m[3][1], 3.0f);
}

// Below a 2D root the root's own step fills its grid with the linked
// source's velocities; below a 3D root the affector adds nothing.
TEST_F(ParticleGPUFieldAffectorNodeGLTest, TheRootsStepRunsTheAffectorIntoA2DGridOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldNode source;
    MakeUniform(source, 0.75f, 0.25f);
    m_affector->m_fieldNodeInput.AddNode(&source);
    for (uint32_t depth : {1u, 4u})
    {
        SCOPED_TRACE(depth);
        FieldNode root;
        root.m_gridWidth = 8;
        root.m_gridHeight = 8;
        root.m_gridDepth = int32_t(depth);
        root.SetEndTime(100000);
        root.AddChild(m_affector.get());
        root.UpdateField(m_ctx, nullptr);
        root.RemoveChild(m_affector.get());
        const std::vector<float> grid = ReadGrid(root);
        ASSERT_EQ(grid.size(), size_t(8) * 8 * depth * 4);
        for (size_t i = 0; i < grid.size(); i += 4)
        {
            ASSERT_NEAR(grid[i], depth == 1 ? 0.75f : 0.0f, kTolerance) << i;
            ASSERT_NEAR(grid[i + 1], depth == 1 ? 0.25f : 0.0f, kTolerance) << i;
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
