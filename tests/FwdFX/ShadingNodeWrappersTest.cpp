/*
 * Builds shading node wrappers, compares what they declare and answer with literal tables, then
 * edits properties and reads the result on the engine node that the wrapper holds. Integer choices
 * are read straight from engine fields, while floats are read from envelopes after an
 * UpdateEnvelopes call. Integer choices also shape the generated shader text, so one test follows
 * a set of edits through GenerateCode down to the exact line written. Wrappers are initialised
 * before they are edited, and the wrappers under test are held in adopted references for as long
 * as raw pointers or references to them are in use.
 */
#include "FwdFX/Materials/FwdShadingNodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The seven shading node wrappers: what they declare and in which order,
// what they answer the editor, and what reaches their engine nodes.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

// The group that all seven wrappers declare first, so the tests can address it on whichever
// wrapper is at hand.
constexpr const char* kCommon = "Shading Node Attributes";

// Flattens the options to "value=label" in the order they were answered, so a single vector
// compare catches a wrong value, a wrong label and a wrong order. The option {1, "2D"} would read
// "1=2D", which differs from the expected "2=2D".
std::vector<std::string> Labels(const FXBase::PropertyQuery& query)
{
    std::vector<std::string> out;
    for (const FXBase::PropertyOption& option : query.m_options)
        out.push_back(std::to_string(option.value) + "=" + option.label);
    return out;
}

// Every group after the transform groups, as "group: name=default, ...".
std::vector<std::string> DeclaredGroups(FXBase::PropertyManager& node)
{
    std::vector<std::string> out;
    for (int32_t g = 0; g < node.GetNumGroups(); ++g)
    {
        FXBase::PropertyGroup* group = node.GetGroup(g);
        // The transform groups are skipped by name and not by index, so the expected lists hold
        // wherever those groups stand among the others.
        if (group->GetName() == FwdBaseNode::kTransformGroup || group->GetName() == FwdBaseNode::kInheritGroup)
            continue;
        // The line starts with the group name alone, so a group without properties still adds an
        // entry and is seen by the compare.
        std::string line = group->GetName() + ":";
        for (int32_t p = 0; p < group->GetNumProperties(); ++p)
        {
            FXBase::Property* property = group->GetProperty(p);
            // The value is the property's own text, which gives floats six decimals and integers
            // none: "Line Width=0.100000" but "Dimension=1". Expected lines must use the same
            // form.
            line += " " + property->GetName() + "=" + property->GetValueString();
        }
        out.push_back(line);
    }
    return out;
}

using Lines = std::vector<std::string>;

struct ShadingWrapperCase
{
    // Index into the node type registry, used both to look the row up and to create a node from
    // it. Renumbering the registry means renumbering this table.
    int32_t row;
    // Expected both as the fixed type name and as the name a fresh wrapper starts with.
    const char* typeName;
    // Returns a newly allocated wrapper that the caller has to adopt; calling it twice gives two
    // separate objects.
    std::function<FwdBaseNode*()> make;
    Lines groups;
};

// Defaults shared by all seven wrappers. Shader Pass starts at 2, which is the value of the Pixel
// choice, so it is valid even on wrappers that offer no other stage.
const std::string kCommonLine = "Shading Node Attributes: Mapping Type=0 Output Channel=0 Blend Mode=0 Shader Pass=2 "
                                "Blend Amount=1.000000";
// Used by two rows, Fractal Noise and Procedural, which have to declare the same group with the
// same defaults.
const std::string kFractalLine = "Fractal Noise Attributes: Noise Type=0 Threshold=0.000000 Ramp Power=1.000000 "
                                 "Scale=1.000000 Offset Amount=1.000000 Num Octaves=1";

std::vector<ShadingWrapperCase> ShadingWrapperCases()
{
    return {
        {351, "Grid", [] { return new FwdGridShadingNode(); },
         {kCommonLine,
          "Grid Attributes: Line Width=0.100000 Contrast=0.500000 Hardness=1.000000 Dimension=1"}},
        {352, "Gradient", [] { return new FwdGradientShadingNode(); },
         {kCommonLine, "Gradient Attributes: Min Position=0.000000 Max Position=1.000000 Power=1.000000 Axis=0"}},
        {353, "Noise", [] { return new FwdNoiseShadingNode(); },
         {kCommonLine, "Noise Attributes: Amount=1.000000 Intensity=1.000000 Scale=1.000000"}},
        {354, "Fractal Noise", [] { return new FwdFractalNoiseShadingNode(); }, {kCommonLine, kFractalLine}},
        {355, "Procedural", [] { return new FwdProceduralShadingNode(); }, {kCommonLine, kFractalLine}},
        {356, "Texture", [] { return new FwdTextureShadingNode(); },
         {kCommonLine, "Texture Attributes: Texture=0 Texture Channel=0 Intensity=1.000000 UV Scale X=1.000000 "
                       "UV Scale Y=1.000000 UV Offset X=0.000000 UV Offset Y=0.000000"}},
        {357, "Null", [] { return new FwdNullShadingNode(); }, {kCommonLine, "Null Attributes: Swizzle Mask=0"}},
    };
}

