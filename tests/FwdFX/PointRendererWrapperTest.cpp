/*
 * Covers the wrapper of the sorted point renderer: its registry row, the full list of declared
 * properties, the query answers, the curve preview and the ways in which values reach the engine
 * node. Plain settings arrive with the edit, animated numbers go to envelopes that must be
 * evaluated before reading, and the scale coefficients are written to an array at each Update.
 * Shader properties are resolved by id through the document's resources, so those tests use a
 * fixture that has a document, as does the one that loads a stored node.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPUSortedPointRenderNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/KeyframeKey.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Editing/DrawList.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Particles/Renderers/ParticleGPUBlobRenderNode.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;
using Testing::Number;

constexpr const char* kTA = "Texture Animation";
constexpr const char* kL = "Lighting";
constexpr const char* kClassId = "FCBD9222-723C-4F16-9D8B-73627BD023EA";

TEST(PointRendererWrapperTest, TheRowCreatesTheWrapper)
{
    bool found = false;
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        // A row may be null and is then skipped. Wrapping the id in std::string compares the
        // characters, where comparing two C strings directly would compare addresses.
        if (!row || std::string(row->classId) != "FCBD9222-723C-4F16-9D8B-73627BD023EA")
            continue;
        found = true;
        std::unique_ptr<FXBase::Node> node(CreateNodeType(i));
        auto* renderer = dynamic_cast<FwdParticleGPUSortedPointRenderNode*>(node.get());
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->GetName(), "Point Renderer");
        EXPECT_STREQ(renderer->GetNodeTypeName(), "Point Renderer");
    }
    // The checks in the loop run only for a matching row, so without this line a missing row would
    // let the test pass.
    EXPECT_TRUE(found);
}

TEST(PointRendererWrapperTest, ValuesAndEnvelopesReachTheEngineNode)
{
    FwdParticleGPUSortedPointRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUSortedPointRenderNode& node = wrapper.GetNode();
    // Defaults of the wrapper that differ from the engine's own.
    EXPECT_EQ(node.m_mipmapEnabled, 1);
    EXPECT_EQ(node.m_castShadows, 0);
    // One plain setting with a function that reads it back. Reading through a function lets fields
    // of different types, enumerations included, share a table as int32_t. The lambdas capture
    // nothing, which is why a plain function pointer can hold them.
    struct Case
    {
        const char* group;
        const char* name;
        float value;
        int32_t (*read)(const Fwd::ParticleGPUSortedPointRenderNode&);
    };
    // Each value differs from the declared default, so an ignored edit can't pass. "Sort
    // Particles" and "Render Geometry Type" default to 1 and are therefore set to 0, while "Num
    // Frames X" goes from 1 to 4.
    const Case cases[] = {
        {"Attributes", "Blend Mode", 3, [](const auto& n) { return int32_t(n.m_blendMode); }},
        {"Attributes", "Render Geometry Type", 0, [](const auto& n) { return int32_t(n.m_renderGeometryType); }},
        {"Attributes", "Pixel-Align Output", 1, [](const auto& n) { return int32_t(n.m_pixelMode); }},
        {"Attributes", "Alignment", 2, [](const auto& n) { return int32_t(n.m_pointAlignment); }},
        {"Attributes", "Sort Particles", 0, [](const auto& n) { return int32_t(n.m_sortParticles); }},
        {"Attributes", "Improved Sort Accuracy", 1, [](const auto& n) { return int32_t(n.m_improvedSortAccuracy); }},
        {"Attributes", "Use Soft Depth Clipping", 1, [](const auto& n) { return int32_t(n.m_softDepthClipping); }},
        {"Texture Animation", "Num Frames X", 4, [](const auto& n) { return int32_t(n.m_framesX); }},
        {"Texture Animation", "Texture Start Frame Mode", 2,
         [](const auto& n) { return int32_t(n.m_textureStartFrameMode); }},
        {"Lighting", "Cast Shadows", 1, [](const auto& n) { return int32_t(n.m_castShadows); }},
        {"Lighting", "Volumetric Shadows", 1, [](const auto& n) { return int32_t(n.m_volumetricShadows); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The field is read straight after the edit with no Update in between, so a plain setting
        // has to reach the engine node as part of the edit itself.
        Edit(wrapper, c.group, c.name, c.value);
        EXPECT_EQ(c.read(node), int32_t(c.value));
    }

    // One property with two channels feeds two envelopes: channel 0 the minimum and channel 1 the
    // maximum.
    Edit(wrapper, "Attributes", "Screen Size Limits", 0.2f, 0);
    Edit(wrapper, "Attributes", "Screen Size Limits", 0.8f, 1);
    Edit(wrapper, "Attributes", "Depth Of Field Amount", 0.5f);
    Edit(wrapper, "Attributes", "Particle Size", 3.0f);
    Edit(wrapper, "Texture Animation", "Texture Animation End Frame", 12.0f);
    // Unlike the plain settings above, these values are read from envelopes, which are evaluated
    // at time 0 first.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_screenSizeMin.m_value, 0.2f);
    EXPECT_FLOAT_EQ(node.m_screenSizeMax.m_value, 0.8f);
    EXPECT_FLOAT_EQ(node.m_dofAmount.m_value, 0.5f);
    EXPECT_FLOAT_EQ(node.m_particleSize.m_value, 3.0f);
    EXPECT_FLOAT_EQ(node.m_textureAnimationEndFrame.m_value, 12.0f);
    // Without a shader resource the renderer keeps its built-in effect.
    EXPECT_EQ(node.m_shaderInUse, node.GetBuiltInShader());
}

TEST(PointRendererWrapperTest, AnotherEngineClassLeavesTheTargetAlone)
{
    FwdParticleGPUSortedPointRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPURenderNode other;
    Edit(wrapper, "Attributes", "Blend Mode", 5.0f);
    // The node passed in isn't of the class that this wrapper drives. The update must cope with
    // that and leave the edited blend mode in the wrapper's own node.
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(wrapper.GetNode().m_blendMode, 5);
}

TEST(PointRendererWrapperTest, QueriesAnswerListsSwitchesAndSteps)
{
    FwdParticleGPUSortedPointRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, "Attributes", "Blend Mode").m_options.size(), 8u);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, "Attributes", "Depth Of Field Texture Size").m_options.size(), 6u);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, "Lighting", "Lit").m_options.size(), 2u);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Alignment").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Sort Particles").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Size Curve").m_widget, 13);
    EXPECT_FLOAT_EQ(Ask(wrapper, FXBase::kQueryStep, "Attributes", "Screen Size Limits").m_step, 0.001f);
    // The labels name the two channels in order, matching the split into minimum and maximum
    // envelopes.
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryChannelLabels, "Attributes", "Screen Size Limits").m_channelLabels,
              (std::vector<std::string>{"Min", "Max"}));
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, "Attributes", "Particle Scale Coeffs").m_kind11Flag);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Texture").m_resourceClassIds,
              (std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698"}));
    // The frame count's flag follows the animation switch: off while the switch has its default of
    // 0, on once it is 1. The switch's own flag is on from the start.
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryFlag12, "Texture Animation", "Num Frames X").m_kind12Flag);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag12, "Texture Animation", "Use Texture Animation").m_kind12Flag);
    Edit(wrapper, "Texture Animation", "Use Texture Animation", 1.0f);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag12, "Texture Animation", "Num Frames X").m_kind12Flag);
}

TEST(PointRendererWrapperTest, OnlyTheScaleCoefficientsDrawAPreview)
{
    FwdParticleGPUSortedPointRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    const FXBase::Rect rect{0, 0, 100, 40};
    FXBase::DrawList curve;
    wrapper.DrawPropertyPreview(wrapper.FindProperty("Attributes", "Particle Scale Coeffs"), curve, rect);
    EXPECT_GT(curve.GetCount(), 0);
    // A fresh list is used, because the commands already in the first one would make a count of 0
    // impossible.
    FXBase::DrawList other;
    wrapper.DrawPropertyPreview(wrapper.FindProperty("Attributes", "Visible"), other, rect);
    EXPECT_EQ(other.GetCount(), 0);
}

TEST(PointRendererWrapperTest, TheRowAndThePropertiesInDeclarationOrder)
{
    // -1 means that no row matched, and the assertion after the loop stops the test before it
    // could be used as a row number. If several rows carried the id, the last would win.
    int32_t index = -1;
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        if (row && std::string(row->classId) == kClassId)
            index = i;
    }
    ASSERT_GE(index, 0);
    const NodeTypeRow* row = GetNodeTypeRow(index);
    EXPECT_TRUE(row->built);
    EXPECT_STREQ(row->name, "Point Renderer");
    EXPECT_STREQ(row->description, "Particle GPU Point Renderer");
    EXPECT_STREQ(row->category, "Particles::Rendering");
    EXPECT_EQ(row->colour, 0x367CFFu);
    std::unique_ptr<FXBase::Node> node(CreateNodeType(index));
    ASSERT_NE(node, nullptr);
    // The node has a colour of its own, 0x508AFF, which differs from the row's 0x367CFF. Changing
    // one must not be taken to change the other.
    EXPECT_EQ(node->GetColour(), 0x508AFFu);

    // One expected property. The default is compared as text, so "1.0" and "1" are not
    // interchangeable. For resources the channel count is filled in but not compared.
    struct Declared
    {
        const char* group;
        const char* name;
        char kind; // 'f' float, 'i' int, 'r' resource
        uint32_t channels;
        const char* defaultText;
    };
    // The order of the rows is part of the test: it must follow the declaration order within a
    // group, and the groups must appear in the order in which the node holds them.
    const Declared declared[] = {
        {kAttributes, "Texture", 'r', 1, "0"},
        {kAttributes, "Visible", 'f', 1, "1.0"},
        {kAttributes, "Particle Alpha", 'f', 1, "1.0"},
        {kAttributes, "Blend Mode", 'i', 1, "0"},
        {kAttributes, "Particle Size", 'f', 1, "1.0"},
        {kAttributes, "Particle X Scale", 'f', 1, "1.0"},
        {kAttributes, "Particle Y Scale", 'f', 1, "1.0"},
        {kAttributes, "Particle Use Amount", 'f', 1, "1"},
        {kAttributes, "Pixel-Align Output", 'i', 1, "0"},
        {kAttributes, "Particle Scale Coeffs", 'f', 4, "1,1,1,1"},
        {kAttributes, "Screen Size Limits", 'f', 2, "0,1"},
        {kAttributes, "Specify Size Limits In Pixels", 'i', 1, "0"},
        {kAttributes, "Size Randomness", 'f', 1, "0"},
        {kAttributes, "Scale Over Time", 'f', 1, "0"},
        {kAttributes, "Scale Over Time Mode", 'i', 1, "0"},
        {kAttributes, "Scale / Alpha Mode", 'i', 1, "0"},
        {kAttributes, "Size Curve", 'f', 2, "0,1"},
        {kAttributes, "Rotation", 'f', 1, "0"},
        {kAttributes, "Rotation Randomness", 'f', 1, "0"},
        {kAttributes, "Rotation Follows Direction", 'i', 1, "0"},
        {kAttributes, "Alignment", 'i', 1, "0"},
        {kAttributes, "Luminance Randomness", 'f', 1, "0"},
        {kAttributes, "Render Geometry Type", 'i', 1, "1"},
        {kAttributes, "Blur Mip Levels", 'f', 1, "3"},
        {kAttributes, "Sort Key Value", 'f', 1, "0"},
        {kAttributes, "Sort Particles", 'i', 1, "1"},
        {kAttributes, "Use Soft Depth Clipping", 'i', 1, "0"},
        {kAttributes, "Improved Sort Accuracy", 'i', 1, "0"},
        {kAttributes, "Depth Bias", 'f', 1, "0"},
        {kAttributes, "Motion Blur Amount", 'f', 1, "0"},
        {kAttributes, "Mipmap Enabled", 'i', 1, "1"},
        {kAttributes, "Depth Of Field Amount", 'f', 1, "0"},
        {kAttributes, "Randomise DOF Amount", 'f', 1, "0"},
        {kAttributes, "Depth Of Field Texture Size", 'i', 1, "32"},
        {kAttributes, "Shader", 'r', 1, "0"},
        {kAttributes, "Depth Sort Shader", 'r', 1, "0"},
        {kTA, "Use Texture Animation", 'i', 1, "0"},
        {kTA, "Texture Animation Rate", 'f', 1, "25"},
        {kTA, "Texture Animation Loop Frame", 'f', 1, "0"},
        {kTA, "Texture Animation End Frame", 'f', 1, "1000"},
        {kTA, "Num Frames X", 'i', 1, "1"},
        {kTA, "Num Frames Y", 'i', 1, "1"},
        {kTA, "Texture Start Frame Mode", 'i', 1, "0"},
        {kTA, "Choose Frame By Best Fit To Colour", 'i', 1, "0"},
        {kL, "Lit", 'i', 1, "1"},
        {kL, "Volumetric Shadows", 'i', 1, "0"},
        {kL, "Volumetric Shadow Alpha", 'f', 1, "1"},
        {kL, "Cast Shadows", 'i', 1, "0"},
        {kL, "Shadow Particle Size", 'f', 1, "1.0"},
        {kL, "Shadow Particle Alpha", 'f', 1, "1.0"},
        {kL, "Local Lighting Enabled", 'i', 1, "0"},
        {kL, "Curvature", 'f', 1, "1"},
    };
    // Guards the expected table itself against a lost or doubled row. This count has to change
    // together with the table.
    ASSERT_EQ(std::size(declared), 52u);
    std::vector<std::string> actual;
    for (int32_t g = 0; g < node->GetNumGroups(); ++g)
    {
        FXBase::PropertyGroup* group = node->GetGroup(g);
        for (int32_t p = 0; p < group->GetNumProperties(); ++p)
            actual.push_back(group->GetName() + " / " + group->GetProperty(p)->GetName());
    }
    std::vector<std::string> expected;
    for (const Declared& property : declared)
        expected.push_back(std::string(property.group) + " / " + property.name);
    // Comparing whole lists catches missing, additional and reordered properties. The lookups by
    // name that follow would notice only the missing ones.
    EXPECT_EQ(actual, expected);
    for (const Declared& property : declared)
    {
        SCOPED_TRACE(property.name);
        FXBase::Property* found = node->FindProperty(property.group, property.name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetDefaultText(), property.defaultText);
        // The integer flag and the channel count exist only on number properties, so a resource is
        // done after its type check.
        if (property.kind == 'r')
        {
            EXPECT_EQ(found->GetPropertyType(), FXBase::Property::kTypeResource);
            continue;
        }
        ASSERT_EQ(found->GetPropertyType(), FXBase::Property::kTypeNumber);
        // The static cast is valid because of the type assertion just above, which leaves the test
        // when the property isn't a number.
        auto* number = static_cast<FXBase::PropertyNumber*>(found);
        EXPECT_EQ(number->IsInt(), property.kind == 'i');
        EXPECT_EQ(number->GetNumChannels(), property.channels);
    }
}

// Keys on "Particle Scale Coeffs" reach the engine at every update, the
// four undeclared coefficients after them stay 0.
TEST(PointRendererWrapperTest, KeyedScaleCoefficientsMoveTheEngineNodeEveryFrame)
{
    FwdParticleGPUSortedPointRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::PropertyNumber* coeffs = Number(wrapper, kAttributes, "Particle Scale Coeffs");
    ASSERT_NE(coeffs, nullptr);
    const float start[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const float end[4] = {5.0f, 6.0f, 7.0f, 8.0f};
    // Two linear keys, each setting all four channels at once. The start and end values share no
    // number at the same position, so the checks can tell which key is in effect.
    coeffs->SetValuesAt(0, start, true, Core::kInterpolationLinear, true);
    coeffs->SetValuesAt(100, end, true, Core::kInterpolationLinear, true);
    // Points into the array inside the wrapper's engine node, so it shows whatever the latest
    // Update wrote and needs no fetching again. It is valid only as long as the wrapper lives.
    const float* engine = wrapper.GetNode().m_scaleCoefficients;
    FXBase::UpdateContext frame;
    // No OnPropertyChanged is called after the keys are set, so Update alone has to evaluate the
    // property and write the coefficients.
    wrapper.Update(frame);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(engine[i], start[i]);
    // This time lies past the second key, where the curve holds its end values. Both time fields
    // are moved together so that the context stays consistent.
    frame.time = frame.documentTime = 1.0e6;
    wrapper.Update(frame);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(engine[i], end[i]);
    for (int32_t i = 4; i < 8; ++i)
        EXPECT_EQ(engine[i], 0.0f);
}

// Keys on either channel of "Screen Size Limits" drive the matching
// envelope, evaluated by the engine at its own seconds.
TEST(PointRendererWrapperTest, KeyedScreenSizeLimitsAnimateTheirEnvelopes)
{
    FwdParticleGPUSortedPointRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::PropertyNumber* limits = Number(wrapper, kAttributes, "Screen Size Limits");
    ASSERT_NE(limits, nullptr);
    const float start[2] = {0.2f, 0.8f};
    const float end[2] = {0.4f, 0.6f};
    limits->SetValuesAt(0, start, true, Core::kInterpolationLinear, true);
    limits->SetValuesAt(100, end, true, Core::kInterpolationLinear, true);
    // No Update follows in this test. The notification has to carry the keys of both channels over
    // to the envelopes, which are then evaluated directly.
    wrapper.OnPropertyChanged(limits);
    Fwd::ParticleGPUSortedPointRenderNode& node = wrapper.GetNode();
    node.m_screenSizeMin.Update(0.0f);
    node.m_screenSizeMax.Update(0.0f);
    EXPECT_NEAR(node.m_screenSizeMin.GetCurrentValue(), 0.2f, 1e-5f);
    EXPECT_NEAR(node.m_screenSizeMax.GetCurrentValue(), 0.8f, 1e-5f);
    // The key at 100 falls at one second of envelope time, so 0.5 is halfway between the keys. The
    // minimum becomes 0.2 + 0.5 * 0.2 = 0.3 and the maximum 0.8 - 0.5 * 0.2 = 0.7. The small
    // tolerance allows for float rounding in the interpolation.
    node.m_screenSizeMin.Update(0.5f);
    node.m_screenSizeMax.Update(0.5f);
    EXPECT_NEAR(node.m_screenSizeMin.GetCurrentValue(), 0.3f, 1e-5f);
    EXPECT_NEAR(node.m_screenSizeMax.GetCurrentValue(), 0.7f, 1e-5f);
}

TEST(PointRendererWrapperTest, AnotherEngineClassIsLeftUntouched)
{
    FwdParticleGPUSortedPointRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kL, "Lit", 0.0f);
    Fwd::ParticleGPUBlobRenderNode other;
    wrapper.UpdateEngineNode(&other);
    // The blob renderer has a lighting setting of its own, which starts at 1. It would read 0 if
    // the update had written to a node of the wrong class.
    EXPECT_EQ(other.m_lit, 1);
    EXPECT_EQ(wrapper.GetNode().m_lit, 0);
    // The counterpart: an object of the right class receives the settings even though it isn't the
    // node that the wrapper owns. The target is chosen by class, not by identity.
    Fwd::ParticleGPUSortedPointRenderNode same;
    wrapper.UpdateEngineNode(&same);
    EXPECT_EQ(same.m_lit, 0);
}

// Compares two draw lists command by command, in order. The counts are compared first, so each
// index used in the loop is valid in both lists. Two empty lists count as equal, so equality alone
// doesn't prove that something was drawn.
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

// The preview is the coefficients' curve clamped at 0 without a zero axis;
// (1, 1, 1, 1) gives the flat curve at 1.
TEST(PointRendererWrapperTest, ThePreviewIsTheClampedCoefficientCurve)
{
    FwdParticleGPUSortedPointRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    const FXBase::Rect rect{0, 0, 100, 40};
    // The same rectangle as above, in the array form that DrawCurveGraph takes. The two must stay
    // equal, or the reference commands would differ from the preview in position alone.
    const int32_t area[4] = {0, 0, 100, 40};
    FXBase::Property* coeffs = wrapper.FindProperty(kAttributes, "Particle Scale Coeffs");
    FXBase::DrawList flat;
    // Nothing has been edited yet, so this draws the declared default of 1,1,1,1, which the
    // reference drawn from ones must match.
    wrapper.DrawPropertyPreview(coeffs, flat, rect);
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    FXBase::DrawList flatReference;
    FXBase::DrawCurveGraph(flatReference, area, ones, true, false);
    EXPECT_TRUE(SameCommands(flat, flatReference));
    // The negative second coefficient makes this a curve for which clamping matters; the flat one
    // above stays at 1 and would look right without it.
    const float dipping[4] = {1.0f, -2.0f, 0.5f, 1.0f};
    for (uint32_t c = 0; c < 4; ++c)
        Edit(wrapper, kAttributes, "Particle Scale Coeffs", dipping[c], c);
    FXBase::DrawList clamped;
    wrapper.DrawPropertyPreview(coeffs, clamped, rect);
    FXBase::DrawList clampedReference, unclamped;
    FXBase::DrawCurveGraph(clampedReference, area, dipping, true, false);
    // Draws the same coefficients with both flags reversed, so that the two ways of drawing can be
    // told apart.
    FXBase::DrawCurveGraph(unclamped, area, dipping, false, true);
    EXPECT_TRUE(SameCommands(clamped, clampedReference));
    // Shows that the flags make a difference for this input. Without it, the equality above could
    // hold for a preview drawn with the wrong flags.
    EXPECT_FALSE(SameCommands(clamped, unclamped));
}

using PointRendererProjectTest = Testing::ProjectFixture;

// A compiled shader resource is drawn with; an empty "Shader", or one whose
// resource holds no compiled shader, gives the built-in effect. The
// depth-sort shader has no stand-in; an empty "Texture" hands null on.
TEST_F(PointRendererProjectTest, ShadersFallBackAndAnEmptyTextureHandsNullOn)
{
    // Resource 3 carries a shader instance and resource 4, added below, has none. Both must be in
    // the document's resource manager, since the properties refer to them only by id.
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    compiled->SetId(3);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));
    Core::Ref<ShaderResource> failed = Core::MakeRefAdopted(new ShaderResource());
    failed->SetId(4);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(failed.Get()));

    FwdParticleGPUSortedPointRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUSortedPointRenderNode& node = wrapper.GetNode();
    EXPECT_EQ(node.GetTexture(), nullptr);
    // The shader in use is read through a function so that each check sees the current field and
    // not a copy taken when the table was made. std::function is needed because these lambdas
    // capture the node. The fallback is a fixed pointer, taken before any assignment.
    struct Case
    {
        const char* property;
        std::function<Fwd::BaseShader*()> inUse;
        Fwd::BaseShader* fallback;
    };
    const Case cases[] = {
        {"Shader", [&] { return node.m_shaderInUse; }, node.GetBuiltInShader()},
        {"Depth Sort Shader", [&] { return node.m_depthSortShader; }, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        auto* property = dynamic_cast<FXBase::PropertyResource*>(wrapper.FindProperty(kAttributes, c.property));
        ASSERT_NE(property, nullptr);
        // Before any assignment the fallback must already be in place: the built-in effect for
        // "Shader", null for "Depth Sort Shader".
        EXPECT_EQ(c.inUse(), c.fallback);
        // SetResourceId changes the property, and OnPropertyChanged then makes the wrapper look
        // the resource up and pass the result on. The same pair of calls is repeated for each id.
        property->SetResourceId(3);
        wrapper.OnPropertyChanged(property);
        EXPECT_EQ(c.inUse(), instance.Get());
        // Going straight from 3 to 4 shows that a resource without an instance removes the
        // previous shader; the pointer from resource 3 must not linger.
        property->SetResourceId(4);
        wrapper.OnPropertyChanged(property);
        EXPECT_EQ(c.inUse(), c.fallback);
        // Id 0 means that no resource is assigned, which is also the declared default.
        property->SetResourceId(0);
        wrapper.OnPropertyChanged(property);
        EXPECT_EQ(c.inUse(), c.fallback);
    }
}

// Projects that stored the lighting and texture animation settings under
// "Attributes" load them into their own groups.
TEST_F(PointRendererProjectTest, OldGroupNamesLoadIntoLightingAndTextureAnimation)
{
    // All three settings are stored under "Attributes". "Lit" and "Num Frames X" now belong to
    // other groups and have to be redirected, while "Blend Mode" still lives there and has to load
    // as usual. The stored 0, 4 and 2 differ from the defaults 1, 1 and 0, so a setting that was
    // dropped shows up.
    const std::string text = std::string("<Effect classId=\"") + kClassId +
                             "\" name=\"Stored\" guid=\"N-1\" rect=\"0 0 130 22\">\n"
                             "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" "
                             "name=\"S1\"/></Time>\n<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
                             Testing::IntPropertyElement("Lit", "0") +
                             Testing::IntPropertyElement("Num Frames X", "4") +
                             Testing::IntPropertyElement("Blend Mode", "2") +
                             "</GRP></PropertyManager>\n</Effect>\n";
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* wrapper = dynamic_cast<FwdParticleGPUSortedPointRenderNode*>(loaded.Get());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_TRUE(wrapper->Initialise());
    // The properties are checked before the engine fields, which separates a value that was never
    // loaded from one that was loaded but not passed on.
    EXPECT_EQ(Number(*wrapper, kL, "Lit")->GetChannelValue(0), 0.0f);
    EXPECT_EQ(Number(*wrapper, kTA, "Num Frames X")->GetChannelValue(0), 4.0f);
    EXPECT_EQ(wrapper->GetNode().m_lit, 0);
    EXPECT_EQ(wrapper->GetNode().m_framesX, 4);
    EXPECT_EQ(wrapper->GetNode().m_blendMode, 2);
}

} // namespace
} // namespace Halvenmark::FwdFX
