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
#include "Fwd/Particles/ParticleGPUSortedPointRenderNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Particles/FwdParticleGPUBlobRenderNode.h"
#include "FwdFX/Particles/FwdParticleGPUGradient2DRenderNode.h"
#include "FwdFX/Particles/FwdParticleGPURenderToSurfacesNode.h"
#include "FwdFX/Particles/FwdParticleGPUShape2DRenderNode.h"
#include "FwdFX/Particles/FwdParticleGPUStochasticRenderNode.h"
#include "FwdFX/Particles/FwdParticleGPUVolumeRenderNode.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The wrappers of the screen-space particle renderers: what they declare,
// what they answer and what reaches their engine nodes.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::Number;

enum Kind
{
    kFloat,
    kInt,
    kResource,
};

struct Declared
{
    const char* group;
    const char* name;
    Kind kind;
    uint32_t channels;
    const char* defaultText;
};

struct WrapperCase
{
    const char* classId;
    const char* typeName;
    const char* category;
    std::vector<Declared> properties;
};

constexpr const char* kA = "Attributes";
constexpr const char* kShape = "Shape Attributes";
constexpr const char* kRendering = "Rendering";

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
             {kA, "Visible", kFloat, 1, "1.0"},
             {kA, "Particle Alpha", kFloat, 1, "1.0"},
             {kA, "Blend Mode", kInt, 1, "0"},
             {kA, "Particle Size", kFloat, 1, "1.0"},
             {kA, "Particle X Scale", kFloat, 1, "1.0"},
             {kA, "Particle Y Scale", kFloat, 1, "1.0"},
             {kA, "Particle Scale Coeffs", kFloat, 4, "1,1,1,1"},
             {kA, "Size Randomness", kFloat, 1, "0"},
             {kA, "Scale Over Time", kFloat, 1, "0"},
             {kA, "Scale Over Time Mode", kInt, 1, "0"},
             {kA, "Scale / Alpha Mode", kInt, 1, "0"},
             {kA, "Rotation", kFloat, 1, "0"},
             {kA, "Rotation Randomness", kFloat, 1, "0"},
             {kA, "Rotation Follows Direction", kInt, 1, "0"},
             {kA, "Alignment", kInt, 1, "0"},
             {kA, "Luminance Randomness", kFloat, 1, "0"},
             {kA, "Sort Key Value", kFloat, 1, "0"},
             {kA, "Sort Particles", kInt, 1, "1"},
             {kA, "Depth Bias", kFloat, 1, "0"},
             {kA, "Shader", kResource, 1, "0"},
         }},
        {"E5FB93AA-616C-4E88-937E-C8A9585B3A99",
         "Gradient 2D Renderer",
         "Particles::Rendering",
         {
             {kA, "Visible", kFloat, 1, "1.0"},
             {kA, "Alpha", kFloat, 1, "1.0"},
             {kA, "Blend Mode", kInt, 1, "0"},
             {kA, "Falloff Scale", kFloat, 1, "1.0"},
             {kA, "Falloff Power", kFloat, 1, "1.0"},
             {kA, "Sort Key Value", kFloat, 1, "0"},
             {kA, "Shader", kResource, 1, "0"},
         }},
        {"2EFD0F51-C101-4EFA-A935-27D8DA90D312",
         "Stochastic Renderer",
         "Test",
         {
             {kA, "Emission Rate", kFloat, 1, "100"},
             {kA, "Decay Rate", kFloat, 1, "1"},
             {kA, "Alpha", kFloat, 1, "1"},
             {kA, "Shadow Alpha", kFloat, 1, "1"},
             {kA, "False Colour Blend", kFloat, 1, "0.1"},
             {kA, "Vertical Alpha Falloff", kFloat, 1, "0"},
             {kA, "Volumetric Falloff", kFloat, 1, "2"},
             {kA, "Volumetric Brightness", kFloat, 1, "1"},
             {kA, "Volumetric Alpha", kFloat, 1, "2.5"},
             {kA, "Grid Width", kInt, 1, "128"},
             {kA, "Grid Height", kInt, 1, "128"},
             {kA, "Grid Depth", kInt, 1, "128"},
             {kA, "Emit From Particles", kInt, 1, "0"},
             {kA, "Show Metrics", kInt, 1, "0"},
             {kRendering, "Shader", kResource, 1, "0"},
         }},
        {"B4646638-2ACC-4742-90E1-081C2AC67F88",
         "Render Particles To Surfaces",
         "Particles::Rendering",
         {
             {kA, "Texture", kResource, 1, "0"},
             {kA, "Visible", kFloat, 1, "1.0"},
             {kA, "Output Target", kInt, 1, "0"},
             {kA, "Particle Blend Mode", kInt, 1, "0"},
             {kA, "Particle Alpha", kFloat, 1, "1.0"},
             {kA, "Particle Size", kFloat, 1, "1.0"},
             {kA, "Size Randomness", kFloat, 1, "0"},
             {kA, "Particle X Scale", kFloat, 1, "1.0"},
             {kA, "Particle Y Scale", kFloat, 1, "1.0"},
             {kA, "Pixel-Align Output", kInt, 1, "0"},
             {kA, "Particle Scale Coeffs", kFloat, 4, "1,1,1,1"},
             {kA, "Screen Size Limits", kFloat, 2, "0,1"},
             {kA, "Specify Size Limits In Pixels", kInt, 1, "0"},
             {kA, "Luminance Randomness", kFloat, 1, "0"},
             {kA, "Rotation Randomness", kFloat, 1, "0"},
             {kA, "Rotation Follows Direction", kInt, 1, "0"},
             {kA, "Sort Key Value", kFloat, 1, "0"},
             {kA, "Depth Bias", kFloat, 1, "0"},
             {kA, "Motion Blur Amount", kFloat, 1, "0"},
             {kA, "Use Texture Animation", kInt, 1, "0"},
             {kA, "Texture Animation Rate", kFloat, 1, "25"},
             {kA, "Num Frames X", kInt, 1, "1"},
             {kA, "Num Frames Y", kInt, 1, "1"},
             {kA, "Randomise Start Frame", kInt, 1, "0"},
             {kA, "Shader", kResource, 1, "0"},
             {kA, "Depth Sort Shader", kResource, 1, "0"},
         }},
        {"A7FE98A0-0606-4d49-B167-C418D6465CAD",
         "Volume Renderer",
         "Particles::Rendering",
         {
             {kA, "Shader", kResource, 1, "0"},
             {kA, "Resolution", kInt, 1, "512"},
             {kA, "Colour", kFloat, 4, "1,1,1,1"},
             {kA, "Particle Size", kFloat, 1, "1.0"},
             {kA, "Particle Alpha", kFloat, 1, "1.0"},
             {kA, "Shadow Alpha", kFloat, 1, "1.0"},
             {kA, "Absorbtion Colour", kFloat, 4, "1,1,1,1"},
             {kA, "Rotation Randomness", kFloat, 1, "0"},
             {kA, "Luminance Randomness", kFloat, 1, "0"},
             {kA, "Motion Blur Amount", kFloat, 1, "0"},
             {kA, "Voxel Size", kFloat, 1, "0.02"},
             {kA, "Cast Shadows", kInt, 1, "0"},
             {kA, "Fog Near Distance", kFloat, 1, "10"},
             {kA, "Fog Range", kFloat, 1, "100"},
             {kA, "Fog Colour", kFloat, 4, "0,0,0,0"},
         }},
        {"9D3ED4FC-C9F4-44D0-A37A-72A7F8C27A95",
         "Blob Renderer",
         "Particles::Rendering",
         {
             {kA, "Shader", kResource, 1, "0"},
             {kA, "Depth Sort Shader", kResource, 1, "0"},
             {kA, "Texture", kResource, 1, "0"},
             {kA, "Particle Size", kFloat, 1, "1.0"},
             {kA, "Particle Scale Coeffs", kFloat, 4, "1,1,1,1"},
             {kA, "Particle Alpha", kFloat, 1, "1.0"},
             {kA, "Blob Cutoff", kFloat, 1, "0.3"},
             {kA, "Alpha Scale", kFloat, 1, "1"},
             {kA, "Visible", kFloat, 1, "1.0"},
             {kA, "Luminance Randomness", kFloat, 1, "0"},
             {kA, "Sort Key Value", kFloat, 1, "0"},
             {kA, "Depth Bias", kFloat, 1, "0"},
             {kA, "Lit", kInt, 1, "1"},
             {kA, "Cast Shadows", kInt, 1, "0"},
         }},
    };
    return cases;
}

