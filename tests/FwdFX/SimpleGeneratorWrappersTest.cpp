/*
 * Checks four texture generator wrappers through the same steps: compare the last declared
 * properties, initialise, change settings, then read the public engine node. Floats are edited and
 * followed to their envelopes, while switches and counts are loaded as text and compared with
 * engine fields. A second test starts from class ids and checks the registry rows and the objects
 * they create. Defaults are compared before anything is edited, because the edits would change
 * them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/TextureGenerators/FwdClearGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdGradientGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdGridGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdPolygonGeneratorNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of Gradient, Grid, Polygon and Flat Colour: their
// properties after the wrapper base's, what they bind, their queries and
// their registry rows.
namespace Halvenmark::FwdFX::SimpleGeneratorWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// Returns the last count entries of the Attributes group, which leaves out what the wrapper base
// declares ahead of them. With count 5, a list of nine gives entries five to nine.
std::vector<std::string> Tail(FXBase::Node& node, size_t count)
{
    const std::vector<std::string> declared = Testing::Declared(node, kAttributes);
    // An EXPECT is used because an ASSERT cannot return from a function with a result. Since the
    // test goes on after a failure, the next line limits the count: three properties with count 5
    // report the failure and return all three instead of stepping before the start.
    EXPECT_GE(declared.size(), count);
    return std::vector<std::string>(declared.end() - std::ptrdiff_t(std::min(count, declared.size())), declared.end());
}

TEST(SimpleGeneratorWrappersTest, PropertiesFollowTheBasesAndBindTheEngine)
{
    Core::Ref<FwdGradientGeneratorNode> gradient = Core::MakeRefAdopted(new FwdGradientGeneratorNode);
    EXPECT_EQ(Tail(*gradient, 5), (std::vector<std::string>{"Mode = 0", "Inverted = 0", "Inner Range = 0",
                                                            "Outer Range = 1", "Falloff Power = 1"}));
    EXPECT_EQ(gradient->GetName(), "Gradient");
    // Initialise comes before the edits, so what is checked below is a change arriving at a
    // running node and not the first push of its settings.
    ASSERT_TRUE(gradient->Initialise());
    // Each entry gives a property, a new value and the envelope it must reach. The values differ
    // from the defaults listed above, so a lost edit shows.
    Testing::ExpectEditsReachEnvelopes(*gradient, kAttributes,
                                       {{"Inner Range", 0.25f, &gradient->m_engine.m_innerRange},
                                        {"Outer Range", 2.0f, &gradient->m_engine.m_outerRange},
                                        {"Falloff Power", 3.0f, &gradient->m_engine.m_falloffPower}});
    Testing::Load(*gradient, "Mode", "3");
    Testing::Load(*gradient, "Inverted", "1");
    EXPECT_EQ(gradient->m_engine.m_gradientMode, 3);
    EXPECT_EQ(gradient->m_engine.m_inverted, 1);
    // Mode and Inverted are plain fields and not envelopes, so the engine needs this mark to learn
    // that they changed.
    EXPECT_TRUE(gradient->m_engine.m_settingsChanged);
    EXPECT_EQ(Testing::Options(*gradient, kAttributes, "Mode"), "0:Linear|1:Radial|2:Linear Clamped|3:Angular");
    // Widget 7 is the one the on/off settings of these wrappers answer.
    EXPECT_EQ(Ask(*gradient, FXBase::kQueryWidget, kAttributes, "Inverted").m_widget, 7);

    Core::Ref<FwdGridGeneratorNode> grid = Core::MakeRefAdopted(new FwdGridGeneratorNode);
    EXPECT_EQ(Tail(*grid, 5), (std::vector<std::string>{"Dimension = 3", "Line Width = 0.1", "Contrast = 1",
                                                        "Hardness = 1", "Invert Grid = 0"}));
    ASSERT_TRUE(grid->Initialise());
    // The default of 3 has to arrive through Initialise alone, before any edit is made.
    EXPECT_EQ(grid->m_engine.m_gridDimension, 3);
    Testing::ExpectEditsReachEnvelopes(*grid, kAttributes,
                                       {{"Line Width", 0.2f, &grid->m_engine.m_lineWidth},
                                        {"Contrast", 0.5f, &grid->m_engine.m_contrast},
                                        {"Hardness", 4.0f, &grid->m_engine.m_hardness}});
    Testing::Load(*grid, "Dimension", "1");
    Testing::Load(*grid, "Invert Grid", "1");
    EXPECT_EQ(grid->m_engine.m_gridDimension, 1);
    EXPECT_EQ(grid->m_engine.m_invertGrid, 1);
    // The values start at 1 and equal the number of dimensions, so loading "1" above means 1D and
    // not the second entry.
    EXPECT_EQ(Testing::Options(*grid, kAttributes, "Dimension"), "1:1D|2:2D|3:3D");
    EXPECT_EQ(Ask(*grid, FXBase::kQueryWidget, kAttributes, "Invert Grid").m_widget, 7);

    Core::Ref<FwdPolygonGeneratorNode> polygon = Core::MakeRefAdopted(new FwdPolygonGeneratorNode);
    EXPECT_EQ(Tail(*polygon, 5), (std::vector<std::string>{"Orientation = 0", "Scale = 1", "Softness = 0.5",
                                                           "Sides = 3", "Filled = 1"}));
    ASSERT_TRUE(polygon->Initialise());
    Testing::Load(*polygon, "Sides", "6");
    Testing::Load(*polygon, "Filled", "0");
    EXPECT_EQ(polygon->m_engine.m_sides, 6);
    EXPECT_EQ(polygon->m_engine.m_filled, 0);
    Testing::ExpectEditsReachEnvelopes(*polygon, kAttributes,
                                       {{"Orientation", 0.125f, &polygon->m_engine.m_orientation},
                                        {"Scale", 2.0f, &polygon->m_engine.m_scale},
                                        {"Softness", 1.5f, &polygon->m_engine.m_softness}});
    // The lower limit of 3 is also the default for Sides. Whole numbers this small are exact in a
    // float, so they can be compared with EXPECT_EQ.
    const FXBase::PropertyQuery range = Ask(*polygon, FXBase::kQueryRange, kAttributes, "Sides");
    EXPECT_EQ(range.m_min, 3.0f);
    EXPECT_EQ(range.m_max, 20.0f);
    EXPECT_EQ(Ask(*polygon, FXBase::kQueryWidget, kAttributes, "Filled").m_widget, 7);

    // Flat Colour declares nothing of its own: the base's colour reaches it.
    Core::Ref<FwdClearGeneratorNode> flat = Core::MakeRefAdopted(new FwdClearGeneratorNode);
    // The base's last property being the final entry shows that nothing was added after it.
    EXPECT_EQ(Tail(*flat, 1), (std::vector<std::string>{"Static Image (Process Only Once) = 0"}));
    ASSERT_TRUE(flat->Initialise());
    // The last argument picks the component of the colour, so the value must arrive at index 1 of
    // the engine's colour.
    Testing::Edit(*flat, "Rendering", "Colour", 0.5f, 1);
    EXPECT_EQ(flat->m_engine.m_baseColour[1], 0.5f);
}

TEST(SimpleGeneratorWrappersTest, RegistryRowsCreateTheWrappers)
{
    struct Row
    {
        // The key of the row: both the index and the new node are found from it.
        const char* classId;
        const char* name;
        const char* description;
    };
    for (const Row& row : {Row{"B111470D-5C2F-40C1-8BD6-8A9139FF804D", "Gradient", "Gradient Generator Node"},
                           Row{"6B272C8D-4325-4B82-907C-306DCDDA20DA", "Grid", "Grid Generator Node"},
                           Row{"00511CAE-60DB-4A69-A11A-3AD487E3AC83", "Polygon", "Polygon Generator Node"},
                           Row{"CE4BE790-4D41-4BAF-B68D-4D3BAE1E5B2A", "Flat Colour", "Flat Colour Generator Node"}})
    {
        SCOPED_TRACE(row.name);
        // Looking the row up by class id keeps the test independent of the order of the registry.
        const int32_t index = Testing::RowIndexOf(row.classId);
        // A negative index means that no row was found, and it must not be passed on to
        // GetNodeTypeRow.
        ASSERT_GE(index, 0);
        const NodeTypeRow* entry = GetNodeTypeRow(index);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, "Generators");
        EXPECT_EQ(entry->colour, 0x99AA33u);
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(row.classId);
        ASSERT_NE(node, nullptr);
        // The cast to the generator base proves the kind of wrapper, and the type name then tells
        // the four apart.
        auto* wrapper = dynamic_cast<FwdBaseGeneratorNode*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), row.name);
        // The wrapper must also hold an engine node of the generator family.
        EXPECT_NE(dynamic_cast<Fwd::BaseGeneratorNode*>(wrapper->GetEngineNode()), nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::SimpleGeneratorWrapperTests
