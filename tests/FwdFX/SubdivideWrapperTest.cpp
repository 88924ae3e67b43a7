/*
 * Writes the project text of a single effect, reads it into a node and follows the values from
 * there. They are checked as property text, in the engine node after an explicit update, and in
 * the text that a layer saves. The loaded wrapper is then asked for its lists of choices.
 */
#include "FwdFX/Geometry/FwdSubdivideNode.h"

#include <gtest/gtest.h>

#include <string>

#include "Base/Ref.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// "Subdivide": its properties survive a load and a save, and reach the
// engine node.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;

// Name and value go into the markup unescaped, so they must not contain quotes, ampersands or
// angle brackets. The colour needs four channels, the other properties the default of one.
std::string Prp(const std::string& name, const std::string& value, int channels = 1)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"" + std::to_string(channels) +
           "\" value=\"" + value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

class SubdivideWrapperTest : public Testing::ProjectFixture
{
};

TEST_F(SubdivideWrapperTest, SizesAndTheCombinationBlockSurviveLoadAndSave)
{
    // The class id in the text below is taken from this row, so the row's position matters:
    // another effect at 17 would fail the wrapper cast.
    const NodeTypeRow* row = GetNodeTypeRow(17);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->built);
    const std::string text = std::string("<Effect classId=\"") + row->classId +
                             "\" name=\"Meshing Object\" guid=\"S-1\" rect=\"0 0 130 22\">\n"
                             "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
                             "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
                             Prp("SDF Width", "256") + Prp("Fill Mode", "1") + Prp("CSG Mode", "7") +
                             Prp("CSG Blend Weight", "0.25") + Prp("Material Colour", "0.5,0.25,1,1", 4) +
                             "</GRP>\n</PropertyManager>\n</Effect>\n";
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* wrapper = dynamic_cast<FwdSubdivideNode*>(loaded.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Meshing Object");
    EXPECT_EQ(wrapper->GetKeyframeColour(), FwdSubdivideNode::kKeyframeColour);
    EXPECT_EQ(wrapper->FindProperty("Attributes", "SDF Width")->GetValueString(), "256");
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(wrapper->GetNode().m_fieldWidth, 256);
    // The text gives no height, so this is the default and shows that the loaded width of 256 does
    // not spill over.
    EXPECT_EQ(wrapper->GetNode().m_fieldHeight, 128);
    EXPECT_EQ(wrapper->GetNode().m_fillMode, 1);
    // Without "SDF Shader" the engine node uses "SubdivideShader".
    EXPECT_EQ(wrapper->GetNode().m_shader, nullptr);

    auto layer = Core::MakeRefAdopted(new FXBase::Layer());
    layer->SetName("L");
    layer->GenerateGuid();
    layer->AddNode(wrapper);
    const std::string saved =
        FXBase::Testing::SaveToString([&layer](FXBase::SaveContext* context) { return layer->Save(context); });
    // Drops the reference that comes back from the layer. The one held by loaded keeps the wrapper
    // alive for the queries below.
    if (layer->RemoveNode(wrapper))
        wrapper->Release();
    // Fractions are saved with six decimals, so 0.25 becomes 0.250000, while whole sizes stay as
    // 256. "Custom CSG Code" was not in the loaded text: saving writes properties the project
    // never mentioned.
    for (const char* expected : {"name=\"SDF Width\"", "value=\"256\"", "name=\"CSG Mode\"", "value=\"7\"",
                                 "value=\"0.250000\"", "value=\"0.500000,0.250000,1.000000,1.000000\"", "name=\"Custom CSG Code\""})
        EXPECT_NE(saved.find(expected), std::string::npos) << expected;

    const FXBase::PropertyQuery sizes = Ask(*wrapper, FXBase::kQueryOptions, "Attributes", "SDF Depth");
    // Must hold before the fifth option is read by index.
    ASSERT_EQ(sizes.m_options.size(), 5u);
    EXPECT_EQ(sizes.m_options[4].value, 256);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryOptions, "Attributes", "CSG Mode").m_options.size(), 10u);
}

} // namespace
} // namespace Halvenmark::FwdFX
