/*
 * Checks both ends of the path a setting takes: the properties declared and answered for on the
 * wrapper, and the fields they end up in on the engine node. Plain settings reach the node when a
 * change is reported, float settings are read after UpdateEnvelopes, and keyed ones go through a
 * key set shared with the engine. Shader choices run from a resource identifier through the
 * document's resource manager, so that test needs a project fixture while the others build just a
 * wrapper. Most tests are tables of cases run through one loop.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPUDotMatrixRenderNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/KeyframeKey.h"
#include "Core/System/Envelope.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Particles/Renderers/ParticleGPUBlobRenderNode.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"

// The dot matrix renderer's wrapper: its registry row, what it declares and
// answers, and what reaches its engine node.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;
using Testing::kShaderClass;
using Testing::Number;
using Testing::RowIndexOf;

constexpr const char* kDotMatrixRendererClass = "693E0C50-44D7-4897-82EB-5D4CB32830F8";
constexpr const char* kImageClass = "D0A4CD06-9DB6-4a28-BF94-810233742698";

TEST(DotMatrixRendererWrapperTest, TheRowCreatesTheWrapperWithItsPropertiesInOrder)
{
    const int32_t index = RowIndexOf(kDotMatrixRendererClass);
    // A negative index means that no row has this class identifier; the test stops here so that it
    // is not used to fetch a row.
    ASSERT_GE(index, 0);
    const NodeTypeRow* row = GetNodeTypeRow(index);
    EXPECT_TRUE(row->built);
    EXPECT_STREQ(row->name, "Dot Matrix Renderer");
    EXPECT_STREQ(row->description, "Particle GPU Dot Matrix Renderer");
    EXPECT_STREQ(row->category, "Particles::Rendering");
    EXPECT_EQ(row->colour, 0x367CFFu);
    std::unique_ptr<FXBase::Node> node(CreateNodeType(index));
    ASSERT_NE(node, nullptr);
    ASSERT_NE(dynamic_cast<FwdParticleGPUDotMatrixRenderNode*>(node.get()), nullptr);
    EXPECT_EQ(node->GetName(), "Dot Matrix Renderer");
    // The node carries a colour of its own, different from its row's, so a change to one does not
    // bring the other along.
    EXPECT_EQ(node->GetColour(), 0x508AFFu);

    struct Declared
    {
        const char* name;
        int kind; // 0 float, 1 int, 2 resource
        const char* defaultText;
    };
    // One table serves for order, kinds and defaults. Its order is that of declaration, so a new
    // property belongs at the matching place here.
    const Declared declared[] = {
        {"Shader", 2, "0"},
        {"Depth Sort Shader", 2, "0"},
        {"Texture", 2, "0"},
        {"Particle Size", 0, "4"},
        {"Particle Alpha", 0, "1.0"},
        {"Visible", 0, "1.0"},
        {"Dot Grid Size", 0, "8"},
        {"Sort Key Value", 0, "0"},
        {"Depth Bias", 0, "0"},
        {"Use Texture Animation", 1, "0"},
        {"Texture Animation Rate", 0, "25"},
        {"Num Frames X", 1, "1"},
        {"Num Frames Y", 1, "1"},
        {"Randomise Start Frame", 1, "0"},
        {"Sort Particles", 1, "1"},
        {"Blend Mode", 1, "0"},
    };
    std::vector<std::string> actual;
    // Walking the groups, and not just looking names up, also catches properties that are extra,
    // doubled or in another group.
    for (int32_t g = 0; g < node->GetNumGroups(); ++g)
    {
        FXBase::PropertyGroup* group = node->GetGroup(g);
        for (int32_t p = 0; p < group->GetNumProperties(); ++p)
            actual.push_back(group->GetName() + " / " + group->GetProperty(p)->GetName());
    }
    std::vector<std::string> expected;
    for (const Declared& property : declared)
        expected.push_back(std::string(kAttributes) + " / " + property.name);
    EXPECT_EQ(actual, expected);

    for (const Declared& property : declared)
    {
        SCOPED_TRACE(property.name);
        FXBase::Property* found = node->FindProperty(kAttributes, property.name);
        ASSERT_NE(found, nullptr);
        // Defaults are compared as text, so 1.0 and 1 are different answers here.
        EXPECT_EQ(found->GetDefaultText(), property.defaultText);
        if (property.kind == 2)
        {
            EXPECT_EQ(found->GetPropertyType(), FXBase::Property::kTypeResource);
            // A resource has no number part to check, and the cast below is valid only for a
            // property whose type is known to be a number.
            continue;
        }
        ASSERT_EQ(found->GetPropertyType(), FXBase::Property::kTypeNumber);
        auto* number = static_cast<FXBase::PropertyNumber*>(found);
        EXPECT_EQ(number->IsInt(), property.kind == 1);
        EXPECT_EQ(number->GetNumChannels(), 1u);
    }
}

// Turns the part of a query that belongs to its kind into one string, so that answers of different
// types fit one table. Options 0 No and 1 Yes become 0:No|1:Yes, and an empty list becomes an
// empty string.
std::string Answer(FXBase::PropertyManager& node, int32_t kind, const char* name)
{
    const FXBase::PropertyQuery query = Ask(node, kind, kAttributes, name);
    std::string text;
    switch (kind)
    {
    case FXBase::kQueryOptions:
        for (const FXBase::PropertyOption& option : query.m_options)
            text += (text.empty() ? "" : "|") + std::to_string(option.value) + ":" + option.label;
        return text;
    case FXBase::kQueryWidget: return std::to_string(query.m_widget);
    case FXBase::kQueryResourceClasses:
        for (const std::string& id : query.m_resourceClassIds)
            text += (text.empty() ? "" : "|") + id;
        return text;
    case FXBase::kQueryCurvePreview: return query.m_kind11Flag ? "true" : "false";
    // A step of 0.01 prints as 0.010000, and its first five characters give 0.010.
    case FXBase::kQueryStep: return std::to_string(query.m_step).substr(0, 5);
    // No case expects this text, so a kind added to the table without a branch here fails.
    default: return "?";
    }
}

TEST(DotMatrixRendererWrapperTest, AnswersItsQueriesAndHandsTheRestToTheBase)
{
    using namespace FXBase;
    struct Case
    {
        const char* name;
        int32_t kind;
        const char* answer;
    };
    const Case cases[] = {
        {"Blend Mode", kQueryOptions, "0:Linear|1:Additive|2:Subtractive"},
        {"Sort Particles", kQueryOptions, "0:No|1:Yes"},
        {"Blend Mode", kQueryWidget, "3"},
        {"Sort Particles", kQueryWidget, "3"},
        {"Randomise Start Frame", kQueryWidget, "7"},
        {"Use Texture Animation", kQueryWidget, "7"},
        {"Shader", kQueryResourceClasses, kShaderClass},
        {"Depth Sort Shader", kQueryResourceClasses, kShaderClass},
        {"Texture", kQueryResourceClasses, kImageClass},
        // Not the wrapper's to answer.
        {"Dot Grid Size", kQueryStep, "0.010"},
        {"Particle Size", kQueryCurvePreview, "false"},
        {"Randomise Start Frame", kQueryOptions, ""},
    };
    // Asked without Initialise: the answers have to be there as soon as the wrapper is
    // constructed.
    FwdParticleGPUDotMatrixRenderNode wrapper;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind));
        EXPECT_EQ(Answer(wrapper, c.kind, c.name), c.answer);
    }
}

TEST(DotMatrixRendererWrapperTest, ValuesReachTheEngineNodeWhenEdited)
{
    FwdParticleGPUDotMatrixRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUDotMatrixRenderNode& node = wrapper.GetNode();
    EXPECT_EQ(node.m_sortParticles, 1);
    EXPECT_EQ(node.m_blendMode, 0);
    struct Case
    {
        const char* name;
        float value;
        int32_t expected;
        // Reads one field as int32_t, so that flags and counts can share a single comparison.
        std::function<int32_t(const Fwd::ParticleGPUDotMatrixRenderNode&)> read;
    };
    // The rows run on one wrapper, so each edit stays in place for the next. Every value differs
    // from what the field holds before it, such as 4 frames against the default 1, so a lost edit
    // shows.
    const Case cases[] = {
        {"Sort Particles", 0, 0, [](const auto& n) { return int32_t(n.m_sortParticles); }},
        {"Blend Mode", 2, 2, [](const auto& n) { return n.m_blendMode; }},
        // A value beyond the list is passed on as stored.
        {"Blend Mode", 5, 5, [](const auto& n) { return n.m_blendMode; }},
        {"Use Texture Animation", 1, 1, [](const auto& n) { return int32_t(n.m_useTextureAnimation); }},
        {"Num Frames X", 4, 4, [](const auto& n) { return n.m_framesX; }},
        {"Num Frames Y", 3, 3, [](const auto& n) { return n.m_framesY; }},
        {"Randomise Start Frame", 1, 1, [](const auto& n) { return int32_t(n.m_randomiseStartFrame); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        Edit(wrapper, kAttributes, c.name, c.value);
        EXPECT_EQ(c.read(node), c.expected);
    }
}

TEST(DotMatrixRendererWrapperTest, EnvelopesFollowTheirPropertiesAndLuminanceKeepsItsDefault)
{
    FwdParticleGPUDotMatrixRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUDotMatrixRenderNode& node = wrapper.GetNode();
    struct Case
    {
        const char* name;
        float value;
        const Core::Envelope* envelope;
    };
    const Case cases[] = {
        {"Particle Size", 6.0f, &node.m_particleSize},   {"Particle Alpha", 0.3f, &node.m_particleAlpha},
        {"Sort Key Value", 5.0f, &node.m_sortKeyValue},  {"Depth Bias", 0.05f, &node.m_depthBias},
        {"Visible", 0.5f, &node.m_visible},              {"Dot Grid Size", 12.0f, &node.m_dotGridSize},
        {"Texture Animation Rate", 30.0f, &node.m_textureAnimationRate},
    };
    // The declared defaults reach the envelopes before any edit.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_particleSize.m_value, 4.0f);
    EXPECT_FLOAT_EQ(node.m_dotGridSize.m_value, 8.0f);
    EXPECT_FLOAT_EQ(node.m_textureAnimationRate.m_value, 25.0f);
    // Each property gets a number of its own before the envelopes are updated once and read back.
    // With all of them edited together, two properties bound to each other's envelopes would show
    // up as swapped values.
    for (const Case& c : cases)
        Edit(wrapper, kAttributes, c.name, c.value);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(c.envelope->m_value, c.value);
    }
    // No property drives it.
    EXPECT_FLOAT_EQ(node.m_luminanceRandomness.m_value, 0.0f);
}

TEST(DotMatrixRendererWrapperTest, KeyedDotGridSizeMovesWithTheFrames)
{
    FwdParticleGPUDotMatrixRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::PropertyNumber* grid = Number(wrapper, kAttributes, "Dot Grid Size");
    ASSERT_NE(grid, nullptr);
    const float start = 4.0f;
    const float end = 16.0f;
    // Keys at frames 0 and 100 lie one second apart for the engine. Half a second is then frame
    // 50, halfway from 4 to 16: 4 + 12 * 0.5 = 10.
    grid->SetValuesAt(0, &start, true, Core::kInterpolationLinear, true);
    grid->SetValuesAt(100, &end, true, Core::kInterpolationLinear, true);
    wrapper.OnPropertyChanged(grid);
    // The engine evaluates the shared keys at its own seconds, without
    // another edit.
    Scenegraph::Envelope& envelope = wrapper.GetNode().m_dotGridSize;
    // Both sides hold the same key set, not a copy, so moving through time needs nothing more from
    // the wrapper.
    EXPECT_EQ(envelope.GetKeyframes(), grid->GetKeyframes());
    envelope.Update(0.0f);
    EXPECT_NEAR(envelope.GetCurrentValue(), 4.0f, 1e-4f);
    envelope.Update(0.5f);
    EXPECT_NEAR(envelope.GetCurrentValue(), 10.0f, 1e-4f);
    envelope.Update(1.0f);
    EXPECT_NEAR(envelope.GetCurrentValue(), 16.0f, 1e-4f);
}

TEST(DotMatrixRendererWrapperTest, UpdateEngineNodeWritesATargetOfItsOwnClassAndLeavesOthersAlone)
{
    FwdParticleGPUDotMatrixRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kAttributes, "Num Frames X", 6.0f);
    Fwd::ParticleGPUDotMatrixRenderNode same;
    wrapper.UpdateEngineNode(&same);
    EXPECT_EQ(same.m_framesX, 6);
    Fwd::ParticleGPUBlobRenderNode other;
    const uint8_t lit = other.m_lit;
    // A setting is changed first so that there is a new value to pass on. The node of another
    // class must stay as it was, while the wrapper's own node still takes the 1.
    Edit(wrapper, kAttributes, "Blend Mode", 1.0f);
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_lit, lit);
    EXPECT_EQ(wrapper.GetNode().m_blendMode, 1);
    // This target was updated before the blend mode changed, so it keeps 0: later edits go to the
    // wrapper's own node and not to nodes it once wrote.
    EXPECT_EQ(same.m_blendMode, 0);
}

using DotMatrixRendererShaderTest = Testing::ProjectFixture;

// A compiled shader resource is drawn with; an empty "Shader", or one whose
// resource holds no compiled shader, gives the built-in effect. The depth
// sort takes the user's effect or its own.
TEST_F(DotMatrixRendererShaderTest, ShadersFallBackToTheRenderersOwn)
{
    // Two resources for the properties to point to: identifier 3 holds a shader instance and
    // identifier 4 holds none, as after a failed compile. The identifiers are set before the
    // resources are added, since that number is how the properties refer to them.
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    compiled->SetId(3);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));
    Core::Ref<ShaderResource> failed = Core::MakeRefAdopted(new ShaderResource());
    failed->SetId(4);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(failed.Get()));

    FwdParticleGPUDotMatrixRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUDotMatrixRenderNode& node = wrapper.GetNode();
    // Read before any property changes, as this is the shader the sorter has to return to.
    Fwd::BaseShader* ownSort = node.GetDepthSorter().GetShader();
    struct Case
    {
        const char* property;
        // A function and not a pointer, because the shader in use has to be read again after each
        // change, while the fallback stays fixed for the whole run.
        std::function<Fwd::BaseShader*()> inUse;
        Fwd::BaseShader* fallback;
    };
    const Case cases[] = {
        {"Shader", [&] { return node.m_shader; }, node.GetBuiltInShader()},
        {"Depth Sort Shader", [&] { return node.GetDepthSorter().GetShader(); }, ownSort},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        auto* property = dynamic_cast<FXBase::PropertyResource*>(wrapper.FindProperty(kAttributes, c.property));
        ASSERT_NE(property, nullptr);
        // The steps go from no resource to 3, then 4, then 0. Coming to 4 straight from 3 shows
        // that a resource without a shader does not leave the earlier one in use. Only pointers
        // are compared, so the check also holds where the built-in effect is null.
        EXPECT_EQ(c.inUse(), c.fallback);
        property->SetResourceId(3);
        wrapper.OnPropertyChanged(property);
        EXPECT_EQ(c.inUse(), instance.Get());
        property->SetResourceId(4);
        wrapper.OnPropertyChanged(property);
        EXPECT_EQ(c.inUse(), c.fallback);
        property->SetResourceId(0);
        wrapper.OnPropertyChanged(property);
        EXPECT_EQ(c.inUse(), c.fallback);
    }
    // An empty "Texture" hands null on, which selects the white dot.
    EXPECT_EQ(node.GetParticleTexture(), node.GetWhiteTexture());
}

} // namespace
} // namespace Halvenmark::FwdFX
