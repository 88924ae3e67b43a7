/*
 * Exercises a flow field node on a real device context and reads its velocity grid back as floats
 * to see what was written. The fixture builds an 8 x 8 node and a render context, and each test
 * drives the node through UpdateField before checking the grid, the recorded calls or the
 * submitted line geometry. The tests share no state, since the fixture makes the node anew in
 * SetUp, and each one skips itself when there is no device, because the node is then never
 * created.
 */
#include "Fwd/Fields/FlowFieldNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Particles/Affectors/ParticleGPUCurlNoiseAffectorNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Resource/HalfToFloat.h"
#include "Scenegraph/Graph/Node.h"

// The flow field root on the software rasteriser: its grid cleared every
// frame and written by its direct children only, and its lines.

namespace Halvenmark::Fwd {
namespace {

using Format = Platform::Gpu::Format;

// An affector of its own that notes its calls and pushes every cell by
// (0.5, 0.25).
class FlowRecordingAffector : public FieldAffectorNode
{
public:
    FlowRecordingAffector() { SetEndTime(100000); }
    void Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                  bool) override
    {
        ++m_calls;
        // Only the 2D path sets this flag; a 3D call leaves it at its initial false.
        m_sawColour = field.Get() != nullptr;
        m_timeStep = ctx.m_timeStep;
        if (velocity)
            velocity->Clear(0.5f, 0.25f, 0.0f, 0.0f);
    }
    void Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease&, D3D11::VolumeTextureLease& velocity,
                  bool) override
    {
        ++m_calls;
        m_timeStep = ctx.m_timeStep;
        if (velocity)
            velocity->m_renderTarget->Clear(0.5f, 0.25f, 0.0f, 0.0f);
    }
    int m_calls = 0;
    bool m_sawColour = false;
    float m_timeStep = 0.0f;
};

class FlowFieldNodeGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        Fwd::Test::FwdDeviceGLTest::SetUp();
        // Without a device m_flow stays null, which is why every test checks NoDevice() first and
        // TearDown tests the pointer.
        if (NoDevice())
            return;
        m_flow = std::make_unique<FlowFieldNode>();
        m_flow->SetEndTime(100000);
        m_flow->m_gridWidth = 8;
        m_flow->m_gridHeight = 8;
        // Deliberately different from 1, so a step of 1 seen by an affector can't be the caller's
        // own value passed through.
        m_ctx.m_timeStep = 0.25f;
    }
    void TearDown() override
    {
        if (m_flow)
            m_flow->ClearChildren();
        m_flow.reset();
        Fwd::Test::FwdDeviceGLTest::TearDown();
    }
    // Reads back whichever target the node currently holds, the 2D one first, and widens its half
    // floats. With neither target the result is empty.
    std::vector<float> Grid()
    {
        std::vector<uint8_t> bytes;
        if (m_flow->m_velocityTarget2D)
            bytes = Read(*m_flow->m_velocityTarget2D->m_texture);
        else if (m_flow->m_velocityVolume)
            bytes = Platform::Gpu::Test::ReadSubresource(m_device, m_context,
                                                         m_flow->m_velocityVolume->m_texture.Get(), 0);
        // Two bytes make one half, so 256 bytes give 128 values.
        std::vector<uint16_t> halves(bytes.size() / 2);
        std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
        std::vector<float> values;
        for (uint16_t half : halves)
            values.push_back(HalvenmarkResource::HalfToFloat(half));
        return values;
    }
    // An empty grid counts as not zero, so a missing target fails a check that expects zeros
    // instead of passing it.
    static bool AllZero(const std::vector<float>& values)
    {
        for (float v : values)
            if (v != 0.0f)
                return false;
        return !values.empty();
    }

    std::unique_ptr<FlowFieldNode> m_flow;
    RenderContext m_ctx;
};

