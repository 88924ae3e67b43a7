/*
 * Checks four generator wrappers by creating them, comparing their declared properties with
 * expected text, and then editing those properties and reading the engine node behind them.
 * Animated values are expected to arrive in engine envelopes, while modes and switches arrive as
 * plain integers and are loaded from text. The last test goes through the registry instead of the
 * constructors and compares each row with the node it creates. Property names and defaults are
 * matched as exact strings, so renaming or reordering a property shows up here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/TextureGenerators/FwdCellsGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdPlasmaGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdReactionDiffusionGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdTilesGeneratorNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of Plasma, Tiles, Cells and Reaction Diffusion: their properties after the
// wrapper base's, what they bind, their queries and their registry rows.
namespace Halvenmark::FwdFX::PatternGeneratorWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// Returns the last count entries of the attribute group as "name = default" strings. The
// properties of the wrapper base come first in that group, so the tail is what the concrete
// wrapper adds.
std::vector<std::string> OwnProperties(FXBase::Node& node, size_t count)
{
    const std::vector<std::string> declared = Testing::Declared(node, kAttributes);
    EXPECT_GE(declared.size(), count);
    // The failed expectation above does not stop the function, so the count is clamped to the size
    // of the list. Asking for 5 of 3 entries returns all 3 and does not step back before the
    // beginning.
    return std::vector<std::string>(declared.end() - std::ptrdiff_t(std::min(count, declared.size())), declared.end());
}

TEST(PatternGeneratorWrappersTest, PlasmaCellsAndReactionDiffusionBindTheirEnvelopes)
{
    Core::Ref<FwdPlasmaGeneratorNode> plasma = Core::MakeRefAdopted(new FwdPlasmaGeneratorNode);
    // The comparison covers order as well as names and defaults.
    EXPECT_EQ(OwnProperties(*plasma, 5), (std::vector<std::string>{"Mode = 0", "Param 0 = 1", "Param 1 = 1",
                                                                  "Param 2 = 1", "Palette Animation Rate = 0"}));
    EXPECT_EQ(plasma->GetName(), "Plasma");
    ASSERT_TRUE(plasma->Initialise());
    // Each entry gives a property, the value to set and the engine envelope that should receive
    // it. The values differ within the list, so two envelopes bound the wrong way round would not
    // pass unseen.
    Testing::ExpectEditsReachEnvelopes(*plasma, kAttributes,
                                       {{"Param 0", 0.25f, &plasma->m_engine.m_param0},
                                        {"Param 1", 2.0f, &plasma->m_engine.m_param1},
                                        {"Param 2", 3.0f, &plasma->m_engine.m_param2},
                                        {"Palette Animation Rate", 0.5f, &plasma->m_engine.m_paletteAnimationRate}});
    // The mode is a plain integer in the engine with no envelope, so it is loaded from its text
    // form and compared directly. The engine must also be flagged as changed.
    Testing::Load(*plasma, "Mode", "6");
    EXPECT_EQ(plasma->m_engine.m_plasmaMode, 6);
    EXPECT_TRUE(plasma->m_engine.m_settingsChanged);
    // A plain number: no list.
    EXPECT_EQ(Testing::Options(*plasma, kAttributes, "Mode"), "");

    Core::Ref<FwdCellsGeneratorNode> cells = Core::MakeRefAdopted(new FwdCellsGeneratorNode);
    EXPECT_EQ(OwnProperties(*cells, 6),
              (std::vector<std::string>{"Num Points X = 10", "Num Points Y = 10", "Num Points Z = 10", "Hardness = 1",
                                        "Palette Animation Rate = 0", "Wrap = 0"}));
    EXPECT_EQ(cells->GetName(), "Cells");
    ASSERT_TRUE(cells->Initialise());
    Testing::ExpectEditsReachEnvelopes(*cells, kAttributes,
                                       {{"Num Points X", 3.0f, &cells->m_engine.m_numPointsX},
                                        {"Num Points Y", 4.0f, &cells->m_engine.m_numPointsY},
                                        {"Num Points Z", 5.0f, &cells->m_engine.m_numPointsZ},
                                        {"Hardness", 2.0f, &cells->m_engine.m_hardness},
                                        {"Palette Animation Rate", 0.5f, &cells->m_engine.m_paletteAnimationRate}});
    Testing::Load(*cells, "Wrap", "1");
    EXPECT_EQ(cells->m_engine.m_wrap, 1);
    // "Use Num Tiles" in the next test, the other 0 or 1 property here, is expected to answer with
    // the same widget number.
    EXPECT_EQ(Ask(*cells, FXBase::kQueryWidget, kAttributes, "Wrap").m_widget, 7);

    // Reaction Diffusion shares them, without "Wrap".
    Core::Ref<FwdReactionDiffusionGeneratorNode> reaction = Core::MakeRefAdopted(new FwdReactionDiffusionGeneratorNode);
    // With a tail of five, an extra "Wrap" at the end would push "Num Points X" out of the result
    // and fail the comparison.
    EXPECT_EQ(OwnProperties(*reaction, 5),
              (std::vector<std::string>{"Num Points X = 10", "Num Points Y = 10", "Num Points Z = 10", "Hardness = 1",
                                        "Palette Animation Rate = 0"}));
    EXPECT_EQ(reaction->GetName(), "Reaction Diffusion Generator");
    ASSERT_TRUE(reaction->Initialise());
    Testing::ExpectEditsReachEnvelopes(
        *reaction, kAttributes,
        {{"Num Points X", 3.0f, &reaction->m_engine.m_numPointsX},
         {"Num Points Y", 4.0f, &reaction->m_engine.m_numPointsY},
         {"Num Points Z", 5.0f, &reaction->m_engine.m_numPointsZ},
         {"Hardness", 2.0f, &reaction->m_engine.m_hardness},
         {"Palette Animation Rate", 0.5f, &reaction->m_engine.m_paletteAnimationRate}});
}

TEST(PatternGeneratorWrappersTest, TilesBindsAndAnswersItsQueries)
{
    Core::Ref<FwdTilesGeneratorNode> tiles = Core::MakeRefAdopted(new FwdTilesGeneratorNode);
    // Both ways of sizing the grid are declared side by side, and "Use Num Tiles" comes first with
    // the default 0, which selects the tile size.
    EXPECT_EQ(OwnProperties(*tiles, 8),
              (std::vector<std::string>{"Use Num Tiles = 0", "Tile Size X = 16", "Tile Size Y = 16", "Num Tiles X = 16",
                                        "Num Tiles Y = 16", "Gap Width = 0", "Tile Shading Mode = 0",
                                        "Animation Speed = 0"}));
    const std::vector<std::string> rendering = Testing::Declared(*tiles, "Rendering");
    // Calling back() on an empty vector is undefined, so the test stops here if the group has
    // nothing in it. The last entry alone is compared, which leaves the inherited entries before
    // it free to change.
    ASSERT_FALSE(rendering.empty());
    EXPECT_EQ(rendering.back(), "Second Colour = 1,1,1,0");
    ASSERT_TRUE(tiles->Initialise());
    // "Use Num Tiles" and "Tile Shading Mode" are missing from this list because they are integers
    // in the engine and are loaded separately below.
    Testing::ExpectEditsReachEnvelopes(*tiles, kAttributes,
                                       {{"Tile Size X", 10.0f, &tiles->m_engine.m_tileSizeX},
                                        {"Tile Size Y", 12.0f, &tiles->m_engine.m_tileSizeY},
                                        {"Num Tiles X", 3.0f, &tiles->m_engine.m_numTilesX},
                                        {"Num Tiles Y", 4.0f, &tiles->m_engine.m_numTilesY},
                                        {"Gap Width", 1.5f, &tiles->m_engine.m_gapWidth},
                                        {"Animation Speed", 2.0f, &tiles->m_engine.m_animationSpeed}});
    Testing::Load(*tiles, "Tile Shading Mode", "1");
    EXPECT_EQ(tiles->m_engine.m_tileShadingMode, 1);
    // A project that stored the second colour among the attributes.
    FXBase::PropertyGroup* legacy = tiles->FindGroupByAlias(kAttributes);
    ASSERT_NE(legacy, nullptr);
    // The attribute alias has to lead to the group that now declares the second colour, so that a
    // value stored under the old group name still finds its property.
    EXPECT_EQ(legacy->GetName(), "Rendering");
    Testing::Load(*tiles, legacy->GetName().c_str(), "Second Colour", "0.1,0.2,0.3,0.4");
    // The first and last components are enough to show that the four numbers were parsed in order
    // and that the alpha was not dropped.
    EXPECT_FLOAT_EQ(tiles->m_engine.m_secondColour[0], 0.1f);
    EXPECT_FLOAT_EQ(tiles->m_engine.m_secondColour[3], 0.4f);

    EXPECT_EQ(Ask(*tiles, FXBase::kQueryWidget, kAttributes, "Use Num Tiles").m_widget, 7);
    EXPECT_EQ(Ask(*tiles, FXBase::kQueryWidget, kAttributes, "Tile Shading Mode").m_widget, 3);
    // Options are flattened to value:label pairs joined by a bar, so value 1, loaded above, is
    // "Chessboard".
    EXPECT_EQ(Testing::Options(*tiles, kAttributes, "Tile Shading Mode"), "0:Random|1:Chessboard");
    EXPECT_EQ(Ask(*tiles, FXBase::kQueryWidget, "Rendering", "Second Colour").m_widget, 1);
    // Asks the wrapper anew at each call, so the answers follow the current value of "Use Num
    // Tiles".
    auto enabled = [&](const char* name) { return Ask(*tiles, FXBase::kQueryFlag12, kAttributes, name).m_kind12Flag; };
    // While the switch is 0 the tile size can be edited and the tile count cannot. Loading 1 swaps
    // the two, and the gap width stays enabled with the switch on.
    EXPECT_TRUE(enabled("Tile Size X"));
    EXPECT_FALSE(enabled("Num Tiles Y"));
    Testing::Load(*tiles, "Use Num Tiles", "1");
    EXPECT_EQ(tiles->m_engine.m_useNumTiles, 1);
    EXPECT_FALSE(enabled("Tile Size Y"));
    EXPECT_TRUE(enabled("Num Tiles X"));
    EXPECT_TRUE(enabled("Gap Width"));
}

TEST(PatternGeneratorWrappersTest, RegistryRowsCreateTheWrappers)
{
    // The expected registry row and the type name of the node it makes. The two names are kept
    // apart because they can differ: the row "Reaction Diffusion" makes a node called "Reaction
    // Diffusion Generator".
    struct Row
    {
        const char* classId;
        const char* name;
        const char* description;
        const char* typeName;
    };
    for (const Row& row : {Row{"9103DDEE-D3FD-4A1F-A8D1-ACF5147C090C", "Plasma", "Plasma Generator Node", "Plasma"},
                           Row{"4760C73A-FC03-459E-934A-E011C43F942A", "Tiles", "Tiles Generator Node", "Tiles"},
                           Row{"2A97696B-5207-4A57-83B3-58A0D5A45DFC", "Cells", "Cells Generator Node", "Cells"},
                           Row{"D1B510D5-B87D-4509-806C-747DBFFACA2C", "Reaction Diffusion",
                               "Reaction Diffusion Generator Node", "Reaction Diffusion Generator"}})
    {
        SCOPED_TRACE(row.name);
        const int32_t index = Testing::RowIndexOf(row.classId);
        // A class id that is not registered gives a negative index, which must not reach
        // GetNodeTypeRow. The assertion ends the whole test, so the rows after a missing one are
        // not checked.
        ASSERT_GE(index, 0);
        const NodeTypeRow* entry = GetNodeTypeRow(index);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, "Generators");
        EXPECT_EQ(entry->colour, 0x99AA33u);
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(row.classId);
        ASSERT_NE(node, nullptr);
        // All four wrappers share this base, which gives access to the type name and the engine
        // node without naming the concrete class.
        auto* wrapper = dynamic_cast<FwdBaseGeneratorNode*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), row.typeName);
        // A newly created node is named after its type, not after its registry row.
        EXPECT_EQ(node->GetName(), row.typeName);
        EXPECT_NE(dynamic_cast<Fwd::BaseGeneratorNode*>(wrapper->GetEngineNode()), nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::PatternGeneratorWrapperTests
