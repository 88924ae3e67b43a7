/*
 * Checks the shader text, table entries and node inputs of the level-set field and editable code
 * kinds with no GPU involved. Nodes go into a list, GenerateShaderCode turns the list into
 * declarations and a distance function, and the tests compare both with literal text.
 * ConfirmListLayout is then asked whether the table still fits the changed nodes, which separates
 * edits that need new code from those that travel as values. The remaining tests cover what the
 * field's source input keeps once its links stand, and the order and defaults of the editable
 * node's parameters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Fwd/Fields/FieldLevelSetNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingEditableNode.h"
#include "Fwd/Meshing/MeshingFieldNode.h"
#include "Scenegraph/Graph/Node.h"

// The level-set field and editable code kinds of the distance graph without
// a device: their declarations and blocks as text, their entries, what of
// them the layout test compares, and the field's input.

namespace Halvenmark::Fwd {
namespace {

using NodeList = GeneratedProceduralShader::NodeList;

// The body of the generated distance function between its fixed opening
// and its return.
std::string FieldEditableBody(const GeneratedProceduralShader& generated)
{
    const std::string& text = generated.m_functionText;
    const std::string opening = "\tfloat closestObjectDistance = 10000.0f;\n";
    // The first opening line and the last return line are taken, so a return line inside a node's
    // own code would not cut the body short.
    const size_t start = text.find(opening);
    const size_t end = text.rfind("\treturn sdfValue;\n");
    // The marker makes the caller's comparison fail with a readable text instead of computing a
    // substring from npos.
    if (start == std::string::npos || end == std::string::npos)
        return "<no body>";
    return text.substr(start + opening.size(), end - start - opening.size());
}

TEST(MeshingFieldEditableCodeTest, AnEmptyEditableBlockStillDeclaresAndAssignsItsThreeParameters)
{
    MeshingEditableNode editable;
    editable.m_csgMode = MeshingBaseNode::kUnion;
    MeshingEditableNode always;
    always.m_alwaysEnabled = 1;
    always.m_csgMode = MeshingBaseNode::kUnion;
    // The code is inserted exactly as it stands, so it brings its own tabs and its closing line
    // feed.
    always.m_code = "\t\tsdfValue = min(sdfValue, length(localPos) - param0);\n";
    GeneratedProceduralShader generated;
    std::string text;
    NodeList nodes;
    nodes.Add(&editable);
    nodes.Add(&always);
    generated.GenerateShaderCode(text, nodes, false, true);

    // The names put the node's number in different places: EditableParam0_1 is parameter 0 of node
    // 1, and its semantic is Editable1EDITABLEPARAM0. EditableEnabled1 is declared although the
    // second node is always enabled and its block does not test it.
    EXPECT_EQ(generated.m_declarations,
              "uint EditableEnabled0 : Editable0ENABLED;\n"
              "float4x4 Editable0Transform : Editable0TRANSFORM;\n"
              "float4 Editable0TransformScale : Editable0TRANSFORMSCALE;\n"
              "float Editable0CSGBlendWeight : Editable0BLENDWEIGHT;\n"
              "float4 EditableColour0 : Editable0COLOUR;\n"
              "float EditableParam0_0 : Editable0EDITABLEPARAM0;\n"
              "float EditableParam1_0 : Editable0EDITABLEPARAM1;\n"
              "float EditableParam2_0 : Editable0EDITABLEPARAM2;\n"
              "uint EditableEnabled1 : Editable1ENABLED;\n"
              "float4x4 Editable1Transform : Editable1TRANSFORM;\n"
              "float4 Editable1TransformScale : Editable1TRANSFORMSCALE;\n"
              "float Editable1CSGBlendWeight : Editable1BLENDWEIGHT;\n"
              "float4 EditableColour1 : Editable1COLOUR;\n"
              "float EditableParam0_1 : Editable1EDITABLEPARAM0;\n"
              "float EditableParam1_1 : Editable1EDITABLEPARAM1;\n"
              "float EditableParam2_1 : Editable1EDITABLEPARAM2;\n");
    // No combine step: the first block has no statement of its own, the
    // second is the text as it stands, in a block without the enabled test.
    EXPECT_EQ(FieldEditableBody(generated),
              "\tif(EditableEnabled0) {\n"
              "\t\tfloat3 localPos = mul(float4(pos, 1.0f), Editable0Transform);\n"
              "\t\tfloat param0 = EditableParam0_0;\n"
              "\t\tfloat param1 = EditableParam1_0;\n"
              "\t\tfloat param2 = EditableParam2_0;\n"
              "\t}\n"
              "\t{\n"
              "\t\tfloat3 localPos = mul(float4(pos, 1.0f), Editable1Transform);\n"
              "\t\tfloat param0 = EditableParam0_1;\n"
              "\t\tfloat param1 = EditableParam1_1;\n"
              "\t\tfloat param2 = EditableParam2_1;\n"
              "\t\tsdfValue = min(sdfValue, length(localPos) - param0);\n"
              "\t}\n");
    ASSERT_EQ(generated.GetParams().GetCount(), 2);
    // A reference into the generator's table, so it is used before anything generates again.
    const ProceduralParamEntry& entry = generated.GetParams()[1];
    EXPECT_EQ(entry.m_kind, kProceduralEditable);
    // The node is set to kUnion, yet the entry records 0, because this kind has no combine step.
    EXPECT_EQ(entry.m_csgMode, 0);
    EXPECT_EQ(entry.m_alwaysEnabled, 1);
    // The code text itself sits in a name slot of the entry, which leaves a copy to compare the
    // node's text with later.
    EXPECT_EQ(entry.m_names[ProceduralParamEntry::kEditableCodeSlot], always.m_code);
    // Parameters 0, 1 and 2 sit in slots 8, 14 and 2, so the slot order does not follow the
    // parameter order.
    EXPECT_EQ(entry.m_names[8], "EditableParam0_1");
    EXPECT_EQ(entry.m_names[14], "EditableParam1_1");
    EXPECT_EQ(entry.m_names[2], "EditableParam2_1");
}

TEST(MeshingFieldEditableCodeTest, AFieldSamplesItsVolumeAndAlwaysOffersItsColour)
{
    MeshingFieldNode first;
    MeshingFieldNode second;
    // The first field keeps the default kReplace, so the two blocks show two different combine
    // lines.
    second.m_csgMode = MeshingBaseNode::kSubtract;
    // The flag is no part of a field's code.
    second.m_affectColour = 0;
    GeneratedProceduralShader generated;
    std::string text;
    NodeList nodes;
    nodes.Add(&first);
    nodes.Add(&second);
    generated.GenerateShaderCode(text, nodes, false, true);

    // The order is part of the expectation. Unlike the editable node, a field declares its enabled
    // variable last, and its colour is called FractalColour.
    EXPECT_EQ(generated.m_declarations,
              "float4x4 Field0Transform : Field0TRANSFORM;\n"
              "float4 Field0TransformScale : Field0TRANSFORMSCALE;\n"
              "float4x4 Field0IterTransform : Field0ITERTRANSFORM;\n"
              "float4 FractalColour0 : Field0COLOUR;\n"
              "Texture3D <float4> Field0FieldTexture : Field0FIELDTEXTURE;\n"
              "float Field0CSGBlendWeight : Field0BLENDWEIGHT;\n"
              "uint FieldEnabled0 : Field0ENABLED;\n"
              "float4x4 Field1Transform : Field1TRANSFORM;\n"
              "float4 Field1TransformScale : Field1TRANSFORMSCALE;\n"
              "float4x4 Field1IterTransform : Field1ITERTRANSFORM;\n"
              "float4 FractalColour1 : Field1COLOUR;\n"
              "Texture3D <float4> Field1FieldTexture : Field1FIELDTEXTURE;\n"
              "float Field1CSGBlendWeight : Field1BLENDWEIGHT;\n"
              "uint FieldEnabled1 : Field1ENABLED;\n");
    // Shared by both expected blocks. The spaces and the uneven tabs are part of the generated
    // text, so tidying them here would break the comparison.
    const std::string closest = "\t\tif((dist) < (closestObjectDistance)) { \n\t\t\t\tclosestObjectColour = ";
    // The local position is mapped from -1..1 to the texture range 0..1, so -1 becomes 0 and 0
    // becomes 0.5. The first field replaces the running distance. The second carves: with sdfValue
    // -1 and dist -0.2, max(-1, 0.2) gives 0.2, so a point inside both ends up outside. The colour
    // test comes before the combine line in both blocks.
    EXPECT_EQ(FieldEditableBody(generated),
              "\tif(FieldEnabled0) {\n"
              "\t\tfloat3 localPos = mul(float4(pos, 1.0f), Field0Transform) * 0.5f + 0.5f;\n"
              "\t\tfloat dist = Field0FieldTexture.SampleLevel(LinearFilterSampler, localPos, 0);\n" +
                  closest +
                  "FractalColour0; closestObjectDistance = dist;\n }\n"
                  "\t\tsdfValue = dist;\n"
                  "\t}\n"
                  "\tif(FieldEnabled1) {\n"
                  "\t\tfloat3 localPos = mul(float4(pos, 1.0f), Field1Transform) * 0.5f + 0.5f;\n"
                  "\t\tfloat dist = Field1FieldTexture.SampleLevel(LinearFilterSampler, localPos, 0);\n" +
                  closest +
                  "FractalColour1; closestObjectDistance = dist;\n }\n"
                  "\t\tsdfValue = max(sdfValue, -dist);\n"
                  "\t}\n");
    ASSERT_EQ(generated.GetParams().GetCount(), 2);
    EXPECT_EQ(generated.GetParams()[1].m_kind, kProceduralField);
    // A field does record its mode, since its combine line is chosen by it; the editable entry
    // holds 0 here.
    EXPECT_EQ(generated.GetParams()[1].m_csgMode, MeshingBaseNode::kSubtract);
    EXPECT_EQ(generated.GetParams()[1].m_names[3], "Field1FieldTexture");
}

// What regenerates a graph of a field and an editable node, and what
// travels as values only.
TEST(MeshingFieldEditableCodeTest, TextsModesAndFlagsRegenerateWhileParametersAndLinksDoNot)
{
    // The change receives all nodes so that one signature fits every row. The member regenerates
    // is the expected opposite of ConfirmListLayout.
    struct Case
    {
        const char* what;
        std::function<void(MeshingFieldNode&, MeshingEditableNode&, FieldLevelSetNode&)> change;
        bool regenerates;
    };
    // The CSG mode rows differ by kind: it picks the field's combine line and so needs new text,
    // but writes nothing for an editable node. The field's link, weight and colour flag likewise
    // leave its text as it is.
    const Case cases[] = {
        {"editable code", [](auto&, auto& e, auto&) { e.m_code = "\t\tsdfValue = 0.0f;\n"; }, true},
        {"editable custom code", [](auto&, auto& e, auto&) { e.m_customCsgCode = "x"; }, true},
        {"editable always enabled", [](auto&, auto& e, auto&) { e.m_alwaysEnabled = 1; }, true},
        {"editable parameter", [](auto&, auto& e, auto&) { e.m_param1.m_currentValue = 4.0f; }, false},
        {"editable CSG mode", [](auto&, auto& e, auto&) { e.m_csgMode = MeshingBaseNode::kSubtract; }, false},
        {"field CSG mode", [](auto& f, auto&, auto&) { f.m_csgMode = MeshingBaseNode::kBlend; }, true},
        {"field custom code", [](auto& f, auto&, auto&) { f.m_customCsgCode = "\t\tsdfValue = dist;\n"; }, true},
        {"field always enabled", [](auto& f, auto&, auto&) { f.m_alwaysEnabled = 1; }, true},
        {"field colour flag", [](auto& f, auto&, auto&) { f.m_affectColour = 1; }, false},
        {"field blend weight", [](auto& f, auto&, auto&) { f.m_csgBlendWeight.m_currentValue = 0.5f; }, false},
        {"field link", [](auto& f, auto&, auto& l) { f.m_fieldSource.AddNode(&l); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MeshingEditableNode editable;
        MeshingFieldNode field;
        // The starting mode differs from the kBlend that the CSG mode row sets, so that row is a
        // real change.
        field.m_csgMode = MeshingBaseNode::kUnion;
        FieldLevelSetNode levelSet;
        NodeList nodes;
        nodes.Add(&editable);
        nodes.Add(&field);
        GeneratedProceduralShader generated;
        std::string text;
        generated.GenerateShaderCode(text, nodes, false, true);
        // The unchanged list has to be confirmed first, or a refusal after the change would prove
        // nothing.
        ASSERT_TRUE(generated.ConfirmListLayout(nodes));
        c.change(field, editable, levelSet);
        EXPECT_EQ(!generated.ConfirmListLayout(nodes), c.regenerates);
        // The level set is declared after the field and so is destroyed before it. Clearing the
        // input drops the link while both still exist; in the rows that add no link the input is
        // already empty.
        field.m_fieldSource.ClearNodes();
    }
}

TEST(MeshingFieldEditableCodeTest, TheFieldSourceComesFirstAndTakesOneActiveLevelSet)
{
    MeshingFieldNode field;
    EXPECT_EQ(field.GetNodeTypeId(), 2814429u);
    EXPECT_TRUE(field.IsAKindOf(MeshingBaseNode::m_nodeTypeId));
    Core::NodeInput* inputs[16] = {};
    const int32_t count = field.GetInputs(inputs, 16);
    // Fatal, because the lines below use the first entries of the array.
    ASSERT_GE(count, 4);
    EXPECT_STREQ(inputs[0]->GetName(), "Field Source");
    EXPECT_STREQ(inputs[1]->GetName(), "Transform Modifiers");
    EXPECT_EQ(field.m_csgMode, MeshingBaseNode::kReplace);
    // With nothing linked the field has no volume and answers null.
    EXPECT_EQ(field.GetFieldSourceVolume(), nullptr);

    // The document connects every source it names; what the input does not
    // take goes once the links stand: a field root, a second level set.
    FieldNode fieldRoot;
    FieldLevelSetNode levelSet;
    FieldLevelSetNode secondLevelSet;
    // The unsuitable node is linked first. Keeping only the first link would leave the field root,
    // so finding the level set shows that the kind is checked as well as the number.
    field.ConnectInputByName(&fieldRoot, "Field Source");
    field.ConnectInputByName(&levelSet, "Field Source");
    field.ConnectInputByName(&secondLevelSet, "Field Source");
    // The links are sorted out in this call, so the count is tested only after it.
    field.OnConnectionsRebuilt();
    // Fatal, so that GetNode(0) is not asked of an empty input.
    ASSERT_EQ(field.m_fieldSource.GetNumNodes(), 1);
    EXPECT_EQ(field.m_fieldSource.GetNode(0), &levelSet);
}

TEST(MeshingFieldEditableCodeTest, TheEditableNodeListsItsThreeParametersAfterTheBlendWeight)
{
    MeshingEditableNode editable;
    EXPECT_EQ(editable.GetNodeTypeId(), 946923u);
    EXPECT_TRUE(editable.m_code.empty());
    Core::Envelope* envelopes[64] = {};
    const int32_t count = editable.GetEnvelopes(envelopes, 64);
    // Below four, count - 4 + i would start at a negative index.
    ASSERT_GE(count, 4);
    const char* want[] = {"CSG Blend Weight", "Param 0", "Param 1", "Param 2"};
    for (int32_t i = 0; i < 4; ++i)
    {
        // Counted from the end, because other envelopes may come before these four. With a count
        // of 10 the loop looks at indexes 6 to 9.
        EXPECT_STREQ(envelopes[count - 4 + i]->m_name, want[i]);
        if (i > 0)
        {
            // The array holds base pointers, and m_value is reached through the Scenegraph type,
            // hence the cast. The blend weight at i = 0 is left out, so the default of 1 is
            // checked for the three parameters alone.
            EXPECT_FLOAT_EQ(static_cast<Scenegraph::Envelope*>(envelopes[count - 4 + i])->m_value, 1.0f);
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
