#include "Fwd/Fields/FieldNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/Texture.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/ParticleAffectors/FieldGridTestSupport.h"
#include "Fwd/Particles/Affectors/ParticleGPUCurlNoiseAffectorNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUVelocityAffectorNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Graph/Node.h"

// The field root's step: which affectors it finds below it, its velocity
// grid on the software rasteriser and what the affectors' field passes
// write into it.

namespace Halvenmark::Fwd {
namespace {

using namespace AffectorTesting;

template <typename... Nodes>
void OpenWindows(Nodes&... nodes)
{
    (nodes.SetEndTime(100000), ...);
}

// Children first, level by level, then the deeper levels of each child in
// turn; disabled ones, ones outside their windows and other nodes are left
// out.
TEST(FieldNodeTest, GatheringListsTheEnabledAffectorsOfEachLevelBeforeTheNext)
{
    FieldNode root;
    ParticleGPUVelocityAffectorNode first, nested, disabled, later, deeper;
    FieldAffectorNode fieldSide;
    Scenegraph::Node group;
    OpenWindows(root, first, nested, disabled, later, deeper, fieldSide, group);
    disabled.m_enabled = 0;
    later.m_startTime = 500;
    root.AddChild(&group);
    root.AddChild(&first);
    root.AddChild(&disabled);
    root.AddChild(&later);
    root.AddChild(&fieldSide);
    group.AddChild(&nested);
    nested.AddChild(&deeper);
    root.GatherAffectors(root, 0.0f);
    const std::vector<Scenegraph::BaseNode*> expected = {&first, &fieldSide, &nested, &deeper};
    EXPECT_EQ(root.m_affectors, expected);
    // At 5 s the later one has started.
    root.m_affectors.clear();
    root.GatherAffectors(root, 5.0f);
    EXPECT_EQ(root.m_affectors.size(), 5u);
    for (Scenegraph::BaseNode* child : {static_cast<Scenegraph::BaseNode*>(&group), static_cast<Scenegraph::BaseNode*>(&first),
                                        static_cast<Scenegraph::BaseNode*>(&disabled), static_cast<Scenegraph::BaseNode*>(&later),
                                        static_cast<Scenegraph::BaseNode*>(&fieldSide)})
        root.RemoveChild(child);
    group.RemoveChild(&nested);
    nested.RemoveChild(&deeper);
}

class FieldNodeGLTest : public FieldGridGLTest
{
protected:
    void SetUp() override
    {
        FieldGridGLTest::SetUp();
        // The shared effect is made with the first affector on a device.
        m_curlNoise = std::make_unique<ParticleGPUCurlNoiseAffectorNode>();
        OpenWindows(m_root, *m_curlNoise);
        m_curlNoise->m_radius.m_currentValue = 100.0f;
        m_curlNoise->m_noiseSize.m_currentValue = 0.05f;
        m_root.AddChild(m_curlNoise.get());
        m_ctx.m_timeStep = 1.0f / 60.0f;
    }
    void TearDown() override
    {
        m_root.RemoveChild(m_curlNoise.get());
        m_root.ResetState();
        m_reference.ResetState();
        m_curlNoise.reset();
        FieldGridGLTest::TearDown();
    }

    // What the curl noise's own pass writes into an empty grid of the
    // root's size.
    std::vector<float> CurlNoiseAlone()
    {
        MakeGrid(m_reference, m_root.m_width, m_root.m_height, m_root.m_depth);
        if (m_reference.Is3D())
            m_curlNoise->GenerateField3DVelocities(m_ctx, m_reference.GetVelocityVolume());
        else
            m_curlNoise->GenerateField2DVelocities(m_ctx, m_reference.m_velocityTarget2D);
        return ReadGrid(m_reference);
    }

    static uint32_t CountMoving(const std::vector<float>& grid)
    {
        uint32_t moving = 0;
        for (size_t i = 0; i < grid.size(); i += 4)
            moving += grid[i] != 0.0f || grid[i + 1] != 0.0f ? 1u : 0u;
        return moving;
    }