TEST(ShadingNodeWrappersTest, EachWrapperDeclaresItsGroupsInOrderAndIsMadeByItsRow)
{
    for (const ShadingWrapperCase& c : ShadingWrapperCases())
    {
        SCOPED_TRACE(c.typeName);
        // Adopting takes over the reference the new object starts with, so the wrapper is released
        // at the end of each pass.
        Core::Ref<FwdBaseNode> wrapper(c.make(), Core::AdoptRef);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), c.typeName);
        EXPECT_EQ(wrapper->GetName(), c.typeName);
        // Compares the whole list, so an extra group, a missing property or a changed default
        // fails as surely as a wrong order.
        EXPECT_EQ(DeclaredGroups(*wrapper), c.groups);
        // Has to be an ASSERT, because the next line goes through the pointer.
        ASSERT_NE(wrapper->GetEngineNode(), nullptr);
        EXPECT_TRUE(wrapper->GetEngineNode()->IsAKindOf(Fwd::ShadingBaseNode::m_nodeTypeId));

        const NodeTypeRow* row = GetNodeTypeRow(c.row);
        ASSERT_NE(row, nullptr);
        // The row must be marked as built before a node is expected from it.
        EXPECT_TRUE(row->built);
        Core::Ref<FXBase::Node> made(CreateNodeType(c.row), Core::AdoptRef);
        ASSERT_NE(made, nullptr);
        // The registry hands back a general document node, while the type name belongs to the
        // wrapper base. The cast gives access to it and at the same time proves that the row makes
        // a wrapper.
        auto* effect = dynamic_cast<FwdBaseNode*>(made.Get());
        ASSERT_NE(effect, nullptr);
        // Ties the row to the class made directly above: both must answer the same type name.
        EXPECT_STREQ(effect->GetNodeTypeName(), c.typeName);
    }
}

