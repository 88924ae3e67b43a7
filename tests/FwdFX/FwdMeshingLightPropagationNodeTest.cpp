/*
 * Checks how the light propagation wrapper carries its properties into the engine node. Colours
 * and grid sizes are loaded as text, envelope values are edited as numbers, and both are read back
 * from the engine node. The two light grid sizes have limits of their own, so the value in the
 * engine can differ from the one in the property. The remaining tests cover the registry row, the
 * widget and resource answers, and an action that must leave the properties alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Meshing/MeshingLightPropagationNode.h"
#include "FwdFX/Meshing/FwdMeshingLightPropagationNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the light propagation: its table and defaults, the
// registry row, what an engine update writes and binds, the light grid it
// clamps, the answers it shares with the procedural root and its inert bake
// action.
namespace Halvenmark::FwdFX::LightPropagationWrapperTests {

using Testing::Ask;
using Testing::kAttributes;
constexpr const char* kClassId = "516E949C-AE44-4A24-94D8-3B5953515C81";

TEST(FwdMeshingLightPropagationNodeTest, PropertiesAndDefaults)
{
    Core::Ref<FwdMeshingLightPropagationNode> node = Core::MakeRefAdopted(new FwdMeshingLightPropagationNode);
    // Values are compared as text and in order, so 1.0 and 1 count as different defaults.
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Visible = 1.0", "Colour = 1,1,1,1", "Brightness = 1.0",
                                        "Depth Alpha Scale = 3.0", "Subsurface Blend = 0.7", "Shadow Absorb = 4.0",
                                        "Shadow Scatter = 0.3", "Shadow Tint Colour = 0.5,0.5,0.5,1",
                                        "Shadow Map Size = 256", "Shadow Map Slices = 256", "Generator Shader = 0",
                                        "Render Shader = 0"}));
    EXPECT_EQ(node->GetName(), "Procedural Light Propagation");
    EXPECT_STREQ(node->GetNodeTypeName(), "Procedural Light Propagation");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    std::vector<std::string> actions;
    node->GetActions(actions);
    EXPECT_EQ(actions, std::vector<std::string>{"Bake Sequence"});
    // The declared properties are captured before the action and compared afterwards, so a bake
    // that changed a value or added a property would be noticed. The action is run with a null
    // second argument and has to cope with that.
    const std::vector<std::string> before = Testing::DeclaredProperties(*node);
    node->RunAction("Bake Sequence", nullptr);
    EXPECT_EQ(Testing::DeclaredProperties(*node), before);
}

TEST(FwdMeshingLightPropagationNodeTest, TheRegistryRowCreatesTheWrapper)
{
    // Looked up by class id, which keeps the test independent of the row order.
    const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(kClassId));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->built);
    EXPECT_STREQ(row->name, "Light Propagation");
    EXPECT_STREQ(row->description, "Light Propagation");
    EXPECT_STREQ(row->category, "WIP");
    EXPECT_EQ(row->colour, 0x508AFFu);
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kClassId);
    auto* wrapper = dynamic_cast<FwdMeshingLightPropagationNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    // The product is 3438321, which the mesh generator's registry test expects as well. The id
    // alone therefore does not tell the two apart, and the cast above is what proves the class.
    EXPECT_EQ(wrapper->GetEngineNode()->GetNodeTypeId(), 3u * 601u * 1907u);
}

TEST(FwdMeshingLightPropagationNodeTest, EditsReachTheEngineEnvelopesAndMembers)
{
    Core::Ref<FwdMeshingLightPropagationNode> node = Core::MakeRefAdopted(new FwdMeshingLightPropagationNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingLightPropagationNode& engine = node->GetNode();
    // Both sizes start at the declared 256, which lies inside the limits and so arrives unchanged.
    EXPECT_EQ(engine.m_lightGridSize[0], 256u);
    EXPECT_EQ(engine.m_lightGridSize[1], 256u);
    EXPECT_FLOAT_EQ(engine.m_depthAlphaScale.GetValue(), 3.0f);
    EXPECT_FLOAT_EQ(engine.m_shadowAbsorb.GetValue(), 4.0f);

    // Every value here differs from its declared default, so an edit that gets lost is noticed.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"Visible", 0.0f, &engine.m_visible},
                                        {"Depth Alpha Scale", 9.0f, &engine.m_depthAlphaScale},
                                        {"Shadow Absorb", 0.25f, &engine.m_shadowAbsorb},
                                        {"Shadow Scatter", 2.0f, &engine.m_shadowScatter},
                                        {"Brightness", 3.0f, &engine.m_brightness},
                                        {"Subsurface Blend", 0.2f, &engine.m_subsurfaceBlend}});
    struct Case
    {
        const char* size;
        const char* slices;
        uint32_t r;
        uint32_t s;
    };
    // The map size is held to 64 to 1024 and the slices to 32 to 512. 2000 drops to 1024 and 8
    // rises to 32, while 100 and 40 pass as they are. Negative input ends at the lower limit: -5
    // gives 64 and 32, not a huge unsigned number.
    const Case cases[] = {{"2000", "8", 1024, 32}, {"10", "600", 64, 512}, {"100", "40", 100, 40},
                          {"-5", "-5", 64, 32}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        // One node serves all cases, so both properties are loaded before either size is checked.
        // Otherwise a size left from the previous case would be compared.
        Testing::Load(*node, kAttributes, "Shadow Map Size", c.size);
        Testing::Load(*node, kAttributes, "Shadow Map Slices", c.slices);
        EXPECT_EQ(engine.m_lightGridSize[0], c.r);
        EXPECT_EQ(engine.m_lightGridSize[1], c.s);
    }
    Testing::Load(*node, kAttributes, "Colour", "0.25,0.5,0.75,1");
    Testing::Load(*node, kAttributes, "Shadow Tint Colour", "0.1,0.2,0.3,0.4");
    EXPECT_FLOAT_EQ(engine.m_tintColour.y, 0.5f);
    EXPECT_FLOAT_EQ(engine.m_shadowTintColour.w, 0.4f);

    Fwd::MeshingLightPropagationNode copy;
    node->UpdateEngineNode(&copy);
    // The last case loaded -5, so a node handed in receives the limited 64 and not the raw
    // property value.
    EXPECT_EQ(copy.m_lightGridSize[0], 64u);
    EXPECT_FLOAT_EQ(copy.m_tintColour.z, 0.75f);
}

// The procedural root's shared answers: colour widgets and shader
// resources for both shaders.
TEST(FwdMeshingLightPropagationNodeTest, SharesTheProceduralRootsAnswers)
{
    Core::Ref<FwdMeshingLightPropagationNode> node = Core::MakeRefAdopted(new FwdMeshingLightPropagationNode);
    for (const char* colour : {"Colour", "Shadow Tint Colour"})
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, colour).m_widget, FXBase::kWidgetColour) << colour;
    // A plain number field accepts sizes outside the limits, which is why the wrapper limits them
    // when it writes the engine.
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Shadow Map Size").m_widget, FXBase::kWidgetNumber);
    // Both shader properties must accept the same resource classes, so neither can drift from the
    // shared list.
    for (const char* shader : {"Generator Shader", "Render Shader"})
        EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, shader).m_resourceClassIds,
                  Testing::kShaderResourceClasses)
            << shader;
}

} // namespace Halvenmark::FwdFX::LightPropagationWrapperTests
