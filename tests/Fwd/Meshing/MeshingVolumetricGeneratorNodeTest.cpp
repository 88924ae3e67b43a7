/*
 * Checks a freshly constructed generator node by calling its query methods and reading its public
 * fields, with no graphics device. Most tests build their own node on the stack, so no state
 * passes from one test to another. Where a test indexes into returned data, a fatal ASSERT on the
 * count comes first, because an EXPECT would carry on into null pointers or a bad index.
 * Table-driven tests name the failing row through SCOPED_TRACE.
 */
#include "Fwd/Meshing/MeshingVolumetricGeneratorNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/System/NodeInput.h"
#include "Fwd/Meshing/MeshingRootTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Core/System/Envelope.h"

// The volume generator's answers without a device: its type code, inputs,
// envelopes, job orders, the values it clamps and the grids it refuses.
namespace Halvenmark::Fwd {
namespace {

TEST(MeshingVolumetricGeneratorNodeTest, TypeCodeCarriesTheSharedOutputPrime)
{
    MeshingVolumetricGeneratorNode node;
    // The code is a product of primes, 3 x 601 x 1907 = 3438321, and the two IsAKindOf calls below
    // ask about two of its factors.
    EXPECT_EQ(node.GetNodeTypeId(), 3u * 601u * 1907u);
    EXPECT_TRUE(node.IsAKindOf(1907));
    EXPECT_TRUE(node.IsAKindOf(601));
    EXPECT_EQ(MeshingVolumetricGeneratorPreRender::kOrder, 5000000);
    EXPECT_EQ(node.m_preRender->GetOrder(), 5000000);
    EXPECT_EQ(node.m_postRender->GetOrder(), 5000000);
}

TEST(MeshingVolumetricGeneratorNodeTest, InputsAndEnvelopesComeInTheirOrder)
{
    MeshingVolumetricGeneratorNode node;
    // Zeroed so that slots GetInputs leaves unfilled stay null; the returned count tells how many
    // may be dereferenced.
    Core::NodeInput* inputs[32] = {};
    const int32_t inputCount = node.GetInputs(inputs, 32);
    ASSERT_GE(inputCount, 3);
    const std::vector<std::string> firstInputs = {inputs[0]->GetName(), inputs[1]->GetName(), inputs[2]->GetName()};
    EXPECT_EQ(firstInputs, (std::vector<std::string>{"Procedural Root", "Bounding Box", "Lights"}));
    EXPECT_EQ(node.m_lightsInput.m_connectionLimit, 1000);

    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 6);
    struct Expected
    {
        const char* name;
        float value;
    };
    const Expected expected[] = {{"Visible", 1.0f},           {"Depth Alpha Scale", 20.0f},
                                 {"Shadow Absorb", 0.5f},     {"Shadow Scatter", 0.0f},
                                 {"Shadow Area Scale", 1.0f}, {"Error Offset", 0.0f}};
    for (int32_t i = 0; i < 6; ++i)
    {
        // The six expected envelopes are the last ones listed, so indexing runs from the end: with
        // a count of 10, i = 0 reads slot 4. Envelopes added ahead of them don't disturb the test,
        // but one appended after them does.
        Core::Envelope* envelope = envelopes[count - 6 + i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(std::string(envelope->m_name), expected[i].name);
        EXPECT_FLOAT_EQ(envelope->m_currentValue, expected[i].value);
    }
    EXPECT_EQ(node.m_gridCells[0], 16u);
    EXPECT_EQ(node.m_shadowResolution[0], 128u);
    EXPECT_EQ(node.m_shadowResolution[1], 128u);
}

TEST(MeshingVolumetricGeneratorNodeTest, AlphaScaleAndShadowDecayStayInRange)
{
    MeshingVolumetricGeneratorNode node;
    struct Case
    {
        float depthAlphaScale;
        float alphaScale;
        float shadowScatter;
        float decay;
    };
    // The expected alpha scale is the input with a floor of 0.001. The expected decay fits 1 -
    // scatter / 10 held within 0.001 to 1: scatter 0.3 gives 0.97, 20 gives -1 and is raised to
    // 0.001, and -1 gives 1.1 and is lowered to 1.
    const Case cases[] = {
        {0.0f, 0.001f, 20.0f, 0.001f}, {-3.0f, 0.001f, -1.0f, 1.0f}, {0.0005f, 0.001f, 0.3f, 0.97f},
        {0.001f, 0.001f, 0.0f, 1.0f},  {5.0f, 5.0f, 5.0f, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.depthAlphaScale);
        // One node serves all the rows, so both envelopes are set each time and nothing carries
        // over from the row before.
        node.m_depthAlphaScale.m_currentValue = c.depthAlphaScale;
        node.m_shadowScatter.m_currentValue = c.shadowScatter;
        EXPECT_FLOAT_EQ(node.AlphaScale(), c.alphaScale);
        EXPECT_FLOAT_EQ(node.ShadowDecay(), c.decay);
    }
}

TEST(MeshingVolumetricGeneratorNodeTest, AFrameWithoutItsPreRenderJobIsRefusedAndReported)
{
    MeshingVolumetricGeneratorNode node;
    RenderContext ctx;
    RenderManager manager;
    const auto reports = MeshingRootTest::SubmitWithoutPreRenderJob(node, ctx, manager);
    // Exactly one report is required before its condition is read, and the job list must stay
    // empty after the refusal.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_preRender");
    EXPECT_EQ(manager.m_preRenderJobs.GetCount(), 0);
}

// The lit volume of 64 cells a side is 1024 voxels a side in four bytes a
// voxel: 4 GiB, more than one resource may hold; 48 cells (768 voxels,
// 1.6 GiB with its mips) still fit.
TEST(MeshingVolumetricGeneratorNodeTest, GridsWhoseVolumesExceedTheDeviceAreRefused)
{
    struct Case
    {
        uint32_t w, h, d;
        bool fits;
    };
    // Total size decides, not the longest side: at 16 voxels a cell, 64 x 4 x 4 is 1024 x 64 x 64
    // voxels, or 16 MiB, and fits, while 64 x 64 x 32 already takes 2 GiB before mips and is
    // refused.
    const Case cases[] = {{4, 4, 4, true},    {16, 16, 16, true}, {48, 48, 48, true},
                          {64, 64, 64, false}, {64, 4, 4, true},  {64, 64, 32, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " x " << c.d);
        EXPECT_EQ(MeshingVolumetricGeneratorNode::FitsDevice(c.w, c.h, c.d), c.fits);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