int32_t RowOf(const char* classId)
{
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        if (row && std::string(row->classId) == classId)
            return i;
    }
    return -1;
}

std::unique_ptr<FXBase::Node> Create(const char* classId)
{
    const int32_t row = RowOf(classId);
    return std::unique_ptr<FXBase::Node>(row < 0 ? nullptr : CreateNodeType(row));
}

// An envelope bound to an "Attributes" property and the value to edit in.
struct EnvelopeCase
{
    const char* name;
    float value;
    const Core::Envelope* envelope;
};

// Each value edited into its property reaches its bound engine envelope.
void ExpectEnvelopesFollowEdits(FXBase::PropertyManager& wrapper, std::initializer_list<EnvelopeCase> cases)
{
    for (const EnvelopeCase& c : cases)
        Edit(wrapper, kA, c.name, c.value);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    for (const EnvelopeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(c.envelope->m_value, c.value);
    }
}

TEST(ScreenRendererWrappersTest, EveryRowCreatesItsWrapperWithItsPropertiesInOrder)
{
    for (const WrapperCase& c : Cases())
    {
        SCOPED_TRACE(c.typeName);
        const int32_t index = RowOf(c.classId);
        ASSERT_GE(index, 0);
        const NodeTypeRow* row = GetNodeTypeRow(index);
        EXPECT_TRUE(row->built);
        EXPECT_STREQ(row->name, c.typeName);
        EXPECT_STREQ(row->category, c.category);
        EXPECT_EQ(row->colour, 0x367CFFu);
        std::unique_ptr<FXBase::Node> node(CreateNodeType(index));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetName(), c.typeName);
        EXPECT_EQ(node->GetColour(), 0x508AFFu);

        std::vector<std::string> actual;
        for (int32_t g = 0; g < node->GetNumGroups(); ++g)
        {
            FXBase::PropertyGroup* group = node->GetGroup(g);
            for (int32_t p = 0; p < group->GetNumProperties(); ++p)
                actual.push_back(group->GetName() + " / " + group->GetProperty(p)->GetName());
        }
        std::vector<std::string> expected;
        for (const Declared& property : c.properties)
            expected.push_back(std::string(property.group) + " / " + property.name);
        EXPECT_EQ(actual, expected);

        for (const Declared& property : c.properties)
        {
            SCOPED_TRACE(property.name);
            FXBase::Property* found = node->FindProperty(property.group, property.name);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->GetDefaultText(), property.defaultText);
            if (property.kind == kResource)
            {
                EXPECT_EQ(found->GetPropertyType(), FXBase::Property::kTypeResource);
                continue;
            }
            ASSERT_EQ(found->GetPropertyType(), FXBase::Property::kTypeNumber);
            auto* number = static_cast<FXBase::PropertyNumber*>(found);
            EXPECT_EQ(number->IsInt(), property.kind == kInt);
            EXPECT_EQ(number->GetNumChannels(), property.channels);
        }
    }
}