// Nothing below: all zero every frame, whatever the grid held. A direct
// child affector writes into the grid with a step of 1 and no colour field;
// one below another node is not run.
TEST_F(FlowFieldNodeGLTest, OnlyDirectChildrenWriteIntoAGridClearedEveryFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    // The same node runs both depths, so the second pass also covers the change from a 2D grid to
    // a volume.
    for (int32_t depth : {1, 4})
    {
        SCOPED_TRACE(depth);
        m_flow->m_gridDepth = depth;
        m_flow->UpdateField(m_ctx);
        EXPECT_TRUE(AllZero(Grid()));
        // Made afresh in each pass, so the call counts start from 0.
        FlowRecordingAffector direct, nested;
        Scenegraph::Node group;
        group.SetEndTime(100000);
        m_flow->AddChild(&direct);
        m_flow->AddChild(&group);
        group.AddChild(&nested);
        m_flow->UpdateField(m_ctx);
        EXPECT_EQ(direct.m_calls, 1);
        EXPECT_EQ(nested.m_calls, 0);
        EXPECT_FALSE(direct.m_sawColour);
        EXPECT_EQ(direct.m_timeStep, 1.0f);
        // The step of 1 holds only while the affectors run; the caller's context must come back
        // unchanged.
        EXPECT_EQ(m_ctx.m_timeStep, 0.25f);
        EXPECT_FALSE(AllZero(Grid()));
        // The children are locals of this loop body, so they are detached before they go out of
        // scope.
        m_flow->ClearChildren();
        group.ClearChildren();
        // The grid still holds the pushed 0.5 and 0.25 here, so zeros now prove that the update
        // cleared it.
        m_flow->UpdateField(m_ctx);
        EXPECT_TRUE(AllZero(Grid()));
    }
}

// A particle affector writes a 2D flow field and adds nothing to a 3D one.
TEST_F(FlowFieldNodeGLTest, AParticleAffectorWritesOnlyThe2DGrid)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUCurlNoiseAffectorNode noise;
    noise.SetEndTime(100000);
    noise.m_radius.m_currentValue = 100.0f;
    noise.m_noiseSize.m_currentValue = 0.05f;
    m_flow->AddChild(&noise);
    m_flow->UpdateField(m_ctx);
    EXPECT_FALSE(AllZero(Grid()));
    m_flow->m_gridDepth = 4;
    m_flow->UpdateField(m_ctx);
    // Grid() prefers the 2D target, so it has to be gone for the next check to read the volume.
    EXPECT_EQ(m_flow->m_velocityTarget2D, nullptr);
    EXPECT_TRUE(AllZero(Grid()));
}

// 3000 x 3000 runs at 2048 x 2048; a 128 x 128 field shows 1024 lines of
// two vertices, one narrower than 4 cells none.
TEST_F(FlowFieldNodeGLTest, SizesAreClampedAndTheLinesFollowTheGrid)
{
    if (NoDevice())
        GTEST_SKIP();
    m_flow->m_gridWidth = 3000;
    m_flow->m_gridHeight = 3000;
    m_flow->UpdateField(m_ctx);
    // The clamped size is written back into the node's own fields, not just used for the target.
    EXPECT_EQ(m_flow->m_gridWidth, 2048);
    EXPECT_EQ(m_flow->m_gridHeight, 2048);
    ASSERT_NE(m_flow->m_velocityTarget2D, nullptr);
    EXPECT_EQ(m_flow->m_velocityTarget2D->m_desc.width, 2048u);
    EXPECT_EQ(m_flow->m_velocityTarget2D->m_desc.format, Format::R16G16_Float);

    RenderManager manager;
    m_ctx.m_renderManager = &manager;
    manager.ResetFrame();
    m_flow->m_visualiseField = 1;
    struct Case
    {
        int32_t width;
        uint32_t lines;
    };
    for (const Case& c : {Case{128, 1024}, Case{3, 0}})
    {
        SCOPED_TRACE(c.width);
        m_flow->m_gridWidth = c.width;
        m_flow->m_gridHeight = 128;
        m_flow->UpdateField(m_ctx);
        // The element count is compared as a difference, so only what this submit adds is
        // measured.
        const int32_t before = manager.m_effectElements.GetCount();
        m_flow->SubmitRenderJobs(m_ctx, &manager);
        // One line stands for a block of 4 x 4 cells: 128 / 4 = 32 each way gives 32 * 32 = 1024,
        // while a width of 3 gives 3 / 4 = 0 columns and no lines.
        EXPECT_EQ(m_flow->m_lineGeometry->m_primitiveCount, c.lines);
        EXPECT_EQ(m_flow->m_lineGeometry->m_vertexCount, 2 * c.lines);
        EXPECT_EQ(manager.m_effectElements.GetCount() - before, c.lines ? 1 : 0);
        // Expected in both cases, even when there are no lines and no element is added.
        EXPECT_EQ(m_flow->m_preRenderJob->m_usageRefCount, 1);
        manager.ResetFrame();
    }
    // The manager is local to this test while m_ctx belongs to the fixture, so the pointer is
    // dropped before it would dangle.
    m_ctx.m_renderManager = nullptr;
}

} // namespace
} // namespace Halvenmark::Fwd