TEST(ShadingNodeWrappersTest, ChoicesAnswerTheirItemsAndTheDropDown)
{
    // These references keep the wrappers alive for the whole test, since the case table stores
    // plain pointers to them.
    Core::Ref<FwdGridShadingNode> gridRef(new FwdGridShadingNode(), Core::AdoptRef);
    Core::Ref<FwdGradientShadingNode> gradientRef(new FwdGradientShadingNode(), Core::AdoptRef);
    Core::Ref<FwdFractalNoiseShadingNode> fractalRef(new FwdFractalNoiseShadingNode(), Core::AdoptRef);
    Core::Ref<FwdTextureShadingNode> textureRef(new FwdTextureShadingNode(), Core::AdoptRef);
    Core::Ref<FwdNullShadingNode> nullRef(new FwdNullShadingNode(), Core::AdoptRef);
    FwdGridShadingNode& grid = *gridRef;
    FwdGradientShadingNode& gradient = *gradientRef;
    FwdFractalNoiseShadingNode& fractal = *fractalRef;
    FwdTextureShadingNode& texture = *textureRef;
    FwdNullShadingNode& null = *nullRef;
    struct Case
    {
        FwdBaseNode* node;
        const char* group;
        const char* name;
        Lines items;
    };
    // Option values are stored settings and not list positions. The grid offers Pixel alone for
    // Shader Pass and still gives it the value 2, and Dimension counts from 1. The null wrapper
    // stands in the table to show the full list of three stages.
    const Case cases[] = {
        {&grid, kCommon, "Mapping Type",
         {"0=World Position", "1=Object Local Position", "2=View-Space Position", "3=Texture Coordinate",
          "4=World Normal"}},
        {&grid, kCommon, "Output Channel",
         {"0=Colour RGBA", "1=Colour RGB", "2=Colour Alpha", "3=Normal", "4=Texture Coordinate", "5=Position"}},
        {&gradient, kCommon, "Blend Mode",
         {"0=Replace", "1=Add", "2=Subtract", "3=Multiply", "4=Blend", "5=Max", "6=Min", "7=Screen"}},
        {&grid, kCommon, "Shader Pass", {"2=Pixel"}},
        {&null, kCommon, "Shader Pass", {"0=Vertex", "1=Tessellation", "2=Pixel"}},
        {&grid, "Grid Attributes", "Dimension", {"1=1D", "2=2D", "3=3D"}},
        {&gradient, "Gradient Attributes", "Axis", {"0=X", "1=Y", "2=Z"}},
        {&fractal, "Fractal Noise Attributes", "Noise Type",
         {"0=FBM", "1=Turbulence", "2=Ridged Multifractal", "3=Marble"}},
        {&texture, "Texture Attributes", "Texture Channel",
         {"0=RGBA", "1=Red", "2=Green", "3=Blue", "4=Alpha", "5=RGB", "6=Luminance"}},
        {&null, "Null Attributes", "Swizzle Mask",
         {"0=xyzw", "1=x", "2=y", "3=z", "4=w", "5=xyz (biased)", "6=xyz (normalised biased)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Labels(Ask(*c.node, FXBase::kQueryOptions, c.group, c.name)), c.items);
        // Widget 3 is the drop-down, so a property with options must also ask the editor for the
        // control that shows them.
        EXPECT_EQ(Ask(*c.node, FXBase::kQueryWidget, c.group, c.name).m_widget, 3);
    }
    EXPECT_EQ(Ask(texture, FXBase::kQueryResourceClasses, "Texture Attributes", "Texture").m_resourceClassIds,
              std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698"});
    // A number is no drop-down.
    EXPECT_NE(Ask(grid, FXBase::kQueryWidget, "Grid Attributes", "Line Width").m_widget, 3);
}

// Follows edits from the property to the engine field or envelope and on into the generated text.
// GenerateCode returns true when the text came out different and false when it stayed the same.
TEST(ShadingNodeWrappersTest, EditsReachTheEngineNodeAndMarkItsTextDirty)
{
    Core::Ref<FwdFractalNoiseShadingNode> wrapperRef(new FwdFractalNoiseShadingNode(), Core::AdoptRef);
    FwdFractalNoiseShadingNode& wrapper = *wrapperRef;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::FractalNoiseShadingNode& node = wrapper.GetNode();
    // An initialised node starts with its text dirty. The first GenerateCode writes the text and
    // clears the mark, which gives the edits below a clean state to change.
    EXPECT_TRUE(node.m_codeDirty);
    EXPECT_EQ(node.m_octaves, 1);
    EXPECT_TRUE(node.GenerateCode());
    EXPECT_FALSE(node.NeedsRebuild());

    Edit(wrapper, kCommon, "Mapping Type", 3);
    Edit(wrapper, kCommon, "Output Channel", 2);
    Edit(wrapper, kCommon, "Blend Mode", 4);
    Edit(wrapper, kCommon, "Shader Pass", 0);
    Edit(wrapper, kCommon, "Blend Amount", 0.25f);
    Edit(wrapper, "Fractal Noise Attributes", "Noise Type", 2);
    Edit(wrapper, "Fractal Noise Attributes", "Threshold", 0.5f);
    Edit(wrapper, "Fractal Noise Attributes", "Scale", 3.0f);
    Edit(wrapper, "Fractal Noise Attributes", "Offset Amount", 0.75f);
    // A count below one is used on purpose; the expected shader line further down ends its
    // argument list with 1.
    Edit(wrapper, "Fractal Noise Attributes", "Num Octaves", -4);
    EXPECT_EQ(node.m_mappingType, 3);
    EXPECT_EQ(node.m_outputChannel, 2);
    EXPECT_EQ(node.m_blendMode, 4);
    EXPECT_EQ(node.m_shaderStage, 0);
    EXPECT_EQ(node.m_noiseType, 2);
    EXPECT_TRUE(node.NeedsRebuild());
    Scenegraph::TransformState state;
    // Float settings are bound as envelopes, so their current values are read after an envelope
    // update, here at time 0.
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_blendAmount.m_currentValue, 0.25f);
    EXPECT_FLOAT_EQ(node.m_threshold.m_currentValue, 0.5f);
    EXPECT_FLOAT_EQ(node.m_noiseScale.m_currentValue, 3.0f);
    EXPECT_FLOAT_EQ(node.m_offsetScale.m_currentValue, 0.75f);
    EXPECT_TRUE(node.GenerateCode());
    // A negative octave count is written as one octave.
    const std::string line = "\tcolour.w = lerp(colour.w, EvaluateFractalNoiseRidgedMf(mul(float4(uv.xy,0,1.0f),"
                             "FractalNoiseTransform0), FractalNoiseThreshold1, FractalNoisePowerRamp2, "
                             "FractalNoiseScale3, FractalNoiseOffsetScale4, 1), BlendAmount5);\n}\n"
                             "void EvaluateTessellationShadingNodes";
    // The line shows the choices at work. Output Channel 2 writes colour.w, Blend Mode 4 gives
    // lerp with BlendAmount5, Mapping Type 3 reads uv.xy and Noise Type 2 calls the RidgedMf
    // function. Shader Pass 0 puts the call in the function that stands just before the
    // tessellation one, which is why the searched text runs on into the next function header.
    EXPECT_NE(node.m_generatedCode.find(line),
              std::string::npos)
        << node.m_generatedCode;

    // A re-push of unchanged settings marks the text dirty but leaves it as
    // it was.
    Edit(wrapper, "Fractal Noise Attributes", "Threshold", 0.6f);
    EXPECT_TRUE(node.NeedsRebuild());
    // The text refers to the threshold by its constant's name and not by its number, so going from
    // 0.5 to 0.6 produces identical text and the answer is false.
    EXPECT_FALSE(node.GenerateCode());
}

TEST(ShadingNodeWrappersTest, EveryWrapperBindsItsOwnFloatsAsEnvelopes)
{
    struct Case
    {
        const char* name;
        std::function<FwdBaseNode*()> make;
        const char* group;
        const char* property;
        // The engine's name for the envelope, which can differ from the property's: the noise
        // wrapper shows "Scale" but binds "Noise Scale".
        const char* envelope;
    };
    const Case cases[] = {
        {"grid", [] { return new FwdGridShadingNode(); }, "Grid Attributes", "Hardness", "Hardness"},
        {"gradient", [] { return new FwdGradientShadingNode(); }, "Gradient Attributes", "Max Position",
         "Max Position"},
        {"noise", [] { return new FwdNoiseShadingNode(); }, "Noise Attributes", "Scale", "Noise Scale"},
        {"procedural", [] { return new FwdProceduralShadingNode(); }, "Fractal Noise Attributes", "Ramp Power",
         "Ramp Power"},
        {"texture", [] { return new FwdTextureShadingNode(); }, "Texture Attributes", "UV Offset Y", "UV Offset Y"},
        {"null", [] { return new FwdNullShadingNode(); }, kCommon, "Blend Amount", "Blend Amount"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Core::Ref<FwdBaseNode> wrapper(c.make(), Core::AdoptRef);
        ASSERT_TRUE(wrapper->Initialise());
        // 2.5 is the default of none of these properties, so an edit that fails to arrive cannot
        // pass by chance.
        Edit(*wrapper, c.group, c.property, 2.5f);
        Scenegraph::BaseNode* engine = wrapper->GetEngineNode();
        Scenegraph::TransformState state;
        engine->UpdateEnvelopes(state, 0.0f, 0);
        Core::Envelope* envelope = engine->GetEnvelope(c.envelope);
        // The lookup is by name and a wrong name has to stop the test here, before the value is
        // read through the pointer.
        ASSERT_NE(envelope, nullptr);
        EXPECT_FLOAT_EQ(envelope->m_currentValue, 2.5f);
    }
}

// UpdateEngineNode can be given a node other than the wrapper's own. It then writes the settings
// there, provided the kind matches.
TEST(ShadingNodeWrappersTest, SettingsGoToAGivenShadingNodeOfTheSameKind)
{
    Core::Ref<FwdNullShadingNode> wrapperRef(new FwdNullShadingNode(), Core::AdoptRef);
    FwdNullShadingNode& wrapper = *wrapperRef;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, "Null Attributes", "Swizzle Mask", 5);
    Fwd::NullShadingNode other;
    // The node is fresh and was not bound by this wrapper, so both the mask 5 and the dirty mark
    // must come from this call.
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_swizzle, 5);
    EXPECT_TRUE(other.m_codeDirty);
    Fwd::GridShadingNode grid;
    wrapper.UpdateEngineNode(&grid);
    EXPECT_FALSE(grid.m_codeDirty) << "a node of another kind is left alone";
}

} // namespace
} // namespace Halvenmark::FwdFX
