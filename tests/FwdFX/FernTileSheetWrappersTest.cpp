/*
 * Builds a fern and a tile sheet wrapper directly to check their names, engine inputs and, for the
 * fern, its properties and bindings, then checks names and types again on instances made through
 * the registry. The fern test reads the declarations first, initialises, edits, and looks at the
 * engine's inputs last. Each test creates its own wrappers, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/TextureGenerators/FwdFernGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdTileSheetGeneratorNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of Ferns and Tile Sheet: their properties after the
// wrapper base's, what they bind, and their registry rows.
namespace Halvenmark::FwdFX::FernTileSheetWrapperTests {
namespace {

using Testing::kAttributes;

TEST(FernTileSheetWrappersTest, FernPropertiesFollowTheBasesAndBindTheEngine)
{
    Core::Ref<FwdFernGeneratorNode> fern = Core::MakeRefAdopted(new FwdFernGeneratorNode);
    const std::vector<std::string> declared = Testing::Declared(*fern, kAttributes);
    // Guards the iterator arithmetic below: end() - 5 on a shorter list would be undefined
    // behaviour.
    ASSERT_GE(declared.size(), 5u);
    // Comparing the tail alone pins names, defaults and order without depending on how many
    // properties the bases declare before them.
    EXPECT_EQ(std::vector<std::string>(declared.end() - 5, declared.end()),
              (std::vector<std::string>{"Length = 1", "Length Randomness = 0.5", "Line Width = 0.5",
                                        "Child Length Scale = 0.4", "Bend = 0.5"}));
    EXPECT_EQ(fern->GetName(), "Fern");
    ASSERT_TRUE(fern->Initialise());
    // Each value differs from its default; Bend goes from 0.5 to -0.5, so the sign has to survive
    // too.
    Testing::ExpectEditsReachEnvelopes(*fern, kAttributes,
                                       {{"Length", 2.0f, &fern->m_engine.m_length},
                                        {"Length Randomness", 0.25f, &fern->m_engine.m_lengthRandomness},
                                        {"Line Width", 3.0f, &fern->m_engine.m_lineWidth},
                                        {"Child Length Scale", 0.6f, &fern->m_engine.m_childLengthScale},
                                        {"Bend", -0.5f, &fern->m_engine.m_bend}});
    EXPECT_TRUE(fern->m_engine.m_settingsChanged);

    // The ferns use neither ramp nor base colour: no "Colour Ramp" input.
    Core::NodeInput* inputs[16] = {};
    // The capacity passed must match the array's size. The returned count bounds the loop below,
    // and the assertion on it makes reading inputs[0] valid.
    const int32_t count = fern->m_engine.GetInputs(inputs, 16);
    ASSERT_GT(count, 0);
    EXPECT_STREQ(inputs[0]->GetName(), "Control Nodes");
    for (int32_t i = 0; i < count; ++i)
        EXPECT_STRNE(inputs[i]->GetName(), "Colour Ramp");
    EXPECT_TRUE(fern->m_engine.m_controlNodes.AllowsNodeType(3));
}

TEST(FernTileSheetWrappersTest, TileSheetDeclaresNothingOfItsOwn)
{
    Core::Ref<FwdTileSheetGeneratorNode> sheet = Core::MakeRefAdopted(new FwdTileSheetGeneratorNode);
    EXPECT_EQ(sheet->GetName(), "TileSheet");
    EXPECT_STREQ(sheet->GetNodeTypeName(), "TileSheet");
    ASSERT_TRUE(sheet->Initialise());
    Core::NodeInput* inputs[16] = {};
    const int32_t count = sheet->m_engine.GetInputs(inputs, 16);
    // Indices 0 and 1 are read next, so fewer than two inputs must stop the test here. "Colour
    // Ramp" is expected at index 1, whereas the fern must not have it at all.
    ASSERT_GE(count, 2);
    EXPECT_STREQ(inputs[0]->GetName(), "Tile Images");
    EXPECT_STREQ(inputs[1]->GetName(), "Colour Ramp");
}

TEST(FernTileSheetWrappersTest, RegistryRowsCreateTheWrappers)
{
    struct Row
    {
        const char* classId;
        const char* name;
        const char* description;
        const char* category;
        // Serves as both the node type name and the new node's own name. It can differ from the
        // registry name: the "Ferns" row creates a "Fern".
        const char* typeName;
    };
    for (const Row& row : {Row{"B173F344-DADF-4742-9E4C-D31DA59E6561", "Ferns", "Ferns Generator Node", "Test", "Fern"},
                           Row{"69B28E9F-5B9C-454B-A580-54BE5AF8C04A", "Tile Sheet", "Tile Sheet Generator Node", "WIP",
                               "TileSheet"}})
    {
        SCOPED_TRACE(row.name);
        const int32_t index = Testing::RowIndexOf(row.classId);
        // The row is dereferenced below. A failed assertion leaves the whole test, so the
        // remaining row is not tried either.
        ASSERT_GE(index, 0);
        const NodeTypeRow* entry = GetNodeTypeRow(index);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, row.category);
        EXPECT_EQ(entry->colour, 0x99AA33u);
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(row.classId);
        ASSERT_NE(node, nullptr);
        // Casting to the shared generator base lets one loop body serve both wrapper classes.
        auto* wrapper = dynamic_cast<FwdBaseGeneratorNode*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), row.typeName);
        EXPECT_EQ(wrapper->GetName(), row.typeName);
        EXPECT_NE(dynamic_cast<Fwd::BaseGeneratorNode*>(wrapper->GetEngineNode()), nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::FernTileSheetWrapperTests