// Options as "value:label|..."; the other answers as one text.
std::string Answer(FXBase::PropertyManager& node, int32_t kind, const char* group, const char* name)
{
    const FXBase::PropertyQuery query = Ask(node, kind, group, name);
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
    case FXBase::kQueryChannelLabels:
        for (const std::string& label : query.m_channelLabels)
            text += (text.empty() ? "" : "|") + label;
        return text;
    case FXBase::kQueryStep:
    {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%.3f", query.m_step);
        return buffer;
    }
    default: return "?";
    }
}

struct QueryCase
{
    const char* classId;
    const char* group;
    const char* name;
    int32_t kind;
    const char* answer;
};

constexpr const char* kShape2D = "93090BF7-E035-4205-921A-A3B84BD8B827";
constexpr const char* kGradient2D = "E5FB93AA-616C-4E88-937E-C8A9585B3A99";
constexpr const char* kSurfaces = "B4646638-2ACC-4742-90E1-081C2AC67F88";
constexpr const char* kStochastic = "2EFD0F51-C101-4EFA-A935-27D8DA90D312";
constexpr const char* kVolume = "A7FE98A0-0606-4d49-B167-C418D6465CAD";
constexpr const char* kBlob = "9D3ED4FC-C9F4-44D0-A37A-72A7F8C27A95";
constexpr const char* kEightBlendModes = "0:Linear|1:Additive|2:Subtractive|3:Multiply|4:Max|5:Min|6:Screen|7:Light";
constexpr const char* kShaderClass = "758CADC4-212C-43dc-BC58-25A46F00C252";

TEST(ScreenRendererWrappersTest, EveryWrapperAnswersItsQueries)
{
    using namespace FXBase;
    const QueryCase cases[] = {
        {kShape2D, kShape, "Shape Type", kQueryOptions,
         "0:Boxes|1:Circles|2:Rounded Boxes|3:Triangles|4:Chevrons|5:Boxes With Holes|6:Rings|7:Triangles With Holes"},
        {kShape2D, kA, "Alignment", kQueryOptions, "0:Camera|1:Normal"},
        {kShape2D, kA, "Scale / Alpha Mode", kQueryOptions,
         "0:<None>|1:Use Alpha As Scale|2:Use Alpha As Alpha & Scale"},
        {kShape2D, kA, "Scale Over Time Mode", kQueryOptions,
         "0:Particle Time|1:Normalised Emitter Time|2:Normalised Particle Time"},
        {kShape2D, kA, "Blend Mode", kQueryOptions, kEightBlendModes},
        {kShape2D, kA, "Sort Particles", kQueryOptions, "0:No|1:Yes"},
        {kShape2D, kShape, "Shape Type", kQueryWidget, "3"},
        {kShape2D, kA, "Scale / Alpha Mode", kQueryWidget, "3"},
        {kShape2D, kA, "Scale Over Time Mode", kQueryWidget, "3"},
        {kShape2D, kA, "Blend Mode", kQueryWidget, "3"},
        {kShape2D, kA, "Alignment", kQueryWidget, "3"},
        {kShape2D, kA, "Sort Particles", kQueryWidget, "7"},
        {kShape2D, kA, "Rotation Follows Direction", kQueryWidget, "7"},
        {kShape2D, kA, "Particle Scale Coeffs", kQueryCurvePreview, "true"},
        {kShape2D, kA, "Visible", kQueryCurvePreview, "false"},
        {kShape2D, kA, "Shader", kQueryResourceClasses, kShaderClass},
        {kShape2D, kA, "Particle Size", kQueryStep, "0.010"},
        {kGradient2D, kA, "Blend Mode", kQueryOptions, kEightBlendModes},
        {kGradient2D, kA, "Blend Mode", kQueryWidget, "3"},
        {kGradient2D, kA, "Shader", kQueryResourceClasses, kShaderClass},
        {kGradient2D, kA, "Falloff Power", kQueryStep, "0.010"},
        {kStochastic, kA, "Emit From Particles", kQueryWidget, "7"},
        {kStochastic, kA, "Show Metrics", kQueryWidget, "7"},
        {kStochastic, kRendering, "Shader", kQueryResourceClasses, kShaderClass},
        {kStochastic, kA, "Grid Width", kQueryStep, "0.010"},
        {kStochastic, kA, "Alpha", kQueryCurvePreview, "false"},
        {kSurfaces, kA, "Output Target", kQueryOptions, "0:Composite|1:Baked Shadow|2:Albedo"},
        {kSurfaces, kA, "Particle Blend Mode", kQueryOptions, "0:Additive|1:Max"},
        {kSurfaces, kA, "Output Target", kQueryWidget, "3"},
        {kSurfaces, kA, "Particle Blend Mode", kQueryWidget, "3"},
        {kSurfaces, kA, "Specify Size Limits In Pixels", kQueryWidget, "7"},
        {kSurfaces, kA, "Pixel-Align Output", kQueryWidget, "7"},
        {kSurfaces, kA, "Rotation Follows Direction", kQueryWidget, "7"},
        {kSurfaces, kA, "Randomise Start Frame", kQueryWidget, "7"},
        {kSurfaces, kA, "Use Texture Animation", kQueryWidget, "7"},
        {kSurfaces, kA, "Screen Size Limits", kQueryChannelLabels, "Min|Max"},
        {kSurfaces, kA, "Screen Size Limits", kQueryStep, "0.001"},
        {kSurfaces, kA, "Particle Size", kQueryStep, "0.010"},
        {kSurfaces, kA, "Particle Scale Coeffs", kQueryCurvePreview, "true"},
        {kSurfaces, kA, "Shader", kQueryResourceClasses, kShaderClass},
        {kSurfaces, kA, "Depth Sort Shader", kQueryResourceClasses, kShaderClass},
        {kSurfaces, kA, "Texture", kQueryResourceClasses, "D0A4CD06-9DB6-4a28-BF94-810233742698"},
        {kVolume, kA, "Resolution", kQueryOptions, "256:256|512:512|1024:1024"},
        {kVolume, kA, "Cast Shadows", kQueryOptions, "0:No|1:Yes"},
        {kVolume, kA, "Colour", kQueryWidget, "1"},
        {kVolume, kA, "Absorbtion Colour", kQueryWidget, "1"},
        {kVolume, kA, "Fog Colour", kQueryWidget, "1"},
        {kVolume, kA, "Resolution", kQueryWidget, "3"},
        {kVolume, kA, "Cast Shadows", kQueryWidget, "3"},
        {kVolume, kA, "Shader", kQueryResourceClasses, kShaderClass},
        {kVolume, kA, "Voxel Size", kQueryStep, "0.010"},
        {kBlob, kA, "Lit", kQueryOptions, "0:No|1:Yes"},
        {kBlob, kA, "Cast Shadows", kQueryOptions, "0:No|1:Yes"},
        {kBlob, kA, "Lit", kQueryWidget, "7"},
        {kBlob, kA, "Cast Shadows", kQueryWidget, "7"},
        {kBlob, kA, "Particle Scale Coeffs", kQueryCurvePreview, "true"},
        {kBlob, kA, "Shader", kQueryResourceClasses, kShaderClass},
        {kBlob, kA, "Depth Sort Shader", kQueryResourceClasses, kShaderClass},
        {kBlob, kA, "Texture", kQueryResourceClasses, "D0A4CD06-9DB6-4a28-BF94-810233742698"},
    };
    for (const QueryCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind));
        std::unique_ptr<FXBase::Node> node = Create(c.classId);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Answer(*node, c.kind, c.group, c.name), c.answer);
    }
}