    FieldNode m_root;
    FieldNode m_reference;
    std::unique_ptr<ParticleGPUCurlNoiseAffectorNode> m_curlNoise;
};

// A 16 x 16 root and an 8 x 8 x 4 one: the step's grid holds exactly what
// the curl noise's own 2D or 3D pass writes, and again after a second step
// (each step starts from rest). The context's world matrix and step are
// put back.
TEST_F(FieldNodeGLTest, TheStepRunsTheCurlNoisesFieldPassIntoThe2DOrThe3DGrid)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t width, height, depth;
    };
    for (const Case& c : {Case{16, 16, 1}, Case{8, 8, 4}})
    {
        SCOPED_TRACE(c.depth);
        m_root.m_width = c.width;
        m_root.m_height = c.height;
        m_root.m_depth = c.depth;
        m_ctx.m_worldMatrix.SetTranslation(0.0f, 5.0f, 0.0f);
        m_root.UpdateField(m_ctx);
        EXPECT_EQ(m_ctx.m_worldMatrix.m[3][1], 5.0f);
        EXPECT_EQ(m_ctx.m_timeStep, 1.0f / 60.0f);
        ASSERT_EQ(m_root.m_affectors.size(), 1u);
        EXPECT_EQ(m_root.GetVelocityTexture2D() != nullptr, c.depth == 1);
        EXPECT_EQ(m_root.GetVelocityVolume() != nullptr, c.depth > 1);
        const std::vector<float> alone = CurlNoiseAlone();
        const std::vector<float> grid = ReadGrid(m_root);
        ASSERT_EQ(grid.size(), size_t(c.width) * c.height * c.depth * 4);
        EXPECT_GT(CountMoving(grid), c.width * c.height * c.depth / 2);
        EXPECT_EQ(grid, alone);
        m_root.UpdateField(m_ctx);
        EXPECT_EQ(ReadGrid(m_root), alone);
    }
}

// Paused (step 0), or with the affector disabled, the grid is at rest.
TEST_F(FieldNodeGLTest, APausedStepOrADisabledAffectorLeavesTheGridAtRest)
{
    if (NoDevice())
        GTEST_SKIP();
    m_root.m_width = 16;
    m_root.m_height = 16;
    m_root.UpdateField(m_ctx);
    ASSERT_GT(CountMoving(ReadGrid(m_root)), 0u);
    for (bool paused : {true, false})
    {
        SCOPED_TRACE(paused);
        m_ctx.m_timeStep = paused ? 0.0f : 1.0f / 60.0f;
        m_curlNoise->m_enabled = paused ? 1 : 0;
        m_root.UpdateField(m_ctx);
        EXPECT_EQ(CountMoving(ReadGrid(m_root)), 0u);
    }
}

// A size of 0 runs as 1; a switch from 2D to 3D gives the 2D grid back;
// resetting gives back what the step took and leaves a volume set from
// outside alone.
TEST_F(FieldNodeGLTest, GridsFollowTheSizeAndGoBackOnReset)
{
    if (NoDevice())
        GTEST_SKIP();
    m_root.m_width = 0;
    m_root.m_height = 3;
    m_root.UpdateField(m_ctx);
    EXPECT_EQ(m_root.m_width, 1u);
    ASSERT_NE(m_root.m_velocityTarget2D, nullptr);
    EXPECT_EQ(m_root.m_velocityTarget2D->m_desc.width, 1u);
    EXPECT_EQ(m_root.m_velocityTarget2D->m_desc.height, 3u);
    EXPECT_EQ(m_root.m_velocityTarget2D->m_desc.format, Format::R16G16_Float);

    m_root.m_depth = 2;
    m_root.UpdateField(m_ctx);
    EXPECT_EQ(m_root.m_velocityTarget2D, nullptr);
    EXPECT_EQ(m_root.GetVelocityTexture2D(), nullptr);
    ASSERT_NE(m_root.GetVelocityVolume(), nullptr);
    EXPECT_EQ(m_root.GetVelocityVolume()->m_desc.depth, 2u);
    EXPECT_EQ(m_root.GetVelocityVolume()->m_desc.format, Format::R16G16B16A16_Float);

    m_root.ResetState();
    EXPECT_EQ(m_root.GetVelocityVolume(), nullptr);
    D3D11::VolumeTexture* outside = MakeVolume(2, 2, 2, 0.0f);
    m_root.m_velocityVolume = outside;
    m_root.ResetState();
    EXPECT_EQ(m_root.GetVelocityVolume(), outside);
    m_root.m_velocityVolume = nullptr;
}

// Readers of the field's image take the output target's texture, else the
// colour texture set from outside; the output target is the node's to give
// back.
TEST_F(FieldNodeGLTest, TheOutputImageIsTheOutputTargetsTexture)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture outside;
    m_root.m_fieldTexture = &outside;
    EXPECT_EQ(m_root.GetOutputTexture(), &outside);
    D3D11::RenderTarget* output = RenderCache()->GetRenderTarget(4, 4, Format::R16G16B16A16_Float, 1);
    ASSERT_NE(output, nullptr);
    m_root.m_outputTarget2D = output;
    EXPECT_EQ(m_root.GetOutputTexture(), output->m_texture.Get());
    m_root.ResetState();
    EXPECT_EQ(m_root.m_outputTarget2D, nullptr);
    EXPECT_EQ(m_root.GetOutputTexture(), &outside);
    m_root.m_fieldTexture = nullptr;
}

} // namespace
} // namespace Halvenmark::Fwd
