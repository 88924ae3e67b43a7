#include "FwdFX/GlobalIllumination/FwdRayTestVisualiser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/GlobalIllumination/LineRenderNode.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The ray test visualiser's document side: what its row makes and
// declares, the sample count it holds to 0..4096, which engine node an
// update writes, and its roughness envelope.
namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Declared;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kClassId = "BABC02FF-B0E8-C706-A9C4-6ADD624B42DC";

TEST(RayTestVisualiserWrapperTest, TheRowMakesTheWrapperWithItsAttributes)
{
    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(kClassId);
    ASSERT_NE(dynamic_cast<FwdRayTestVisualiser*>(row.Get()), nullptr);
    FwdRayTestVisualiser& node = *static_cast<FwdRayTestVisualiser*>(row.Get());
    EXPECT_EQ(Declared(node, kAttributes),
              (std::vector<std::string>{"Roughness = 0.5", "Num Samples = 16", "Shader = 0"}));
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_STREQ(node.GetNodeTypeName(), "Ray Test Visualiser");
    EXPECT_EQ(node.GetEngineNode(), &node.GetNode());
}

// "Num Samples" 5000 draws 4096 lines and a negative count none.
TEST(RayTestVisualiserWrapperTest, NumSamplesIsHeldBetweenZeroAnd4096)
{
    const struct
    {
        float samples;
        int32_t stored;
    } cases[] = {{5000.0f, 4096}, {4096.0f, 4096}, {16.0f, 16}, {1.0f, 1}, {0.0f, 0}, {-3.0f, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.samples);
        auto held = Core::MakeRefAdopted(new FwdRayTestVisualiser());
        FwdRayTestVisualiser& node = *held;
        ASSERT_TRUE(node.Initialise());
        Edit(node, kAttributes, "Num Samples", c.samples);
        node.UpdateEngineNode(nullptr);
        EXPECT_EQ(node.GetNode().m_sampleCount, c.stored);
        EXPECT_EQ(node.GetNode().m_shader, nullptr);
    }
}

// An update writes the visualiser it is handed (a player's copy), and the
// wrapper's own node when handed another kind of transform node.
TEST(RayTestVisualiserWrapperTest, UpdatesWriteTheGivenVisualiserOrTheOwnNode)
{
    auto held = Core::MakeRefAdopted(new FwdRayTestVisualiser());
    FwdRayTestVisualiser& node = *held;
    ASSERT_TRUE(node.Initialise());
    Edit(node, kAttributes, "Num Samples", 100.0f);
    // The edit itself updated the wrapper's own node; it is marked here so
    // that a write to it shows.
    node.GetNode().m_sampleCount = 7;
    Fwd::RayTestVisualiserNode copy;
    node.UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_sampleCount, 100);
    EXPECT_EQ(node.GetNode().m_sampleCount, 7);
    Fwd::LineRenderNode other;
    node.UpdateEngineNode(&other);
    EXPECT_EQ(node.GetNode().m_sampleCount, 100);
}

TEST(RayTestVisualiserWrapperTest, RoughnessEditsReachTheEnvelope)
{
    auto held = Core::MakeRefAdopted(new FwdRayTestVisualiser());
    FwdRayTestVisualiser& node = *held;
    ASSERT_TRUE(node.Initialise());
    node.UpdateEngineNode(nullptr);
    Testing::ExpectEditsReachEnvelopes(node, kAttributes, {{"Roughness", 0.25f, &node.GetNode().m_roughness}});
}

} // namespace
} // namespace Halvenmark::FwdFX
