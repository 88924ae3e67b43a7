/*
 * Checks the probe lighting wrapper from its declared attributes through to its engine node. Edits
 * to the map size and the render count are followed by UpdateEngineNode(nullptr) and read back as
 * bounded unsigned values, while brightness is checked through its envelope. The last part fills
 * the engine node's three atlas fields by hand and expects either event to empty them.
 */
#include "FwdFX/GlobalIllumination/FwdProbeLightingNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/TextureArray.h"
#include "FXBase/Document/Event.h"
#include "FwdFX/WrapperTestSupport.h"

// The probe lighting node's document side: its declarations and queries,
// what it hands its engine node, and the events that drop the atlases.
namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Declared;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kClassId = "75C6ABDC-1D11-4A5F-BC88-933787F00E6B";

TEST(ProbeLightingWrapperTest, DeclaresItsAttributesAndAnswersItsQueries)
{
    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(kClassId);
    ASSERT_NE(dynamic_cast<FwdProbeLightingNode*>(row.Get()), nullptr);
    FwdProbeLightingNode& node = *static_cast<FwdProbeLightingNode*>(row.Get());
    EXPECT_EQ(Declared(node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Brightness = 1", "Map Size = 128",
                                        "Num Sample Direction Renders Per Frame = 256"}));
    EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, "Map Size").m_widget, FXBase::kWidgetChoice);
    // Each option is flattened to its value and label, so 128 labelled "128" becomes "128 128" and
    // one comparison covers values, labels and order.
    std::vector<std::string> labels;
    for (const FXBase::PropertyOption& option : Ask(node, FXBase::kQueryOptions, kAttributes, "Map Size").m_options)
        labels.push_back(std::to_string(option.value) + " " + option.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"32 32", "64 64", "128 128", "256 256", "512 512", "1024 1024"}));
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_STREQ(node.GetNodeTypeName(), "Probe Lighting");
}

TEST(ProbeLightingWrapperTest, EditsReachTheEngineNodeHeldToTheirRanges)
{
    auto held = Core::MakeRefAdopted(new FwdProbeLightingNode());
    FwdProbeLightingNode& node = *held;
    ASSERT_TRUE(node.Initialise());
    Fwd::ProbeLightingNode& engine = node.GetNode();
    // Run before any edit, so the engine node has to receive the declared defaults.
    node.UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_probeMapSize, 128u);
    EXPECT_EQ(engine.m_rendersPerFrame, 256u);
    EXPECT_EQ(engine.m_shader, nullptr);
    struct Case
    {
        float size, renders;
        uint32_t heldSize, heldRenders;
    };
    // Sizes 8 and 4096 are held to the ends of the list, 32 and 1024. 300 becomes 512 although 256
    // is nearer, so it moves up to the next choice. For renders, -3 becomes 0 and 1000 passes
    // unchanged.
    for (const Case& c : {Case{512, 64, 512, 64}, Case{8, -3, 32, 0}, Case{300, 1000, 512, 1000},
                          Case{4096, 1, 1024, 1}})
    {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.renders);
        // One wrapper serves every row, so each row edits both attributes and leaves no value from
        // the row before.
        Edit(node, kAttributes, "Map Size", c.size);
        Edit(node, kAttributes, "Num Sample Direction Renders Per Frame", c.renders);
        node.UpdateEngineNode(nullptr);
        EXPECT_EQ(engine.m_probeMapSize, c.heldSize);
        EXPECT_EQ(engine.m_rendersPerFrame, c.heldRenders);
    }
    Testing::ExpectEditsReachEnvelopes(node, kAttributes, {{"Brightness", 2.5f, &engine.m_brightness}});

    // The reset and out-of-range events drop the atlases, to be made anew.
    const auto atlas = Core::MakeRefAdopted(new D3D11::TextureArray());
    for (int kind = 0; kind < 2; ++kind)
    {
        SCOPED_TRACE(kind);
        // The fields are refilled on each pass so that each event has something to drop. The
        // reference held in atlas outside the loop keeps the texture array alive after the first
        // event clears them.
        engine.m_probeMapAtlas = engine.m_probeDiffuseMapAtlas = engine.m_probeDepthMapAtlas = atlas.Get();
        FXBase::ResetStateEvent reset;
        FXBase::OutOfRangeEvent outOfRange;
        node.HandleEvent(kind == 0 ? static_cast<FXBase::Event*>(&reset) : &outOfRange);
        EXPECT_EQ(engine.m_probeMapAtlas, nullptr);
        EXPECT_EQ(engine.m_probeDiffuseMapAtlas, nullptr);
        EXPECT_EQ(engine.m_probeDepthMapAtlas, nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
