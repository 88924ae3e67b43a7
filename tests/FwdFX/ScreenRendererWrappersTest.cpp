/*
 * Checks six particle renderer wrappers against expected tables and against the engine nodes they
 * drive. The first tests walk the node type registry by class id, create a wrapper and compare its
 * declared properties and its query answers with text. The later ones hold a wrapper directly,
 * push values in through Edit and read them back from the engine node that GetNode returns: plain
 * values straight after the edit, envelope values after one UpdateEnvelopes call, keyed values
 * after Update. The last ones need a project document and cover shader resources and a node loaded
 * from text. Apart from the constant tables, no state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/KeyframeKey.h"
#include "Core/System/Envelope.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Editing/DrawList.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Particles/Renderers/ParticleGPUSortedPointRenderNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUBlobRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUGradient2DRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPURenderToSurfacesNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUShape2DRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUStochasticRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUVolumeRenderNode.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The wrappers of the screen-space particle renderers: what they declare,
// what they answer and what reaches their engine nodes.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;
using Testing::kShaderClass;
using Testing::Number;

// Picks the checks a property gets. Float and integer properties share the number type and are
// told apart only by IsInt, while a resource property skips the integer and channel checks.
enum Kind
{
    kFloat,
    kInt,
    kResource,
};

// One property a wrapper must declare. The position of an entry in its list counts as well,
// because the order of declaration is compared.
struct Declared
{
    const char* group;
    const char* name;
    Kind kind;
    // Compared for number properties only. Resource rows carry a 1 here that no check reads.
    uint32_t channels;
    // Compared as text and not as a number, so "1.0" and "1" are different defaults. "Visible"
    // expects "1.0" while the stochastic "Alpha" expects "1".
    const char* defaultText;
};

// The expected registry row and the full property list of one wrapper. A property added to,
// removed from or moved within a wrapper has to be changed here too.
struct WrapperCase
{
    // Matched character by character, so the letter case must agree with the registry; the volume
    // renderer's id has a lower-case "d" in "4d49".
    const char* classId;
    const char* typeName;
    const char* category;
    // Listed group by group in the order the node returns its groups, and within a group in the
    // order of its properties.
    std::vector<Declared> properties;
};

// Group names that appear in the expected lists next to the shared kAttributes. Only the 2D shape
// wrapper uses the first and only the stochastic wrapper the second.
constexpr const char* kShape = "Shape Attributes";
constexpr const char* kRendering = "Rendering";

// Builds the table on the first call and returns a reference to the same static object from then
// on, so callers may hold references into it for the whole run.
const std::vector<WrapperCase>& Cases()
{
    static const std::vector<WrapperCase> cases = {
        {"93090BF7-E035-4205-921A-A3B84BD8B827",
         "Shape 2D Renderer",
         "Test",
         {
             {kShape, "Shape Type", kInt, 1, "1"},
             {kShape, "Softness", kFloat, 1, "0"},
             {kShape, "Inner Radius", kFloat, 1, "0.1"},
             {kAttributes, "Visible", kFloat, 1, "1.0"},
             {kAttributes, "Particle Alpha", kFloat, 1, "1.0"},
             {kAttributes, "Blend Mode", kInt, 1, "0"},
             {kAttributes, "Particle Size", kFloat, 1, "1.0"},
             {kAttributes, "Particle X Scale", kFloat, 1, "1.0"},
             {kAttributes, "Particle Y Scale", kFloat, 1, "1.0"},
             {kAttributes, "Particle Scale Coeffs", kFloat, 4, "1,1,1,1"},
             {kAttributes, "Size Randomness", kFloat, 1, "0"},
             {kAttributes, "Scale Over Time", kFloat, 1, "0"},
             {kAttributes, "Scale Over Time Mode", kInt, 1, "0"},
             {kAttributes, "Scale / Alpha Mode", kInt, 1, "0"},
             {kAttributes, "Rotation", kFloat, 1, "0"},
             {kAttributes, "Rotation Randomness", kFloat, 1, "0"},
             {kAttributes, "Rotation Follows Direction", kInt, 1, "0"},
             {kAttributes, "Alignment", kInt, 1, "0"},
             {kAttributes, "Luminance Randomness", kFloat, 1, "0"},
             {kAttributes, "Sort Key Value", kFloat, 1, "0"},
             {kAttributes, "Sort Particles", kInt, 1, "1"},
             {kAttributes, "Depth Bias", kFloat, 1, "0"},
             {kAttributes, "Shader", kResource, 1, "0"},
         }},
        {"E5FB93AA-616C-4E88-937E-C8A9585B3A99",
         "Gradient 2D Renderer",
         "Particles::Rendering",
         {
             {kAttributes, "Visible", kFloat, 1, "1.0"},
             {kAttributes, "Alpha", kFloat, 1, "1.0"},
             {kAttributes, "Blend Mode", kInt, 1, "0"},
             {kAttributes, "Falloff Scale", kFloat, 1, "1.0"},
             {kAttributes, "Falloff Power", kFloat, 1, "1.0"},
             {kAttributes, "Sort Key Value", kFloat, 1, "0"},
             {kAttributes, "Shader", kResource, 1, "0"},
         }},
        {"2EFD0F51-C101-4EFA-A935-27D8DA90D312",
         "Stochastic Renderer",
         "Test",
         {
             {kAttributes, "Emission Rate", kFloat, 1, "100"},
             {kAttributes, "Decay Rate", kFloat, 1, "1"},
             {kAttributes, "Alpha", kFloat, 1, "1"},
             {kAttributes, "Shadow Alpha", kFloat, 1, "1"},
             {kAttributes, "False Colour Blend", kFloat, 1, "0.1"},
             {kAttributes, "Vertical Alpha Falloff", kFloat, 1, "0"},
             {kAttributes, "Volumetric Falloff", kFloat, 1, "2"},
             {kAttributes, "Volumetric Brightness", kFloat, 1, "1"},
             {kAttributes, "Volumetric Alpha", kFloat, 1, "2.5"},
             {kAttributes, "Grid Width", kInt, 1, "128"},
             {kAttributes, "Grid Height", kInt, 1, "128"},
             {kAttributes, "Grid Depth", kInt, 1, "128"},
             {kAttributes, "Emit From Particles", kInt, 1, "0"},
             {kAttributes, "Show Metrics", kInt, 1, "0"},
             {kRendering, "Shader", kResource, 1, "0"},
         }},
        {"B4646638-2ACC-4742-90E1-081C2AC67F88",
         "Render Particles To Surfaces",
         "Particles::Rendering",
         {
             {kAttributes, "Texture", kResource, 1, "0"},
             {kAttributes, "Visible", kFloat, 1, "1.0"},
             {kAttributes, "Output Target", kInt, 1, "0"},
             {kAttributes, "Particle Blend Mode", kInt, 1, "0"},
             {kAttributes, "Particle Alpha", kFloat, 1, "1.0"},
             {kAttributes, "Particle Size", kFloat, 1, "1.0"},
             {kAttributes, "Size Randomness", kFloat, 1, "0"},
             {kAttributes, "Particle X Scale", kFloat, 1, "1.0"},
             {kAttributes, "Particle Y Scale", kFloat, 1, "1.0"},
             {kAttributes, "Pixel-Align Output", kInt, 1, "0"},
             {kAttributes, "Particle Scale Coeffs", kFloat, 4, "1,1,1,1"},
             {kAttributes, "Screen Size Limits", kFloat, 2, "0,1"},
             {kAttributes, "Specify Size Limits In Pixels", kInt, 1, "0"},
             {kAttributes, "Luminance Randomness", kFloat, 1, "0"},
             {kAttributes, "Rotation Randomness", kFloat, 1, "0"},
             {kAttributes, "Rotation Follows Direction", kInt, 1, "0"},
             {kAttributes, "Sort Key Value", kFloat, 1, "0"},
             {kAttributes, "Depth Bias", kFloat, 1, "0"},
             {kAttributes, "Motion Blur Amount", kFloat, 1, "0"},
             {kAttributes, "Use Texture Animation", kInt, 1, "0"},
             {kAttributes, "Texture Animation Rate", kFloat, 1, "25"},
             {kAttributes, "Num Frames X", kInt, 1, "1"},
             {kAttributes, "Num Frames Y", kInt, 1, "1"},
             {kAttributes, "Randomise Start Frame", kInt, 1, "0"},
             {kAttributes, "Shader", kResource, 1, "0"},
             {kAttributes, "Depth Sort Shader", kResource, 1, "0"},
         }},
        {"A7FE98A0-0606-4d49-B167-C418D6465CAD",
         "Volume Renderer",
         "Particles::Rendering",
         {
             {kAttributes, "Shader", kResource, 1, "0"},
             {kAttributes, "Resolution", kInt, 1, "512"},
             {kAttributes, "Colour", kFloat, 4, "1,1,1,1"},
             {kAttributes, "Particle Size", kFloat, 1, "1.0"},
             {kAttributes, "Particle Alpha", kFloat, 1, "1.0"},
             {kAttributes, "Shadow Alpha", kFloat, 1, "1.0"},
             {kAttributes, "Absorbtion Colour", kFloat, 4, "1,1,1,1"},
             {kAttributes, "Rotation Randomness", kFloat, 1, "0"},
             {kAttributes, "Luminance Randomness", kFloat, 1, "0"},
             {kAttributes, "Motion Blur Amount", kFloat, 1, "0"},
             {kAttributes, "Voxel Size", kFloat, 1, "0.02"},
             {kAttributes, "Cast Shadows", kInt, 1, "0"},
             {kAttributes, "Fog Near Distance", kFloat, 1, "10"},
             {kAttributes, "Fog Range", kFloat, 1, "100"},
             {kAttributes, "Fog Colour", kFloat, 4, "0,0,0,0"},
         }},
        {"9D3ED4FC-C9F4-44D0-A37A-72A7F8C27A95",
         "Blob Renderer",
         "Particles::Rendering",
         {
             {kAttributes, "Shader", kResource, 1, "0"},
             {kAttributes, "Depth Sort Shader", kResource, 1, "0"},
             {kAttributes, "Texture", kResource, 1, "0"},
             {kAttributes, "Particle Size", kFloat, 1, "1.0"},
             {kAttributes, "Particle Scale Coeffs", kFloat, 4, "1,1,1,1"},
             {kAttributes, "Particle Alpha", kFloat, 1, "1.0"},
             {kAttributes, "Blob Cutoff", kFloat, 1, "0.3"},
             {kAttributes, "Alpha Scale", kFloat, 1, "1"},
             {kAttributes, "Visible", kFloat, 1, "1.0"},
             {kAttributes, "Luminance Randomness", kFloat, 1, "0"},
             {kAttributes, "Sort Key Value", kFloat, 1, "0"},
             {kAttributes, "Depth Bias", kFloat, 1, "0"},
             {kAttributes, "Lit", kInt, 1, "1"},
             {kAttributes, "Cast Shadows", kInt, 1, "0"},
         }},
    };
    return cases;
}

// Finds a registry row by scanning from index 0 and returns the first whose class id matches
// exactly, or -1 when there is none. Callers must check for -1 before they use the result as an
// index.
int32_t RowOf(const char* classId)
{
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        // The null test comes first because a missing row has no class id to read; such a row is
        // skipped and the scan goes on.
        if (row && std::string(row->classId) == classId)
            return i;
    }
    return -1;
}

// Makes a fresh wrapper by class id and hands its ownership to the caller. The result is null for
// an unknown id, so the tests assert on it before they use it. Initialise is left to the caller.
std::unique_ptr<FXBase::Node> Create(const char* classId)
{
    const int32_t row = RowOf(classId);
    // The row is tested before the factory is called, so -1 never reaches CreateNodeType.
    return std::unique_ptr<FXBase::Node>(row < 0 ? nullptr : CreateNodeType(row));
}

// An envelope bound to an "Attributes" property and the value to edit in.
struct EnvelopeCase
{
    // Serves both as the lookup name within the "Attributes" group and as the trace text of a
    // failed check.
    const char* name;
    float value;
    // Points into the engine node of the wrapper under test and is not owned, so that wrapper must
    // outlive the case.
    const Core::Envelope* envelope;
};

// Each value edited into its property reaches its bound engine envelope.
void ExpectEnvelopesFollowEdits(FXBase::PropertyManager& wrapper, std::initializer_list<EnvelopeCase> cases)
{
    // Every edit is made before anything is read. If two properties with different values were
    // bound to one envelope, the later edit would win and the check of the earlier one would fail;
    // checking after each single edit would miss that.
    for (const EnvelopeCase& c : cases)
        Edit(wrapper, kAttributes, c.name, c.value);
    // One update covers the whole batch of edits. The envelope values are compared only after it,
    // unlike the plain settings, which the tests read straight after an edit.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    for (const EnvelopeCase& c : cases)
    {
        // Adds the property name to a failure message, since the check below is the same line for
        // each case.
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(c.envelope->m_value, c.value);
    }
}

// Goes from the registry row to the node it creates and then to the node's properties. Names and
// order are compared as one list first, then each property is looked up for its default, type and
// channels.
TEST(ScreenRendererWrappersTest, EveryRowCreatesItsWrapperWithItsPropertiesInOrder)
{
    for (const WrapperCase& c : Cases())
    {
        SCOPED_TRACE(c.typeName);
        const int32_t index = RowOf(c.classId);
        // A missing row ends the test here, because the calls below need a valid index and
        // dereference the row.
        ASSERT_GE(index, 0);
        const NodeTypeRow* row = GetNodeTypeRow(index);
        EXPECT_TRUE(row->built);
        EXPECT_STREQ(row->name, c.typeName);
        EXPECT_STREQ(row->category, c.category);
        // The registry row and the created node each have a colour of their own, and the two
        // expected values differ: 0x367CFF here and 0x508AFF on the node.
        EXPECT_EQ(row->colour, 0x367CFFu);
        std::unique_ptr<FXBase::Node> node(CreateNodeType(index));
        // The node is dereferenced from here on, so a null result has to stop the test and not
        // merely count as a failure.
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetName(), c.typeName);
        EXPECT_EQ(node->GetColour(), 0x508AFFu);

        // Flattens the node's groups into "group / property" strings, for example "Shape
        // Attributes / Shape Type" as the first entry of the 2D shape wrapper. Comparing whole
        // lists finds a missing, extra, renamed or reordered property in one step and prints both
        // lists when they differ.
        std::vector<std::string> actual;
        for (int32_t g = 0; g < node->GetNumGroups(); ++g)
        {
            FXBase::PropertyGroup* group = node->GetGroup(g);
            for (int32_t p = 0; p < group->GetNumProperties(); ++p)
                actual.push_back(group->GetName() + " / " + group->GetProperty(p)->GetName());
        }
        // Built from the table in the same "group / property" form, so the two lists can be
        // compared directly.
        std::vector<std::string> expected;
        for (const Declared& property : c.properties)
            expected.push_back(std::string(property.group) + " / " + property.name);
        EXPECT_EQ(actual, expected);

        for (const Declared& property : c.properties)
        {
            SCOPED_TRACE(property.name);
            // The group is part of the lookup. "Shader", for instance, sits in "Rendering" on the
            // stochastic wrapper and in "Attributes" on the other five.
            FXBase::Property* found = node->FindProperty(property.group, property.name);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->GetDefaultText(), property.defaultText);
            if (property.kind == kResource)
            {
                EXPECT_EQ(found->GetPropertyType(), FXBase::Property::kTypeResource);
                // A resource property is not a PropertyNumber, so it must leave the loop body
                // before the cast below.
                continue;
            }
            // This has to be an assertion that stops the test: the static_cast on the next line
            // does no check of its own and is valid only for a number property.
            ASSERT_EQ(found->GetPropertyType(), FXBase::Property::kTypeNumber);
            auto* number = static_cast<FXBase::PropertyNumber*>(found);
            // Separates kInt from kFloat, which both passed the type check above.
            EXPECT_EQ(number->IsInt(), property.kind == kInt);
            EXPECT_EQ(number->GetNumChannels(), property.channels);
        }
    }
}

// Options as "value:label|..."; the other answers as one text.
std::string Answer(FXBase::PropertyManager& node, int32_t kind, const char* group, const char* name)
{
    // Asks the wrapper once and then reads only the result field that belongs to the requested
    // kind. Turning each answer into text lets one table hold expectations for all the kinds
    // handled here.
    const FXBase::PropertyQuery query = Ask(node, kind, group, name);
    std::string text;
    switch (kind)
    {
    // The bar goes in front of an entry only when text is already there, so values 0 and 1
    // labelled No and Yes become "0:No|1:Yes" with no bar at either end. An empty option list
    // gives an empty string.
    case FXBase::kQueryOptions:
        for (const FXBase::PropertyOption& option : query.m_options)
            text += (text.empty() ? "" : "|") + std::to_string(option.value) + ":" + option.label;
        return text;
    case FXBase::kQueryWidget: return std::to_string(query.m_widget);
    // Joined in the order the wrapper lists them, so a property that accepts several classes would
    // have to list them in the expected order. The rows in the table each expect a single id.
    case FXBase::kQueryResourceClasses:
        for (const std::string& id : query.m_resourceClassIds)
            text += (text.empty() ? "" : "|") + id;
        return text;
    case FXBase::kQueryCurvePreview: return query.m_kind11Flag ? "true" : "false";
    case FXBase::kQueryChannelLabels:
        for (const std::string& label : query.m_channelLabels)
            text += (text.empty() ? "" : "|") + label;
        return text;
    case FXBase::kQueryStep:
    {
        // Three decimals keep the two expected steps apart: 0.01 prints as "0.010" and 0.001 as
        // "0.001". Returning the array builds a std::string from it, so no pointer to the local
        // buffer gets out.
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%.3f", query.m_step);
        return buffer;
    }
    // A kind without a case here yields "?", which no row of the table expects, so a new kind
    // fails until it gets its own formatting.
    default: return "?";
    }
}

// One question to one wrapper and the text that Answer must return for it.
struct QueryCase
{
    const char* classId;
    const char* group;
    const char* name;
    // One of the query kinds handled by the switch in Answer. The same property may appear in
    // several rows with different kinds.
    int32_t kind;
    const char* answer;
};

// The same class ids as in Cases(), under short names for the query and shader tables. They must
// stay equal to the ids there, since RowOf compares the exact text.
constexpr const char* kShape2D = "93090BF7-E035-4205-921A-A3B84BD8B827";
constexpr const char* kGradient2D = "E5FB93AA-616C-4E88-937E-C8A9585B3A99";
constexpr const char* kSurfaces = "B4646638-2ACC-4742-90E1-081C2AC67F88";
constexpr const char* kStochastic = "2EFD0F51-C101-4EFA-A935-27D8DA90D312";
constexpr const char* kVolume = "A7FE98A0-0606-4d49-B167-C418D6465CAD";
constexpr const char* kBlob = "9D3ED4FC-C9F4-44D0-A37A-72A7F8C27A95";
// Shared by the "Blend Mode" rows of the 2D shape and gradient wrappers. The surfaces wrapper has
// a list of its own with only Additive and Max.
constexpr const char* kEightBlendModes = "0:Linear|1:Additive|2:Subtractive|3:Multiply|4:Max|5:Min|6:Screen|7:Light";

// Sends each row of the table to a newly created wrapper and compares the formatted answer. The
// test does not call Initialise first, so the answers must be available straight after creation.
TEST(ScreenRendererWrappersTest, EveryWrapperAnswersItsQueries)
{
    using namespace FXBase;
    // Option values are part of the expected text because they are what gets stored. Most lists
    // count up from 0, but "Resolution" uses the grid side itself, as in "512:512", so its value
    // is not an index into the list.
    const QueryCase cases[] = {
        {kShape2D, kShape, "Shape Type", kQueryOptions,
         "0:Boxes|1:Circles|2:Rounded Boxes|3:Triangles|4:Chevrons|5:Boxes With Holes|6:Rings|7:Triangles With Holes"},
        {kShape2D, kAttributes, "Alignment", kQueryOptions, "0:Camera|1:Normal"},
        {kShape2D, kAttributes, "Scale / Alpha Mode", kQueryOptions,
         "0:<None>|1:Use Alpha As Scale|2:Use Alpha As Alpha & Scale"},
        {kShape2D, kAttributes, "Scale Over Time Mode", kQueryOptions,
         "0:Particle Time|1:Normalised Emitter Time|2:Normalised Particle Time"},
        {kShape2D, kAttributes, "Blend Mode", kQueryOptions, kEightBlendModes},
        {kShape2D, kAttributes, "Sort Particles", kQueryOptions, "0:No|1:Yes"},
        {kShape2D, kShape, "Shape Type", kQueryWidget, "3"},
        {kShape2D, kAttributes, "Scale / Alpha Mode", kQueryWidget, "3"},
        {kShape2D, kAttributes, "Scale Over Time Mode", kQueryWidget, "3"},
        {kShape2D, kAttributes, "Blend Mode", kQueryWidget, "3"},
        {kShape2D, kAttributes, "Alignment", kQueryWidget, "3"},
        {kShape2D, kAttributes, "Sort Particles", kQueryWidget, "7"},
        {kShape2D, kAttributes, "Rotation Follows Direction", kQueryWidget, "7"},
        {kShape2D, kAttributes, "Particle Scale Coeffs", kQueryCurvePreview, "true"},
        {kShape2D, kAttributes, "Visible", kQueryCurvePreview, "false"},
        {kShape2D, kAttributes, "Shader", kQueryResourceClasses, kShaderClass},
        {kShape2D, kAttributes, "Particle Size", kQueryStep, "0.010"},
        {kGradient2D, kAttributes, "Blend Mode", kQueryOptions, kEightBlendModes},
        {kGradient2D, kAttributes, "Blend Mode", kQueryWidget, "3"},
        {kGradient2D, kAttributes, "Shader", kQueryResourceClasses, kShaderClass},
        {kGradient2D, kAttributes, "Falloff Power", kQueryStep, "0.010"},
        {kStochastic, kAttributes, "Emit From Particles", kQueryWidget, "7"},
        {kStochastic, kAttributes, "Show Metrics", kQueryWidget, "7"},
        {kStochastic, kRendering, "Shader", kQueryResourceClasses, kShaderClass},
        {kStochastic, kAttributes, "Grid Width", kQueryStep, "0.010"},
        {kStochastic, kAttributes, "Alpha", kQueryCurvePreview, "false"},
        {kSurfaces, kAttributes, "Output Target", kQueryOptions, "0:Composite|1:Baked Shadow|2:Albedo"},
        {kSurfaces, kAttributes, "Particle Blend Mode", kQueryOptions, "0:Additive|1:Max"},
        {kSurfaces, kAttributes, "Output Target", kQueryWidget, "3"},
        {kSurfaces, kAttributes, "Particle Blend Mode", kQueryWidget, "3"},
        {kSurfaces, kAttributes, "Specify Size Limits In Pixels", kQueryWidget, "7"},
        {kSurfaces, kAttributes, "Pixel-Align Output", kQueryWidget, "7"},
        {kSurfaces, kAttributes, "Rotation Follows Direction", kQueryWidget, "7"},
        {kSurfaces, kAttributes, "Randomise Start Frame", kQueryWidget, "7"},
        {kSurfaces, kAttributes, "Use Texture Animation", kQueryWidget, "7"},
        {kSurfaces, kAttributes, "Screen Size Limits", kQueryChannelLabels, "Min|Max"},
        {kSurfaces, kAttributes, "Screen Size Limits", kQueryStep, "0.001"},
        {kSurfaces, kAttributes, "Particle Size", kQueryStep, "0.010"},
        {kSurfaces, kAttributes, "Particle Scale Coeffs", kQueryCurvePreview, "true"},
        {kSurfaces, kAttributes, "Shader", kQueryResourceClasses, kShaderClass},
        {kSurfaces, kAttributes, "Depth Sort Shader", kQueryResourceClasses, kShaderClass},
        {kSurfaces, kAttributes, "Texture", kQueryResourceClasses, "D0A4CD06-9DB6-4a28-BF94-810233742698"},
        {kVolume, kAttributes, "Resolution", kQueryOptions, "256:256|512:512|1024:1024"},
        {kVolume, kAttributes, "Cast Shadows", kQueryOptions, "0:No|1:Yes"},
        {kVolume, kAttributes, "Colour", kQueryWidget, "1"},
        {kVolume, kAttributes, "Absorbtion Colour", kQueryWidget, "1"},
        {kVolume, kAttributes, "Fog Colour", kQueryWidget, "1"},
        {kVolume, kAttributes, "Resolution", kQueryWidget, "3"},
        {kVolume, kAttributes, "Cast Shadows", kQueryWidget, "3"},
        {kVolume, kAttributes, "Shader", kQueryResourceClasses, kShaderClass},
        {kVolume, kAttributes, "Voxel Size", kQueryStep, "0.010"},
        {kBlob, kAttributes, "Lit", kQueryOptions, "0:No|1:Yes"},
        {kBlob, kAttributes, "Cast Shadows", kQueryOptions, "0:No|1:Yes"},
        {kBlob, kAttributes, "Lit", kQueryWidget, "7"},
        {kBlob, kAttributes, "Cast Shadows", kQueryWidget, "7"},
        {kBlob, kAttributes, "Particle Scale Coeffs", kQueryCurvePreview, "true"},
        {kBlob, kAttributes, "Shader", kQueryResourceClasses, kShaderClass},
        {kBlob, kAttributes, "Depth Sort Shader", kQueryResourceClasses, kShaderClass},
        {kBlob, kAttributes, "Texture", kQueryResourceClasses, "D0A4CD06-9DB6-4a28-BF94-810233742698"},
    };
    for (const QueryCase& c : cases)
    {
        // The kind is added to the name because one property is often asked several things, such
        // as "Shape Type" for both its options and its widget.
        SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind));
        // A new node for each row keeps one query from depending on an earlier one.
        std::unique_ptr<FXBase::Node> node = Create(c.classId);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Answer(*node, c.kind, c.group, c.name), c.answer);
    }
}

// Covers three moments: the state right after Initialise, plain values after each edit, and
// envelopes after one update. The order matters, since the last check relies on the shape set in
// the first loop.
TEST(ScreenRendererWrappersTest, Shape2DValuesAndEnvelopesReachTheEngineNode)
{
    FwdParticleGPUShape2DRenderNode wrapper;
    // The engine node is expected to hold the document's defaults as soon as this returns, before
    // any edit.
    ASSERT_TRUE(wrapper.Initialise());
    // A reference and not a copy, so the checks below see what each later edit does to the node.
    Fwd::ParticleGPUShape2DRenderNode& node = wrapper.GetNode();
    // "Circles" unless the document says otherwise; the engine's own is 0.
    EXPECT_EQ(node.m_shape, Fwd::ParticleGPUShape2DRenderNode::kCircles);
    // Without a shader resource the renderer draws with its built-in effect.
    EXPECT_EQ(node.m_shader, node.GetBuiltInShader());

    // Holds one plain setting. The reader returns int32_t because the engine members differ in
    // type and some need a conversion before they can share a table.
    struct Case
    {
        const char* group;
        const char* name;
        float value;
        std::function<int32_t(const Fwd::ParticleGPUShape2DRenderNode&)> read;
    };
    // Each value differs from the property's declared default, so an edit that never arrives
    // cannot pass. "Shape Type" goes from 1 to 6, for example, and "Sort Particles" from 1 to 0.
    const Case cases[] = {
        {kShape, "Shape Type", 6, [](const auto& n) { return n.m_shape; }},
        {kAttributes, "Blend Mode", 4, [](const auto& n) { return n.m_blendMode; }},
        {kAttributes, "Sort Particles", 0, [](const auto& n) { return int32_t(n.m_sortParticles); }},
        {kAttributes, "Rotation Follows Direction", 1,
         [](const auto& n) { return int32_t(n.m_rotationFollowsDirection); }},
        {kAttributes, "Scale / Alpha Mode", 2, [](const auto& n) { return n.m_scaleAlphaMode; }},
        {kAttributes, "Scale Over Time Mode", 1, [](const auto& n) { return n.m_scaleOverTimeMode; }},
    };
    // Edits and checks one setting at a time, with no update in between, because plain values must
    // reach the engine node with the edit itself.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Edit(wrapper, c.group, c.name, c.value);
        EXPECT_EQ(c.read(node), int32_t(c.value));
    }

    // Hides the type of the same name at namespace level and adds the group, since "Softness" and
    // "Inner Radius" lie outside "Attributes". That is also why the shared helper is not used
    // here.
    struct EnvelopeCase
    {
        const char* group;
        const char* name;
        float value;
        const Core::Envelope* envelope;
    };
    // The values are all different from one another and from the declared defaults, so two swapped
    // bindings or a missing one give a wrong number in at least one row.
    const EnvelopeCase envelopes[] = {
        {kShape, "Softness", 0.25f, &node.m_softness},
        {kShape, "Inner Radius", 0.4f, &node.m_innerRadius},
        {kAttributes, "Particle Size", 3.0f, &node.m_particleSize},
        {kAttributes, "Particle X Scale", 1.5f, &node.m_particleXScale},
        {kAttributes, "Particle Y Scale", 0.5f, &node.m_particleYScale},
        {kAttributes, "Particle Alpha", 0.3f, &node.m_particleAlpha},
        {kAttributes, "Visible", 0.0f, &node.m_visible},
        {kAttributes, "Scale Over Time", 2.0f, &node.m_scaleOverTime},
        {kAttributes, "Rotation", 45.0f, &node.m_rotation},
        {kAttributes, "Rotation Randomness", 0.6f, &node.m_rotationRandomness},
        {kAttributes, "Size Randomness", 0.7f, &node.m_sizeRandomness},
        {kAttributes, "Luminance Randomness", 0.8f, &node.m_luminanceRandomness},
        {kAttributes, "Sort Key Value", 5.0f, &node.m_sortKeyValue},
        {kAttributes, "Depth Bias", 0.05f, &node.m_depthBias},
    };
    for (const EnvelopeCase& c : envelopes)
        Edit(wrapper, c.group, c.name, c.value);
    // Called once after the whole batch, in the same order as in ExpectEnvelopesFollowEdits: edit
    // everything, update, then compare.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    for (const EnvelopeCase& c : envelopes)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(c.envelope->m_value, c.value);
    }

    // "Alignment" is the document's alone.
    Edit(wrapper, kAttributes, "Alignment", 1.0f);
    // The 6 was left by the "Shape Type" edit in the first loop. Had the "Alignment" edit of 1
    // landed in the shape setting, this would read 1.
    EXPECT_EQ(node.m_shape, 6);
}

// Keys on "Particle Scale Coeffs" move the engine's coefficients at every
// update, without an edit.
template <typename Wrapper>
void ExpectKeyedCoefficientsFollowTheFrames()
{
    // Works for any wrapper that has a "Particle Scale Coeffs" property in "Attributes" and an
    // engine node with an m_scaleCoefficients array of at least eight floats.
    Wrapper wrapper;
    // A failed assertion returns from this helper only, not from the test that called it, so the
    // other wrapper type is still tried.
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::PropertyNumber* coeffs = Number(wrapper, kAttributes, "Particle Scale Coeffs");
    ASSERT_NE(coeffs, nullptr);
    // The four channels have different values at both keys, so coefficients that arrive in the
    // wrong slot are noticed: slot 0 must go from 1 to 5 and slot 3 from 4 to 8.
    const float start[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const float end[4] = {5.0f, 6.0f, 7.0f, 8.0f};
    coeffs->SetValuesAt(0, start, true, Core::kInterpolationLinear, true);
    coeffs->SetValuesAt(100, end, true, Core::kInterpolationLinear, true);

    // Taken once and read after each update. It points at the engine's own array, so the checks
    // see new contents without fetching it again.
    const float* engine = wrapper.GetNode().m_scaleCoefficients;
    // A context left at its initial time is expected to give the values of the first key.
    FXBase::UpdateContext frame;
    wrapper.Update(frame);
    EXPECT_FLOAT_EQ(engine[0], 1.0f);
    EXPECT_FLOAT_EQ(engine[3], 4.0f);
    // Far enough along to give the values of the second key, which must be held and not
    // extrapolated. Both time fields are set together so that they agree.
    frame.time = frame.documentTime = 1.0e6;
    wrapper.Update(frame);
    EXPECT_FLOAT_EQ(engine[0], 5.0f);
    EXPECT_FLOAT_EQ(engine[3], 8.0f);
    // The size-randomisation coefficients no property declares stay 0.
    for (int32_t i = 4; i < 8; ++i)
        EXPECT_EQ(engine[i], 0.0f);
}

// Runs the same check for the two wrappers whose engine nodes hold the coefficients. The blob
// wrapper declares the same property but is tested separately, through its preview.
TEST(ScreenRendererWrappersTest, KeyedCoefficientsMoveTheEngineNodeEveryFrame)
{
    {
        // The braces around each call end the trace with it, so a failure names only the wrapper
        // it belongs to.
        SCOPED_TRACE("Shape 2D");
        ExpectKeyedCoefficientsFollowTheFrames<FwdParticleGPUShape2DRenderNode>();
    }
    {
        SCOPED_TRACE("Render Particles To Surfaces");
        ExpectKeyedCoefficientsFollowTheFrames<FwdParticleGPURenderToSurfacesNode>();
    }
}

// Tells a preview from no preview by counting draw commands: the scale coefficients must add some
// and a plain property none. The shape of the curve is not compared here.
TEST(ScreenRendererWrappersTest, Shape2DPreviewsOnlyItsScaleCoefficients)
{
    FwdParticleGPUShape2DRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    const FXBase::Rect rect{0, 0, 100, 40};
    FXBase::DrawList curve;
    wrapper.DrawPropertyPreview(wrapper.FindProperty(kAttributes, "Particle Scale Coeffs"), curve, rect);
    EXPECT_GT(curve.GetCount(), 0);
    // A list of its own, so commands from the curve above cannot be counted for this property.
    FXBase::DrawList other;
    wrapper.DrawPropertyPreview(wrapper.FindProperty(kAttributes, "Particle Size"), other, rect);
    EXPECT_EQ(other.GetCount(), 0);
    // The surfaces wrapper must draw a curve for its own coefficients too.
    FwdParticleGPURenderToSurfacesNode surfaces;
    ASSERT_TRUE(surfaces.Initialise());
    FXBase::DrawList surfaceCurve;
    surfaces.DrawPropertyPreview(surfaces.FindProperty(kAttributes, "Particle Scale Coeffs"), surfaceCurve, rect);
    EXPECT_GT(surfaceCurve.GetCount(), 0);
}

// The same pattern as the 2D shape test with fewer properties: built-in shader first, then one
// plain value, then the envelopes in a batch.
TEST(ScreenRendererWrappersTest, Gradient2DValuesAndEnvelopesReachTheEngineNode)
{
    FwdParticleGPUGradient2DRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUGradient2DRenderNode& node = wrapper.GetNode();
    EXPECT_EQ(node.m_shader, node.GetBuiltInShader());
    // 7 is the highest value in the list of eight blend modes, and the declared default is 0.
    Edit(wrapper, kAttributes, "Blend Mode", 7.0f);
    EXPECT_EQ(node.m_blendMode, 7);

    Edit(wrapper, kAttributes, "Alpha", 0.4f);
    Edit(wrapper, kAttributes, "Falloff Scale", 2.5f);
    Edit(wrapper, kAttributes, "Falloff Power", 3.0f);
    Edit(wrapper, kAttributes, "Sort Key Value", 9.0f);
    Edit(wrapper, kAttributes, "Visible", 0.5f);
    // The five edits above are read back only after this call, which carries them all in one go.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_alpha.m_value, 0.4f);
    EXPECT_FLOAT_EQ(node.m_falloffScale.m_value, 2.5f);
    EXPECT_FLOAT_EQ(node.m_falloffPower.m_value, 3.0f);
    EXPECT_FLOAT_EQ(node.m_sortKeyValue.m_value, 9.0f);
    EXPECT_FLOAT_EQ(node.m_visible.m_value, 0.5f);
}

// Checks defaults, the two switches and the envelopes of the stochastic wrapper. The limits on its
// grid sides have a test of their own further down.
TEST(ScreenRendererWrappersTest, StochasticValuesAndEnvelopesReachTheEngineNode)
{
    FwdParticleGPUStochasticRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUStochasticRenderNode& node = wrapper.GetNode();
    EXPECT_EQ(node.m_shader, node.GetBuiltInShader());
    // The document's default turns the engine's metrics off.
    EXPECT_EQ(node.m_showMetrics, 0);
    // The declared default lies inside the permitted range of 64 to 256, so it arrives unchanged.
    EXPECT_EQ(node.m_gridWidth, 128u);
    // Both switches start at 0 in the document, so setting them to 1 shows that the edit arrived.
    Edit(wrapper, kAttributes, "Emit From Particles", 1.0f);
    EXPECT_EQ(node.m_emitFromParticles, 1);
    Edit(wrapper, kAttributes, "Show Metrics", 1.0f);
    EXPECT_EQ(node.m_showMetrics, 1);

    // These properties are all in "Attributes", so the shared helper can look them up by name
    // alone.
    ExpectEnvelopesFollowEdits(wrapper, {
        {"Emission Rate", 250.0f, &node.m_emissionRate},
        {"Decay Rate", 0.5f, &node.m_decayRate},
        {"Alpha", 0.3f, &node.m_alpha},
        {"Shadow Alpha", 0.4f, &node.m_shadowAlpha},
        {"False Colour Blend", 0.6f, &node.m_falseColourBlend},
        {"Vertical Alpha Falloff", 0.7f, &node.m_verticalAlphaFalloff},
        {"Volumetric Falloff", 3.0f, &node.m_volumetricFalloff},
        {"Volumetric Brightness", 1.5f, &node.m_volumetricBrightness},
        {"Volumetric Alpha", 4.0f, &node.m_volumetricAlpha},
    });
}

// Starts with the resources that are not assigned, then goes through the plain settings and the
// envelopes. Several envelopes may belong to one property here, so the envelope table also carries
// a channel.
TEST(ScreenRendererWrappersTest, RenderToSurfacesValuesAndEnvelopesReachTheEngineNode)
{
    FwdParticleGPURenderToSurfacesNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPURenderToSurfacesNode& node = wrapper.GetNode();
    // Nothing assigned: the built-in effect, no depth-sort shader, and a
    // null texture that selects the built-in one.
    EXPECT_EQ(node.m_shader, node.GetBuiltInShader());
    // Unlike the main shader, an empty depth-sort slot stays null in the engine node and has no
    // built-in replacement.
    EXPECT_EQ(node.m_depthSortShader, nullptr);
    EXPECT_EQ(node.m_particleTexture, nullptr);

    // Like the table of the 2D shape test, but with the expected engine value in a column of its
    // own beside the value typed in.
    struct Case
    {
        const char* name;
        float value;
        int32_t expected;
        std::function<int32_t(const Fwd::ParticleGPURenderToSurfacesNode&)> read;
    };
    // "Particle Blend Mode" is listed twice, 1 and then 0, because the engine keeps it as a flag:
    // Max must set it and Additive must clear it again.
    const Case cases[] = {
        {"Output Target", 2, 2, [](const auto& n) { return n.m_outputTarget; }},
        {"Particle Blend Mode", 1, 1, [](const auto& n) { return int32_t(n.m_blendMax); }},
        {"Particle Blend Mode", 0, 0, [](const auto& n) { return int32_t(n.m_blendMax); }},
        {"Pixel-Align Output", 1, 1, [](const auto& n) { return int32_t(n.m_pixelMode); }},
        {"Rotation Follows Direction", 1, 1, [](const auto& n) { return int32_t(n.m_rotationFollowsDirection); }},
        {"Specify Size Limits In Pixels", 1, 1, [](const auto& n) { return int32_t(n.m_sizeLimitsInPixels); }},
        {"Use Texture Animation", 1, 1, [](const auto& n) { return int32_t(n.m_useTextureAnimation); }},
        {"Num Frames X", 4, 4, [](const auto& n) { return n.m_framesX; }},
        {"Num Frames Y", 3, 3, [](const auto& n) { return n.m_framesY; }},
        {"Randomise Start Frame", 1, 1, [](const auto& n) { return int32_t(n.m_randomiseFrame); }},
    };
    // The rows run in order on one wrapper, so a setting listed twice starts its second check from
    // the state the first one left.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Edit(wrapper, kAttributes, c.name, c.value);
        EXPECT_EQ(c.read(node), c.expected);
    }

    // Adds the channel, because the two channels of "Screen Size Limits" feed two separate
    // envelopes: channel 0 the minimum and channel 1 the maximum.
    struct EnvelopeCase
    {
        const char* name;
        uint32_t channel;
        float value;
        const Core::Envelope* envelope;
    };
    // The limits are set to 0.2 and 0.8 against defaults of 0 and 1, so swapped channels or an
    // edit that did not arrive would both show.
    const EnvelopeCase envelopes[] = {
        {"Particle Size", 0, 3.0f, &node.m_particleSize},
        {"Particle X Scale", 0, 1.5f, &node.m_particleXScale},
        {"Particle Y Scale", 0, 0.5f, &node.m_particleYScale},
        {"Particle Alpha", 0, 0.3f, &node.m_particleAlpha},
        {"Rotation Randomness", 0, 0.6f, &node.m_rotationRandomness},
        {"Luminance Randomness", 0, 0.8f, &node.m_luminanceRandomness},
        {"Size Randomness", 0, 0.7f, &node.m_sizeRandomness},
        {"Screen Size Limits", 0, 0.2f, &node.m_screenSizeMin},
        {"Screen Size Limits", 1, 0.8f, &node.m_screenSizeMax},
        {"Sort Key Value", 0, 5.0f, &node.m_sortKeyValue},
        {"Depth Bias", 0, 0.05f, &node.m_depthBias},
        {"Motion Blur Amount", 0, 0.9f, &node.m_motionBlurAmount},
        {"Visible", 0, 0.0f, &node.m_visible},
        {"Texture Animation Rate", 0, 12.0f, &node.m_textureAnimationRate},
    };
    for (const EnvelopeCase& c : envelopes)
        Edit(wrapper, kAttributes, c.name, c.value, c.channel);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    for (const EnvelopeCase& c : envelopes)
    {
        // The channel is needed in the trace because "Screen Size Limits" appears in two rows.
        SCOPED_TRACE(std::string(c.name) + " channel " + std::to_string(c.channel));
        EXPECT_FLOAT_EQ(c.envelope->m_value, c.value);
    }
}

// Resolution, shadows and colours are read straight after their edits; the envelopes come last
// through the shared helper.
TEST(ScreenRendererWrappersTest, VolumeValuesColoursAndEnvelopesReachTheEngineNode)
{
    FwdParticleGPUVolumeRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUVolumeRenderNode& node = wrapper.GetNode();
    EXPECT_EQ(node.m_shader, node.GetBuiltInShader());
    EXPECT_EQ(node.GetResolution(), 512u);

    // One resolution for every axis, passed as typed; the engine keeps a
    // typed 300 to its whole 8-voxel tiles.
    const std::pair<float, uint32_t> resolutions[] = {{1024, 1024u}, {256, 256u}, {300, 296u}};
    // 300 divided by 8 is 37 whole tiles and a remainder, and 37 times 8 gives 296. 1024 and 256
    // are multiples of 8 and pass unchanged. 300 is not one of the offered options, so a typed
    // value is not limited to that list.
    for (const auto& [typed, grid] : resolutions)
    {
        Edit(wrapper, kAttributes, "Resolution", typed);
        EXPECT_EQ(node.GetResolution(), grid) << typed;
    }
    Edit(wrapper, kAttributes, "Cast Shadows", 1.0f);
    EXPECT_EQ(node.m_castShadows, 1);

    // The three colours land in their own settings, all four channels, the
    // fog's zero alpha included.
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const float fog[4] = {0.5f, 0.6f, 0.7f, 0.0f};
    const float absorption[4] = {0.8f, 0.9f, 0.25f, 0.75f};
    // Sets one channel at a time and switches between the three colours, so an edit to one channel
    // must keep the channels already set, and an edit to one colour must leave the others alone.
    for (uint32_t c = 0; c < 4; ++c)
    {
        Edit(wrapper, kAttributes, "Colour", colour[c], c);
        Edit(wrapper, kAttributes, "Fog Colour", fog[c], c);
        Edit(wrapper, kAttributes, "Absorbtion Colour", absorption[c], c);
    }
    // Exact comparison works here because both sides come from the same float literals and the
    // values are expected to be passed on without arithmetic. No envelope update has been made at
    // this point.
    EXPECT_EQ(node.m_particleColour, Core::Vector4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(node.m_fogColour, Core::Vector4(0.5f, 0.6f, 0.7f, 0.0f));
    EXPECT_EQ(node.m_absorptionColour, Core::Vector4(0.8f, 0.9f, 0.25f, 0.75f));

    // The scalar settings go through envelopes, unlike the colours above, so they are checked with
    // the helper that makes the update.
    ExpectEnvelopesFollowEdits(wrapper, {
        {"Particle Size", 3.0f, &node.m_particleSize},
        {"Particle Alpha", 0.3f, &node.m_particleAlpha},
        {"Shadow Alpha", 0.4f, &node.m_shadowAlpha},
        {"Rotation Randomness", 0.6f, &node.m_rotationRandomness},
        {"Luminance Randomness", 0.8f, &node.m_luminanceRandomness},
        {"Motion Blur Amount", 0.9f, &node.m_motionBlurAmount},
        {"Voxel Size", 0.05f, &node.m_voxelSize},
        {"Fog Near Distance", 20.0f, &node.m_fogNearDistance},
        {"Fog Range", 50.0f, &node.m_fogRange},
    });
}

// Shows the difference from the scale coefficients: an update moves the keyed colour property, but
// the engine node keeps the colour it was last given.
TEST(ScreenRendererWrappersTest, VolumeColourKeysDoNotActPerFrame)
{
    FwdParticleGPUVolumeRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::PropertyNumber* colour = Number(wrapper, kAttributes, "Colour");
    ASSERT_NE(colour, nullptr);
    const float start[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float end[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    colour->SetValuesAt(0, start, true, Core::kInterpolationLinear, true);
    colour->SetValuesAt(100, end, true, Core::kInterpolationLinear, true);
    // The wrapper's own node is read after this call without a target; it must hold the colour of
    // the first key.
    wrapper.UpdateEngineNode(nullptr);
    // Copied by value on purpose. A reference would follow the engine node and make the last
    // comparison true whatever happened.
    const Core::Vector4 before = wrapper.GetNode().m_particleColour;
    EXPECT_EQ(before, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    FXBase::UpdateContext frame;
    // Late enough to give the second key, where the colour is zero in each channel, so the
    // property and the engine copy must now differ.
    frame.time = frame.documentTime = 1.0e6;
    wrapper.Update(frame);
    // The wrapper's storage follows the keys; the engine keeps the copy.
    EXPECT_FLOAT_EQ(Number(wrapper, kAttributes, "Colour")->GetChannelValue(0), 0.0f);
    // Still the ones from before the update, although channel 0 of the property has just read 0.
    EXPECT_EQ(wrapper.GetNode().m_particleColour, before);
}

// Plain switches first, then the envelopes. The scale coefficients are left to the preview test
// below.
TEST(ScreenRendererWrappersTest, BlobValuesAndEnvelopesReachTheEngineNode)
{
    FwdParticleGPUBlobRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUBlobRenderNode& node = wrapper.GetNode();
    EXPECT_EQ(node.m_shader, node.GetBuiltInShader());
    // "Lit" is on by default and "Cast Shadows" is off, so the edits below turn each the opposite
    // way.
    EXPECT_EQ(node.m_lit, 1);
    Edit(wrapper, kAttributes, "Lit", 0.0f);
    EXPECT_EQ(node.m_lit, 0);
    Edit(wrapper, kAttributes, "Cast Shadows", 1.0f);
    EXPECT_EQ(node.m_castShadows, 1);

    // Includes "Visible" at 0.5: the value must pass through as a number and not be reduced to on
    // or off.
    ExpectEnvelopesFollowEdits(wrapper, {
        {"Particle Size", 3.0f, &node.m_particleSize},
        {"Particle Alpha", 0.3f, &node.m_particleAlpha},
        {"Luminance Randomness", 0.8f, &node.m_luminanceRandomness},
        {"Sort Key Value", 5.0f, &node.m_sortKeyValue},
        {"Depth Bias", 0.05f, &node.m_depthBias},
        {"Visible", 0.5f, &node.m_visible},
        {"Blob Cutoff", 0.6f, &node.m_blobCutoff},
        {"Alpha Scale", 2.0f, &node.m_alphaScale},
    });
}

// True when both lists hold equal commands in the same order; two empty lists count as equal.
bool SameCommands(const FXBase::DrawList& a, const FXBase::DrawList& b)
{
    // Compared first so that the loop, which is bounded by the length of one list, never indexes
    // past the end of the other.
    if (a.GetCount() != b.GetCount())
        return false;
    for (int32_t i = 0; i < a.GetCount(); ++i)
    {
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}

// Keys on the blob's coefficients change what the preview draws and
// nothing else.
TEST(ScreenRendererWrappersTest, BlobCoefficientKeysMoveOnlyThePreview)
{
    FwdParticleGPUBlobRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::PropertyNumber* coeffs = Number(wrapper, kAttributes, "Particle Scale Coeffs");
    ASSERT_NE(coeffs, nullptr);
    // The first key has the same value in all four channels and the second has four different
    // ones, so the two curves cannot coincide if the keys are followed.
    const float start[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float end[4] = {0.0f, 2.0f, 0.5f, 3.0f};
    coeffs->SetValuesAt(0, start, true, Core::kInterpolationLinear, true);
    coeffs->SetValuesAt(100, end, true, Core::kInterpolationLinear, true);
    const FXBase::Rect rect{0, 0, 100, 40};
    FXBase::UpdateContext frame;
    // Update comes before the drawing, because the preview is expected to show the coefficients at
    // the time of the latest update.
    wrapper.Update(frame);
    FXBase::DrawList flat;
    wrapper.DrawPropertyPreview(wrapper.FindProperty(kAttributes, "Particle Scale Coeffs"), flat, rect);
    frame.time = frame.documentTime = 1.0e6;
    wrapper.Update(frame);
    // Drawn into a new list, so the commands of the first key remain in the other one for the
    // comparison.
    FXBase::DrawList keyed;
    wrapper.DrawPropertyPreview(wrapper.FindProperty(kAttributes, "Particle Scale Coeffs"), keyed, rect);
    // The curves of the coefficients at each time, clamped at zero without
    // the zero line.
    const int32_t area[4] = {0, 0, 100, 40};
    // Reference curves drawn straight from the key values, with the same area as the preview's
    // rectangle. They tie the preview to the right curve, which a mere count of commands would not
    // do.
    FXBase::DrawList flatReference, keyedReference;
    FXBase::DrawCurveGraph(flatReference, area, start, true, false);
    FXBase::DrawCurveGraph(keyedReference, area, end, true, false);
    EXPECT_TRUE(SameCommands(flat, flatReference));
    EXPECT_TRUE(SameCommands(keyed, keyedReference));
    // Without this check, a preview and a reference that ignored the coefficients could pass the
    // two comparisons above.
    EXPECT_FALSE(SameCommands(flat, keyed));
    FXBase::DrawList other;
    wrapper.DrawPropertyPreview(wrapper.FindProperty(kAttributes, "Blob Cutoff"), other, rect);
    EXPECT_EQ(other.GetCount(), 0);
}

// Repeats one pattern for each wrapper: edit, write to a separate engine node of the matching
// class, edit again, then offer a node of another class. The first target must take the values,
// the second must stay as it was, and the wrapper's own node must hold the latest edit in either
// case.
TEST(ScreenRendererWrappersTest, UpdateEngineNodeWritesATargetOfItsOwnClassAndLeavesOthersAlone)
{
    {
        FwdParticleGPUShape2DRenderNode wrapper;
        ASSERT_TRUE(wrapper.Initialise());
        Edit(wrapper, kAttributes, "Blend Mode", 5.0f);
        // A separate node with the engine's own defaults, so whatever the wrapper's values are in
        // it came through the call below.
        Fwd::ParticleGPUShape2DRenderNode same;
        wrapper.UpdateEngineNode(&same);
        EXPECT_EQ(same.m_blendMode, 5);
        // The shape was never edited in this block. The document's default of 1 must replace the
        // engine's 0, which shows that the call writes more than the last change.
        EXPECT_EQ(same.m_shape, 1);
        Fwd::ParticleGPUSortedPointRenderNode other;
        // Remembered because the starting value of this class is not assumed here; the check only
        // needs it to stay the same.
        const int32_t before = other.m_blendMode;
        Edit(wrapper, kAttributes, "Blend Mode", 6.0f);
        wrapper.UpdateEngineNode(&other);
        EXPECT_EQ(other.m_blendMode, before);
        // The foreign target must not keep the edit from the wrapper's own node.
        EXPECT_EQ(wrapper.GetNode().m_blendMode, 6);
    }
    {
        FwdParticleGPUGradient2DRenderNode wrapper;
        ASSERT_TRUE(wrapper.Initialise());
        Edit(wrapper, kAttributes, "Blend Mode", 3.0f);
        Fwd::ParticleGPUGradient2DRenderNode same;
        wrapper.UpdateEngineNode(&same);
        EXPECT_EQ(same.m_blendMode, 3);
        Fwd::ParticleGPUShape2DRenderNode other;
        Edit(wrapper, kAttributes, "Blend Mode", 2.0f);
        wrapper.UpdateEngineNode(&other);
        // This class has a blend mode of its own as well, so a write to the wrong target could
        // show here as 2 instead of the initial 0.
        EXPECT_EQ(other.m_blendMode, 0);
        EXPECT_EQ(wrapper.GetNode().m_blendMode, 2);
    }
    {
        FwdParticleGPUStochasticRenderNode wrapper;
        ASSERT_TRUE(wrapper.Initialise());
        // 200 lies between the limits of 64 and 256, so it arrives exactly as typed.
        Edit(wrapper, kAttributes, "Grid Height", 200.0f);
        Fwd::ParticleGPUStochasticRenderNode same;
        wrapper.UpdateEngineNode(&same);
        EXPECT_EQ(same.m_gridHeight, 200u);
        Fwd::ParticleGPUGradient2DRenderNode other;
        Edit(wrapper, kAttributes, "Show Metrics", 1.0f);
        wrapper.UpdateEngineNode(&other);
        EXPECT_EQ(other.m_blendMode, 0);
        // This node was written before "Show Metrics" was edited. It keeps 0, so an earlier target
        // is not followed by later edits.
        EXPECT_EQ(same.m_showMetrics, 0);
        EXPECT_EQ(wrapper.GetNode().m_showMetrics, 1);
        EXPECT_EQ(wrapper.GetNode().m_gridHeight, 200u);
    }
    {
        FwdParticleGPURenderToSurfacesNode wrapper;
        ASSERT_TRUE(wrapper.Initialise());
        Edit(wrapper, kAttributes, "Output Target", 1.0f);
        Fwd::ParticleGPURenderToSurfacesNode same;
        wrapper.UpdateEngineNode(&same);
        EXPECT_EQ(same.m_outputTarget, 1);
        Fwd::ParticleGPUShape2DRenderNode other;
        // A second edit with a new value makes the last check of the block tell the latest state
        // of the wrapper's node from the earlier one.
        Edit(wrapper, kAttributes, "Output Target", 2.0f);
        wrapper.UpdateEngineNode(&other);
        EXPECT_EQ(other.m_blendMode, 0);
        EXPECT_EQ(wrapper.GetNode().m_outputTarget, 2);
    }
    {
        FwdParticleGPUVolumeRenderNode wrapper;
        ASSERT_TRUE(wrapper.Initialise());
        Edit(wrapper, kAttributes, "Resolution", 256.0f);
        Fwd::ParticleGPUVolumeRenderNode same;
        wrapper.UpdateEngineNode(&same);
        EXPECT_EQ(same.GetResolution(), 256u);
        Fwd::ParticleGPUShape2DRenderNode other;
        Edit(wrapper, kAttributes, "Resolution", 1024.0f);
        wrapper.UpdateEngineNode(&other);
        // The target keeps the engine's default shape of 0, and the wrapper's own grid still moves
        // from 256 to 1024.
        EXPECT_EQ(other.m_shape, 0);
        EXPECT_EQ(wrapper.GetNode().GetResolution(), 1024u);
    }
    {
        FwdParticleGPUBlobRenderNode wrapper;
        ASSERT_TRUE(wrapper.Initialise());
        Edit(wrapper, kAttributes, "Cast Shadows", 1.0f);
        Fwd::ParticleGPUBlobRenderNode same;
        wrapper.UpdateEngineNode(&same);
        EXPECT_EQ(same.m_castShadows, 1);
        Fwd::ParticleGPUVolumeRenderNode other;
        Edit(wrapper, kAttributes, "Lit", 0.0f);
        wrapper.UpdateEngineNode(&other);
        // The volume node has a shadow setting too, and the wrapper's is 1 by now, so a 0 here
        // shows that nothing was carried across.
        EXPECT_EQ(other.m_castShadows, 0);
        EXPECT_EQ(wrapper.GetNode().m_lit, 0);
    }
}

using ScreenRendererShaderTest = Testing::ProjectFixture;

// A compiled shader resource is drawn with; an empty "Shader", or one whose
// resource holds no compiled shader, gives the engine's built-in effect.
// The depth-sort shader has no stand-in.
TEST_F(ScreenRendererShaderTest, ShadersFallBackToTheBuiltInEffect)
{
    // Two resources cover the two outcomes: id 3 holds a shader instance and id 4 holds none. Both
    // are put in the document that the fixture supplies.
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    // This reference keeps the shader alive to the end of the test, which the pointer comparison
    // in the loop needs.
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    // Must match the id that the loop sets on the property, as that number is the only link
    // between the two.
    compiled->SetId(3);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));
    // Gets no shader instance, so it stands for a resource that exists but has nothing to draw
    // with.
    Core::Ref<ShaderResource> failed = Core::MakeRefAdopted(new ShaderResource());
    failed->SetId(4);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(failed.Get()));

    // One shader slot of one wrapper. Both functions take the node and run at the time of the
    // check, so they report its current state and the same loop can serve wrappers of different
    // classes.
    struct Case
    {
        const char* classId;
        const char* group;
        const char* property;
        std::function<Fwd::BaseShader*(FXBase::Node&)> inUse;
        // What the slot must hold when no usable shader is assigned: the built-in effect of that
        // node, or null for the depth-sort slot.
        std::function<Fwd::BaseShader*(FXBase::Node&)> fallback;
    };
    // Generic because the six wrappers are separate classes that each have a GetNode of their own.
    // The rows below capture it by reference, so it has to be declared before the table and live
    // as long.
    const auto builtIn = [](auto& wrapper) { return wrapper.GetNode().GetBuiltInShader(); };
    // The casts are to references, so a node of the wrong class raises std::bad_cast and does not
    // give a null pointer.
    const Case cases[] = {
        {kShape2D, kAttributes, "Shader",
         [](FXBase::Node& n) { return dynamic_cast<FwdParticleGPUShape2DRenderNode&>(n).GetNode().m_shader; },
         [&](FXBase::Node& n) { return builtIn(dynamic_cast<FwdParticleGPUShape2DRenderNode&>(n)); }},
        {kGradient2D, kAttributes, "Shader",
         [](FXBase::Node& n) { return dynamic_cast<FwdParticleGPUGradient2DRenderNode&>(n).GetNode().m_shader; },
         [&](FXBase::Node& n) { return builtIn(dynamic_cast<FwdParticleGPUGradient2DRenderNode&>(n)); }},
        {kSurfaces, kAttributes, "Shader",
         [](FXBase::Node& n) { return dynamic_cast<FwdParticleGPURenderToSurfacesNode&>(n).GetNode().m_shader; },
         [&](FXBase::Node& n) { return builtIn(dynamic_cast<FwdParticleGPURenderToSurfacesNode&>(n)); }},
        {kSurfaces, kAttributes, "Depth Sort Shader",
         [](FXBase::Node& n) {
             // The only row whose fallback is null, so both an empty slot and the resource without
             // a shader must leave this pointer null.
             return dynamic_cast<FwdParticleGPURenderToSurfacesNode&>(n).GetNode().m_depthSortShader;
         },
         [](FXBase::Node&) { return static_cast<Fwd::BaseShader*>(nullptr); }},
        {kVolume, kAttributes, "Shader",
         [](FXBase::Node& n) { return dynamic_cast<FwdParticleGPUVolumeRenderNode&>(n).GetNode().m_shader; },
         [&](FXBase::Node& n) { return builtIn(dynamic_cast<FwdParticleGPUVolumeRenderNode&>(n)); }},
        {kBlob, kAttributes, "Shader",
         [](FXBase::Node& n) { return dynamic_cast<FwdParticleGPUBlobRenderNode&>(n).GetNode().m_shader; },
         [&](FXBase::Node& n) { return builtIn(dynamic_cast<FwdParticleGPUBlobRenderNode&>(n)); }},
        {kStochastic, kRendering, "Shader",
         [](FXBase::Node& n) { return dynamic_cast<FwdParticleGPUStochasticRenderNode&>(n).GetNode().m_shader; },
         [&](FXBase::Node& n) { return builtIn(dynamic_cast<FwdParticleGPUStochasticRenderNode&>(n)); }},
    };
    // Takes each slot through four states: unassigned, compiled shader, resource without a shader,
    // and unassigned again.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.classId) + " " + c.property);
        std::unique_ptr<FXBase::Node> node = Create(c.classId);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(node->Initialise());
        // A property that is missing and one that is not a resource both come out as null, so the
        // assertion below covers the two.
        auto* property = dynamic_cast<FXBase::PropertyResource*>(node->FindProperty(c.group, c.property));
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(c.inUse(*node), c.fallback(*node));
        property->SetResourceId(3);
        // SetResourceId changes the property, and this call tells the node about it; the test
        // makes both calls itself before it looks at the engine.
        node->OnPropertyChanged(property);
        EXPECT_EQ(c.inUse(*node), instance.Get());
        // Comes right after the working shader, so the check also shows that the old instance is
        // dropped and not kept when its replacement has none.
        property->SetResourceId(4);
        node->OnPropertyChanged(property);
        EXPECT_EQ(c.inUse(*node), c.fallback(*node));
        // 0 is also the default declared for the shader properties, so this goes back to the state
        // the loop started with.
        property->SetResourceId(0);
        node->OnPropertyChanged(property);
        EXPECT_EQ(c.inUse(*node), c.fallback(*node));
    }
}

// Stored grid sides outside 64..256 run clamped, and the wrapper keeps the
// side it runs with; the bounds themselves pass unchanged.
TEST_F(ScreenRendererShaderTest, StochasticGridSidesLoadClampedAndAreWrittenBack)
{
    // A stored node with one grid side below the range, one exactly on the lower limit and one
    // above the upper limit. The class id is taken from the shared constant, so the text loads as
    // the wrapper under test.
    const std::string text = std::string("<Effect classId=\"") + kStochastic +
                             "\" name=\"Stored\" guid=\"N-1\" rect=\"0 0 130 22\">\n"
                             "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" "
                             "name=\"S1\"/></Time>\n<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
                             Testing::IntPropertyElement("Grid Width", "32") +
                             Testing::IntPropertyElement("Grid Height", "64") +
                             Testing::IntPropertyElement("Grid Depth", "1000") +
                             "</GRP></PropertyManager>\n</Effect>\n";
    // Holds the loaded node for the rest of the test; the wrapper pointer below is only a view of
    // it.
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    // Null if the text was read as some other class or not at all, which the assertion catches
    // before the first use.
    auto* wrapper = dynamic_cast<FwdParticleGPUStochasticRenderNode*>(loaded.Get());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_TRUE(wrapper->Initialise());
    const Fwd::ParticleGPUStochasticRenderNode& node = wrapper->GetNode();
    // 32 is raised to 64, 64 stays, and 1000 is lowered to 256.
    EXPECT_EQ(node.m_gridWidth, 64u);
    EXPECT_EQ(node.m_gridHeight, 64u);
    EXPECT_EQ(node.m_gridDepth, 256u);
    // Reads the integer behind the property, which is the wrapper's side of the value and not the
    // engine's. The cast to int32_t fits because the three grid properties are declared as
    // integers.
    const auto stored = [&](const char* name) {
        return *static_cast<const int32_t*>(wrapper->FindProperty(kAttributes, name)->GetTarget());
    };
    // The property must show the clamped side as well, so the document and the engine cannot
    // disagree after a load.
    EXPECT_EQ(stored("Grid Width"), 64);
    EXPECT_EQ(stored("Grid Height"), 64);
    EXPECT_EQ(stored("Grid Depth"), 256);

    // An edit to either bound, or inside, passes as typed.
    const std::pair<float, uint32_t> sides[] = {{256, 256u}, {64, 64u}, {100, 100u}, {257, 256u}, {0, 64u}};
    // 257 and 0 lie just above and well below the range and must come back as 256 and 64, while
    // 100 is kept as it is. The engine and the stored value are both checked each time, because an
    // edit must write the clamped side back just as a load does.
    for (const auto& [typed, side] : sides)
    {
        Edit(*wrapper, kAttributes, "Grid Width", typed);
        EXPECT_EQ(node.m_gridWidth, side) << typed;
        EXPECT_EQ(stored("Grid Width"), int32_t(side)) << typed;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