TEST(ScreenRendererWrappersTest, Shape2DValuesAndEnvelopesReachTheEngineNode)
{
    FwdParticleGPUShape2DRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUShape2DRenderNode& node = wrapper.GetNode();
    // "Circles" unless the document says otherwise; the engine's own is 0.
    EXPECT_EQ(node.m_shape, Fwd::ParticleGPUShape2DRenderNode::kCircles);
    // Without a shader resource the renderer draws with its built-in effect.
    EXPECT_EQ(node.m_shader, node.GetBuiltInShader());

    struct Case
    {
        const char* group;
        const char* name;
        float value;
        std::function<int32_t(const Fwd::ParticleGPUShape2DRenderNode&)> read;
    };
    const Case cases[] = {
        {kShape, "Shape Type", 6, [](const auto& n) { return n.m_shape; }},
        {kA, "Blend Mode", 4, [](const auto& n) { return n.m_blendMode; }},
        {kA, "Sort Particles", 0, [](const auto& n) { return int32_t(n.m_sortParticles); }},
        {kA, "Rotation Follows Direction", 1, [](const auto& n) { return int32_t(n.m_rotationFollowsDirection); }},
        {kA, "Scale / Alpha Mode", 2, [](const auto& n) { return n.m_scaleAlphaMode; }},
        {kA, "Scale Over Time Mode", 1, [](const auto& n) { return n.m_scaleOverTimeMode; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Edit(wrapper, c.group, c.name, c.value);
        EXPECT_EQ(c.read(node), int32_t(c.value));
    }

    struct EnvelopeCase
    {
        const char* group;
        const char* name;
        float value;
        const Core::Envelope* envelope;
    };
    const EnvelopeCase envelopes[] = {
        {kShape, "Softness", 0.25f, &node.m_softness},
        {kShape, "Inner Radius", 0.4f, &node.m_innerRadius},
        {kA, "Particle Size", 3.0f, &node.m_particleSize},
        {kA, "Particle X Scale", 1.5f, &node.m_particleXScale},
        {kA, "Particle Y Scale", 0.5f, &node.m_particleYScale},
        {kA, "Particle Alpha", 0.3f, &node.m_particleAlpha},
        {kA, "Visible", 0.0f, &node.m_visible},
        {kA, "Scale Over Time", 2.0f, &node.m_scaleOverTime},
        {kA, "Rotation", 45.0f, &node.m_rotation},
        {kA, "Rotation Randomness", 0.6f, &node.m_rotationRandomness},
        {kA, "Size Randomness", 0.7f, &node.m_sizeRandomness},
        {kA, "Luminance Randomness", 0.8f, &node.m_luminanceRandomness},
        {kA, "Sort Key Value", 5.0f, &node.m_sortKeyValue},
        {kA, "Depth Bias", 0.05f, &node.m_depthBias},
    };
    for (const EnvelopeCase& c : envelopes)
        Edit(wrapper, c.group, c.name, c.value);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    for (const EnvelopeCase& c : envelopes)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(c.envelope->m_value, c.value);
    }

    // "Alignment" is the document's alone.
    Edit(wrapper, kA, "Alignment", 1.0f);
    EXPECT_EQ(node.m_shape, 6);
}

// Keys on "Particle Scale Coeffs" move the engine's coefficients at every
// update, without an edit.
template <typename Wrapper>
void ExpectKeyedCoefficientsFollowTheFrames()
{
    Wrapper wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::PropertyNumber* coeffs = Number(wrapper, kA, "Particle Scale Coeffs");
    ASSERT_NE(coeffs, nullptr);
    const float start[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const float end[4] = {5.0f, 6.0f, 7.0f, 8.0f};
    coeffs->SetValuesAt(0, start, true, Core::kInterpolationLinear, true);
    coeffs->SetValuesAt(100, end, true, Core::kInterpolationLinear, true);

    const float* engine = wrapper.GetNode().m_scaleCoefficients;
    FXBase::UpdateContext frame;
    wrapper.Update(frame);
    EXPECT_FLOAT_EQ(engine[0], 1.0f);
    EXPECT_FLOAT_EQ(engine[3], 4.0f);
    frame.time = frame.documentTime = 1.0e6;
    wrapper.Update(frame);
    EXPECT_FLOAT_EQ(engine[0], 5.0f);
    EXPECT_FLOAT_EQ(engine[3], 8.0f);
    // The size-randomisation coefficients no property declares stay 0.
    for (int32_t i = 4; i < 8; ++i)
        EXPECT_EQ(engine[i], 0.0f);
}

TEST(ScreenRendererWrappersTest, KeyedCoefficientsMoveTheEngineNodeEveryFrame)
{
    {
        SCOPED_TRACE("Shape 2D");
        ExpectKeyedCoefficientsFollowTheFrames<FwdParticleGPUShape2DRenderNode>();
    }
    {
        SCOPED_TRACE("Render Particles To Surfaces");
        ExpectKeyedCoefficientsFollowTheFrames<FwdParticleGPURenderToSurfacesNode>();
    }
}

TEST(ScreenRendererWrappersTest, Shape2DPreviewsOnlyItsScaleCoefficients)
{
    FwdParticleGPUShape2DRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    const FXBase::Rect rect{0, 0, 100, 40};
    FXBase::DrawList curve;
    wrapper.DrawPropertyPreview(wrapper.FindProperty(kA, "Particle Scale Coeffs"), curve, rect);
    EXPECT_GT(curve.GetCount(), 0);
    FXBase::DrawList other;
    wrapper.DrawPropertyPreview(wrapper.FindProperty(kA, "Particle Size"), other, rect);
    EXPECT_EQ(other.GetCount(), 0);
    FwdParticleGPURenderToSurfacesNode surfaces;
    ASSERT_TRUE(surfaces.Initialise());
    FXBase::DrawList surfaceCurve;
    surfaces.DrawPropertyPreview(surfaces.FindProperty(kA, "Particle Scale Coeffs"), surfaceCurve, rect);
    EXPECT_GT(surfaceCurve.GetCount(), 0);
}

TEST(ScreenRendererWrappersTest, Gradient2DValuesAndEnvelopesReachTheEngineNode)
{
    FwdParticleGPUGradient2DRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUGradient2DRenderNode& node = wrapper.GetNode();
    EXPECT_EQ(node.m_shader, node.GetBuiltInShader());
    Edit(wrapper, kA, "Blend Mode", 7.0f);
    EXPECT_EQ(node.m_blendMode, 7);

    Edit(wrapper, kA, "Alpha", 0.4f);
    Edit(wrapper, kA, "Falloff Scale", 2.5f);
    Edit(wrapper, kA, "Falloff Power", 3.0f);
    Edit(wrapper, kA, "Sort Key Value", 9.0f);
    Edit(wrapper, kA, "Visible", 0.5f);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_alpha.m_value, 0.4f);
    EXPECT_FLOAT_EQ(node.m_falloffScale.m_value, 2.5f);
    EXPECT_FLOAT_EQ(node.m_falloffPower.m_value, 3.0f);
    EXPECT_FLOAT_EQ(node.m_sortKeyValue.m_value, 9.0f);
    EXPECT_FLOAT_EQ(node.m_visible.m_value, 0.5f);
}

TEST(ScreenRendererWrappersTest, StochasticValuesAndEnvelopesReachTheEngineNode)
{
    FwdParticleGPUStochasticRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUStochasticRenderNode& node = wrapper.GetNode();
    EXPECT_EQ(node.m_shader, node.GetBuiltInShader());
    // The document's default turns the engine's metrics off.
    EXPECT_EQ(node.m_showMetrics, 0);
    EXPECT_EQ(node.m_gridWidth, 128u);
    Edit(wrapper, kA, "Emit From Particles", 1.0f);
    EXPECT_EQ(node.m_emitFromParticles, 1);
    Edit(wrapper, kA, "Show Metrics", 1.0f);
    EXPECT_EQ(node.m_showMetrics, 1);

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

TEST(ScreenRendererWrappersTest, RenderToSurfacesValuesAndEnvelopesReachTheEngineNode)
{
    FwdParticleGPURenderToSurfacesNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPURenderToSurfacesNode& node = wrapper.GetNode();
    // Nothing assigned: the built-in effect, no depth-sort shader, and a
    // null texture that selects the built-in one.
    EXPECT_EQ(node.m_shader, node.GetBuiltInShader());
    EXPECT_EQ(node.m_depthSortShader, nullptr);
    EXPECT_EQ(node.m_particleTexture, nullptr);

    struct Case
    {
        const char* name;
        float value;
        int32_t expected;
        std::function<int32_t(const Fwd::ParticleGPURenderToSurfacesNode&)> read;
    };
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
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Edit(wrapper, kA, c.name, c.value);
        EXPECT_EQ(c.read(node), c.expected);
    }

    struct EnvelopeCase
    {
        const char* name;
        uint32_t channel;
        float value;
        const Core::Envelope* envelope;
    };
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
        Edit(wrapper, kA, c.name, c.value, c.channel);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    for (const EnvelopeCase& c : envelopes)
    {
        SCOPED_TRACE(std::string(c.name) + " channel " + std::to_string(c.channel));
        EXPECT_FLOAT_EQ(c.envelope->m_value, c.value);
    }
}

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
    for (const auto& [typed, grid] : resolutions)
    {
        Edit(wrapper, kA, "Resolution", typed);
        EXPECT_EQ(node.GetResolution(), grid) << typed;
    }
    Edit(wrapper, kA, "Cast Shadows", 1.0f);
    EXPECT_EQ(node.m_castShadows, 1);

    // The three colours land in their own settings, all four channels, the
    // fog's zero alpha included.
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const float fog[4] = {0.5f, 0.6f, 0.7f, 0.0f};
    const float absorption[4] = {0.8f, 0.9f, 0.25f, 0.75f};
    for (uint32_t c = 0; c < 4; ++c)
    {
        Edit(wrapper, kA, "Colour", colour[c], c);
        Edit(wrapper, kA, "Fog Colour", fog[c], c);
        Edit(wrapper, kA, "Absorbtion Colour", absorption[c], c);
    }
    EXPECT_EQ(node.m_particleColour, Core::Vector4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(node.m_fogColour, Core::Vector4(0.5f, 0.6f, 0.7f, 0.0f));
    EXPECT_EQ(node.m_absorptionColour, Core::Vector4(0.8f, 0.9f, 0.25f, 0.75f));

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

TEST(ScreenRendererWrappersTest, VolumeColourKeysDoNotActPerFrame)
{
    FwdParticleGPUVolumeRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::PropertyNumber* colour = Number(wrapper, kA, "Colour");
    ASSERT_NE(colour, nullptr);
    const float start[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float end[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    colour->SetValuesAt(0, start, true, Core::kInterpolationLinear, true);
    colour->SetValuesAt(100, end, true, Core::kInterpolationLinear, true);
    wrapper.UpdateEngineNode(nullptr);
    const Core::Vector4 before = wrapper.GetNode().m_particleColour;
    EXPECT_EQ(before, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    FXBase::UpdateContext frame;
    frame.time = frame.documentTime = 1.0e6;
    wrapper.Update(frame);
    // The wrapper's storage follows the keys; the engine keeps the copy.
    EXPECT_FLOAT_EQ(Number(wrapper, kA, "Colour")->GetChannelValue(0), 0.0f);
    EXPECT_EQ(wrapper.GetNode().m_particleColour, before);
}

TEST(ScreenRendererWrappersTest, BlobValuesAndEnvelopesReachTheEngineNode)
{
    FwdParticleGPUBlobRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUBlobRenderNode& node = wrapper.GetNode();
    EXPECT_EQ(node.m_shader, node.GetBuiltInShader());
    EXPECT_EQ(node.m_lit, 1);
    Edit(wrapper, kA, "Lit", 0.0f);
    EXPECT_EQ(node.m_lit, 0);
    Edit(wrapper, kA, "Cast Shadows", 1.0f);
    EXPECT_EQ(node.m_castShadows, 1);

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

bool SameCommands(const FXBase::DrawList& a, const FXBase::DrawList& b)
{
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
    FXBase::PropertyNumber* coeffs = Number(wrapper, kA, "Particle Scale Coeffs");
    ASSERT_NE(coeffs, nullptr);
    const float start[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float end[4] = {0.0f, 2.0f, 0.5f, 3.0f};
    coeffs->SetValuesAt(0, start, true, Core::kInterpolationLinear, true);
    coeffs->SetValuesAt(100, end, true, Core::kInterpolationLinear, true);
    const FXBase::Rect rect{0, 0, 100, 40};
    FXBase::UpdateContext frame;
    wrapper.Update(frame);
    FXBase::DrawList flat;
    wrapper.DrawPropertyPreview(wrapper.FindProperty(kA, "Particle Scale Coeffs"), flat, rect);
    frame.time = frame.documentTime = 1.0e6;
    wrapper.Update(frame);
    FXBase::DrawList keyed;
    wrapper.DrawPropertyPreview(wrapper.FindProperty(kA, "Particle Scale Coeffs"), keyed, rect);
    // The curves of the coefficients at each time, clamped at zero without
    // the zero line.
    const int32_t area[4] = {0, 0, 100, 40};
    FXBase::DrawList flatReference, keyedReference;
    FXBase::DrawCurveGraph(flatReference, area, start, true, false);
    FXBase::DrawCurveGraph(keyedReference, area, end, true, false);
    EXPECT_TRUE(SameCommands(flat, flatReference));
    EXPECT_TRUE(SameCommands(keyed, keyedReference));
    EXPECT_FALSE(SameCommands(flat, keyed));
    FXBase::DrawList other;
    wrapper.DrawPropertyPreview(wrapper.FindProperty(kA, "Blob Cutoff"), other, rect);
    EXPECT_EQ(other.GetCount(), 0);
}

TEST(ScreenRendererWrappersTest, UpdateEngineNodeWritesATargetOfItsOwnClassAndLeavesOthersAlone)
{
    {
        FwdParticleGPUShape2DRenderNode wrapper;
        ASSERT_TRUE(wrapper.Initialise());
        Edit(wrapper, kA, "Blend Mode", 5.0f);
        Fwd::ParticleGPUShape2DRenderNode same;
        wrapper.UpdateEngineNode(&same);
        EXPECT_EQ(same.m_blendMode, 5);
        EXPECT_EQ(same.m_shape, 1);
        Fwd::ParticleGPUSortedPointRenderNode other;
        const int32_t before = other.m_blendMode;
        Edit(wrapper, kA, "Blend Mode", 6.0f);
        wrapper.UpdateEngineNode(&other);
        EXPECT_EQ(other.m_blendMode, before);
        EXPECT_EQ(wrapper.GetNode().m_blendMode, 6);
    }
    {
        FwdParticleGPUGradient2DRenderNode wrapper;
        ASSERT_TRUE(wrapper.Initialise());
        Edit(wrapper, kA, "Blend Mode", 3.0f);
        Fwd::ParticleGPUGradient2DRenderNode same;
        wrapper.UpdateEngineNode(&same);
        EXPECT_EQ(same.m_blendMode, 3);
        Fwd::ParticleGPUShape2DRenderNode other;
        Edit(wrapper, kA, "Blend Mode", 2.0f);
        wrapper.UpdateEngineNode(&other);
        EXPECT_EQ(other.m_blendMode, 0);
        EXPECT_EQ(wrapper.GetNode().m_blendMode, 2);
    }
    {
        FwdParticleGPUStochasticRenderNode wrapper;
        ASSERT_TRUE(wrapper.Initialise());
        Edit(wrapper, kA, "Grid Height", 200.0f);
        Fwd::ParticleGPUStochasticRenderNode same;
        wrapper.UpdateEngineNode(&same);
        EXPECT_EQ(same.m_gridHeight, 200u);
        Fwd::ParticleGPUGradient2DRenderNode other;
        Edit(wrapper, kA, "Show Metrics", 1.0f);
        wrapper.UpdateEngineNode(&other);
        EXPECT_EQ(other.m_blendMode, 0);
        EXPECT_EQ(same.m_showMetrics, 0);
        EXPECT_EQ(wrapper.GetNode().m_showMetrics, 1);
        EXPECT_EQ(wrapper.GetNode().m_gridHeight, 200u);
    }
    {
        FwdParticleGPURenderToSurfacesNode wrapper;
        ASSERT_TRUE(wrapper.Initialise());
        Edit(wrapper, kA, "Output Target", 1.0f);
        Fwd::ParticleGPURenderToSurfacesNode same;
        wrapper.UpdateEngineNode(&same);
        EXPECT_EQ(same.m_outputTarget, 1);
        Fwd::ParticleGPUShape2DRenderNode other;
        Edit(wrapper, kA, "Output Target", 2.0f);
        wrapper.UpdateEngineNode(&other);
        EXPECT_EQ(other.m_blendMode, 0);
        EXPECT_EQ(wrapper.GetNode().m_outputTarget, 2);
    }
    {
        FwdParticleGPUVolumeRenderNode wrapper;
        ASSERT_TRUE(wrapper.Initialise());
        Edit(wrapper, kA, "Resolution", 256.0f);
        Fwd::ParticleGPUVolumeRenderNode same;
        wrapper.UpdateEngineNode(&same);
        EXPECT_EQ(same.GetResolution(), 256u);
        Fwd::ParticleGPUShape2DRenderNode other;
        Edit(wrapper, kA, "Resolution", 1024.0f);
        wrapper.UpdateEngineNode(&other);
        EXPECT_EQ(other.m_shape, 0);
        EXPECT_EQ(wrapper.GetNode().GetResolution(), 1024u);
    }
    {
        FwdParticleGPUBlobRenderNode wrapper;
        ASSERT_TRUE(wrapper.Initialise());
        Edit(wrapper, kA, "Cast Shadows", 1.0f);
        Fwd::ParticleGPUBlobRenderNode same;
        wrapper.UpdateEngineNode(&same);
        EXPECT_EQ(same.m_castShadows, 1);
        Fwd::ParticleGPUVolumeRenderNode other;
        Edit(wrapper, kA, "Lit", 0.0f);
        wrapper.UpdateEngineNode(&other);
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
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    compiled->SetId(3);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));
    Core::Ref<ShaderResource> failed = Core::MakeRefAdopted(new ShaderResource());
    failed->SetId(4);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(failed.Get()));

    struct Case
    {
        const char* classId;
        const char* group;
        const char* property;
        std::function<Fwd::BaseShader*(FXBase::Node&)> inUse;
        std::function<Fwd::BaseShader*(FXBase::Node&)> fallback;
    };
    const auto builtIn = [](auto& wrapper) { return wrapper.GetNode().GetBuiltInShader(); };
    const Case cases[] = {
        {kShape2D, kA, "Shader",
         [](FXBase::Node& n) { return dynamic_cast<FwdParticleGPUShape2DRenderNode&>(n).GetNode().m_shader; },
         [&](FXBase::Node& n) { return builtIn(dynamic_cast<FwdParticleGPUShape2DRenderNode&>(n)); }},
        {kGradient2D, kA, "Shader",
         [](FXBase::Node& n) { return dynamic_cast<FwdParticleGPUGradient2DRenderNode&>(n).GetNode().m_shader; },
         [&](FXBase::Node& n) { return builtIn(dynamic_cast<FwdParticleGPUGradient2DRenderNode&>(n)); }},
        {kSurfaces, kA, "Shader",
         [](FXBase::Node& n) { return dynamic_cast<FwdParticleGPURenderToSurfacesNode&>(n).GetNode().m_shader; },
         [&](FXBase::Node& n) { return builtIn(dynamic_cast<FwdParticleGPURenderToSurfacesNode&>(n)); }},
        {kSurfaces, kA, "Depth Sort Shader",
         [](FXBase::Node& n) {
             return dynamic_cast<FwdParticleGPURenderToSurfacesNode&>(n).GetNode().m_depthSortShader;
         },
         [](FXBase::Node&) { return static_cast<Fwd::BaseShader*>(nullptr); }},
        {kVolume, kA, "Shader",
         [](FXBase::Node& n) { return dynamic_cast<FwdParticleGPUVolumeRenderNode&>(n).GetNode().m_shader; },
         [&](FXBase::Node& n) { return builtIn(dynamic_cast<FwdParticleGPUVolumeRenderNode&>(n)); }},
        {kBlob, kA, "Shader",
         [](FXBase::Node& n) { return dynamic_cast<FwdParticleGPUBlobRenderNode&>(n).GetNode().m_shader; },
         [&](FXBase::Node& n) { return builtIn(dynamic_cast<FwdParticleGPUBlobRenderNode&>(n)); }},
        {kStochastic, kRendering, "Shader",
         [](FXBase::Node& n) { return dynamic_cast<FwdParticleGPUStochasticRenderNode&>(n).GetNode().m_shader; },
         [&](FXBase::Node& n) { return builtIn(dynamic_cast<FwdParticleGPUStochasticRenderNode&>(n)); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.classId) + " " + c.property);
        std::unique_ptr<FXBase::Node> node = Create(c.classId);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(node->Initialise());
        auto* property = dynamic_cast<FXBase::PropertyResource*>(node->FindProperty(c.group, c.property));
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(c.inUse(*node), c.fallback(*node));
        property->SetResourceId(3);
        node->OnPropertyChanged(property);
        EXPECT_EQ(c.inUse(*node), instance.Get());
        property->SetResourceId(4);
        node->OnPropertyChanged(property);
        EXPECT_EQ(c.inUse(*node), c.fallback(*node));
        property->SetResourceId(0);
        node->OnPropertyChanged(property);
        EXPECT_EQ(c.inUse(*node), c.fallback(*node));
    }
}

// Stored grid sides outside 64..256 run clamped, and the wrapper keeps the
// side it runs with; the bounds themselves pass unchanged.
TEST_F(ScreenRendererShaderTest, StochasticGridSidesLoadClampedAndAreWrittenBack)
{
    const std::string text = std::string("<Effect classId=\"") + kStochastic +
                             "\" name=\"Stored\" guid=\"N-1\" rect=\"0 0 130 22\">\n"
                             "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" "
                             "name=\"S1\"/></Time>\n<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
                             Testing::IntPropertyElement("Grid Width", "32") +
                             Testing::IntPropertyElement("Grid Height", "64") +
                             Testing::IntPropertyElement("Grid Depth", "1000") +
                             "</GRP></PropertyManager>\n</Effect>\n";
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* wrapper = dynamic_cast<FwdParticleGPUStochasticRenderNode*>(loaded.Get());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_TRUE(wrapper->Initialise());
    const Fwd::ParticleGPUStochasticRenderNode& node = wrapper->GetNode();
    EXPECT_EQ(node.m_gridWidth, 64u);
    EXPECT_EQ(node.m_gridHeight, 64u);
    EXPECT_EQ(node.m_gridDepth, 256u);
    const auto stored = [&](const char* name) {
        return *static_cast<const int32_t*>(wrapper->FindProperty(kA, name)->GetTarget());
    };
    EXPECT_EQ(stored("Grid Width"), 64);
    EXPECT_EQ(stored("Grid Height"), 64);
    EXPECT_EQ(stored("Grid Depth"), 256);

    // An edit to either bound, or inside, passes as typed.
    const std::pair<float, uint32_t> sides[] = {{256, 256u}, {64, 64u}, {100, 100u}, {257, 256u}, {0, 64u}};
    for (const auto& [typed, side] : sides)
    {
        Edit(*wrapper, kA, "Grid Width", typed);
        EXPECT_EQ(node.m_gridWidth, side) << typed;
        EXPECT_EQ(stored("Grid Width"), int32_t(side)) << typed;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
