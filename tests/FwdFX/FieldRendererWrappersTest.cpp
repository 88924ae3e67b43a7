/*
 * Drives the wrappers through their property interface and reads the results straight from the
 * engine nodes that GetNode() returns. An edit names a property, the wrapper copies the value into
 * its engine node, and the test compares that node's member, envelope, colour array or shader
 * pointer with what was typed. Initialise comes first wherever defaults or edits are checked,
 * while the tests of options, widgets and accepted children work on wrappers that have only been
 * constructed. The shader test also needs a project document, because its property refers to a
 * resource by id.
 */
#include "FwdFX/Fields/FwdFieldRenderNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/Fields/FwdFieldRootNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The four field renderer wrappers: the slice count's clamp, the defaults
// their engine nodes start from, their option lists and widgets, what their
// edits reach, which engine nodes an update fills and the shaders they hand
// on.

namespace Halvenmark::FwdFX {
namespace {
namespace FieldRenderers {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Holds the wrappers by value and hands them out as base pointers, so the pointers from Nodes()
// last only as long as this object does. Tests that also need a wrapper's concrete type use the
// members directly.
struct AllRenderers
{
    FwdFieldRenderNode renderer;
    FwdFieldRenderAsShadingNode shading;
    FwdFieldShadowNode shadow;
    FwdFieldLightingNode lighting;

    std::vector<FXBase::Node*> Nodes() { return {&renderer, &shading, &shadow, &lighting}; }
};

// The stored value keeps what was typed; the engine stacks 1..1024 slices.
TEST(FieldRendererWrapperTest, NumSlicesReachesTheEngineClamped)
{
    FwdFieldRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // Initialise alone brings the default of 16 to the engine node; no edit has been made yet.
    EXPECT_EQ(wrapper.GetNode().m_numSlices, 16);
    struct Case
    {
        float typed;
        int32_t used;
    };
    // One wrapper serves all the cases, so each edit replaces the previous one. 0 and -3 both come
    // up to 1, 1025 and 5000 both come down to 1024, and 1, 2, 64 and 1024 pass unchanged.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{-3, 1}, Case{2, 2}, Case{5000, 1024}, Case{1024, 1024},
                          Case{1025, 1024}, Case{64, 64}})
    {
        SCOPED_TRACE(c.typed);
        Edit(wrapper, kAttributes, "Num Slices", c.typed);
        EXPECT_EQ(wrapper.GetNode().m_numSlices, c.used);
        // Reading the property back shows that the clamp applies only on the way to the engine:
        // after 5000 is typed the node holds 1024 and the property still 5000. Exact comparison is
        // sound because floats hold these small whole numbers exactly.
        EXPECT_EQ(Testing::Number(wrapper, kAttributes, "Num Slices")->GetChannelValue(0), c.typed);
    }
}

// A new renderer draws with "Blend"; a new shadow or lighting pass
// replaces the field's colour, and the shadow's light travels along -Y
// with its tint and glow colours.
TEST(FieldRendererWrapperTest, NewWrappersGiveTheirEngineNodesTheirDefaults)
{
    AllRenderers a;
    // Start the engine nodes off the wrappers' defaults, so the first
    // update has something to change.
    a.shadow.GetNode().m_lightDirection = 0;
    a.shadow.GetNode().m_blendMode = 4;
    a.lighting.GetNode().m_blendMode = 4;
    a.renderer.GetNode().m_blendMode = 0;
    a.shading.GetNode().m_blendMode = 0;
    // No update is called by hand: Initialise has to overwrite the values planted above, turning
    // the 4s into 0 and the 0s into 1.
    for (FXBase::Node* node : a.Nodes())
        ASSERT_TRUE(node->Initialise());
    EXPECT_EQ(a.renderer.GetNode().m_blendMode, 1);
    EXPECT_EQ(a.shading.GetNode().m_blendMode, 1);
    EXPECT_EQ(a.shadow.GetNode().m_blendMode, 0);
    EXPECT_EQ(a.lighting.GetNode().m_blendMode, 0);
    EXPECT_EQ(a.shadow.GetNode().m_lightDirection, Fwd::FieldShadowNode::kMinusY);
    // The tint's fourth channel is 0 while its first three are 0.5, so the loop cannot use one
    // expected value for the tint as it does for the temperature colour, which is 1 in all four.
    const float tint[4] = {0.5f, 0.5f, 0.5f, 0.0f};
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        EXPECT_FLOAT_EQ(a.shadow.GetNode().m_tintColour[channel], tint[channel]) << channel;
        EXPECT_FLOAT_EQ(a.shadow.GetNode().m_temperatureColour[channel], 1.0f) << channel;
    }
    // Sort Bias is an envelope rather than a plain member, so both renderers are evaluated at time
    // 0 before it is read.
    a.shading.UpdateEnvelopes(0.0f, 0.0f);
    a.renderer.UpdateEnvelopes(0.0f, 0.0f);
    // The one default the two renderers do not share.
    EXPECT_FLOAT_EQ(a.shading.GetNode().m_sortBias.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(a.renderer.GetNode().m_sortBias.GetValue(), 0.0f);
}

// The field renderers' engine nodes are field render nodes, the shadow and
// lighting passes' field affectors; a field root takes all four.
TEST(FieldRendererWrapperTest, ARootTakesEveryRenderer)
{
    // Neither the root nor the wrappers are initialised here, so the answer has to come from what
    // kind of node each one is and not from any state set up later.
    FwdFieldRootNode root;
    AllRenderers a;
    for (FXBase::Node* node : a.Nodes())
        EXPECT_TRUE(root.AcceptsChild(node)) << node->GetName();
}

// The number before each colon is the value the property stores, and the engine's member receives
// the same number: an edit of "Blend Mode" to 9 on a renderer means "Pre-Mul Blend". Reordering a
// list would therefore change the meaning of stored values.
TEST(FieldRendererWrapperTest, ChoicesListTheirOptionsInOrder)
{
    AllRenderers a;
    const std::string ten =
        "0:Solid|1:Blend|2:Additive|3:Subtractive|4:Multiply|5:Max|6:Min|7:Screen|8:Light|9:Pre-Mul Blend";
    // The shadow and lighting passes have a shorter list with its own numbering. Multiply is 4 in
    // both lists, but 0 is "Replace" here and "Solid" for the renderers, so a mode cannot be
    // carried from one family to the other by number.
    const std::string shading = "0:Replace|1:Linear Blend|2:Additive|3:Subtractive|4:Multiply";
    struct Case
    {
        FXBase::PropertyManager* node;
        const char* property;
        std::string options;
    };
    const Case cases[] = {
        {&a.renderer, "Blend Mode", ten},
        {&a.shading, "Blend Mode", ten},
        {&a.shadow, "Blend Mode", shading},
        {&a.shadow, "Light Direction", "0:+X|1:-X|2:+Y|3:-Y|4:+Z|5:-Z"},
        {&a.lighting, "Blend Mode", shading},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(Testing::Options(*c.node, kAttributes, c.property), c.options);
        EXPECT_EQ(Ask(*c.node, FXBase::kQueryWidget, kAttributes, c.property).m_widget, FXBase::kWidgetChoice);
    }
}

// "Num Slices" is in the table as a contrast: it must answer with the number widget, which shows
// that the switch is not simply given to every property of the renderer.
TEST(FieldRendererWrapperTest, QueriesAnswerTogglesColoursAndShaderClasses)
{
    AllRenderers a;
    const int32_t toggle = WrapperQueries::kWidgetSwitch;
    struct Case
    {
        FXBase::PropertyManager* node;
        const char* property;
        int32_t widget;
    };
    const Case widgets[] = {
        {&a.renderer, "Raymarch 3D Fields", toggle},
        {&a.renderer, "Velocity To Alpha", toggle},
        {&a.renderer, "Volumetric", toggle},
        {&a.renderer, "Show Velocities", toggle},
        {&a.renderer, "Num Slices", FXBase::kWidgetNumber},
        {&a.shading, "Use Field Alpha Channel", toggle},
        {&a.shading, "Velocity To Alpha", toggle},
        {&a.shadow, "Apply To Solid Objects", toggle},
        {&a.shadow, "Tint Colour", FXBase::kWidgetColour},
        {&a.shadow, "Temperature Emissive Colour", FXBase::kWidgetColour},
    };
    for (const Case& c : widgets)
    {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(Ask(*c.node, FXBase::kQueryWidget, kAttributes, c.property).m_widget, c.widget);
    }
    // "Shader" is asked of every wrapper, and each must give the same list of resource classes.
    for (FXBase::Node* node : a.Nodes())
        EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
                  Testing::kShaderResourceClasses)
            << node->GetName();
}

// Members at each edit, envelopes at their next evaluation, colours as
// four floats.
TEST(FieldRendererWrapperTest, EditsReachTheRenderersEngineNodes)
{
    AllRenderers a;
    for (FXBase::Node* node : a.Nodes())
        ASSERT_TRUE(node->Initialise());
    struct Case
    {
        FXBase::PropertyManager* node;
        const char* property;
        float value;
        // The address is taken before any edit and read after each one, so the wrapper must keep
        // filling the same engine node object throughout the test.
        const int32_t* member;
    };
    // These properties end up in whole-number members, which can be checked straight after the
    // edit. Where the default is known the value differs from it: the shadow's "Light Direction",
    // for instance, goes from 3 (-Y) to 4 (+Z).
    const Case cases[] = {
        {&a.renderer, "Raymarch 3D Fields", 1, &a.renderer.GetNode().m_raymarch},
        {&a.renderer, "Blend Mode", 9, &a.renderer.GetNode().m_blendMode},
        {&a.renderer, "Velocity To Alpha", 1, &a.renderer.GetNode().m_velocityToAlpha},
        {&a.renderer, "Volumetric", 1, &a.renderer.GetNode().m_volumetric},
        {&a.renderer, "Show Velocities", 1, &a.renderer.GetNode().m_showVelocities},
        {&a.shading, "Blend Mode", 7, &a.shading.GetNode().m_blendMode},
        {&a.shading, "Use Field Alpha Channel", 1, &a.shading.GetNode().m_useFieldAlphas},
        {&a.shading, "Velocity To Alpha", 1, &a.shading.GetNode().m_velocityToAlpha},
        {&a.shadow, "Blend Mode", 2, &a.shadow.GetNode().m_blendMode},
        {&a.shadow, "Apply To Solid Objects", 1, &a.shadow.GetNode().m_applyToSolidObjects},
        {&a.shadow, "Light Direction", 4, &a.shadow.GetNode().m_lightDirection},
        {&a.lighting, "Blend Mode", 3, &a.lighting.GetNode().m_blendMode},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        Edit(*c.node, kAttributes, c.property, c.value);
        // Properties carry floats and the engine members are integers, so the expected value is
        // converted as well: 9.0 becomes 9.
        EXPECT_EQ(*c.member, int32_t(c.value));
    }

    Fwd::FieldRenderNode& renderer = a.renderer.GetNode();
    // "Visible" belongs here and not in the table above because the engine keeps it as an
    // envelope, even though 0 simply turns the renderer off.
    Testing::ExpectEditsReachEnvelopes(a.renderer, kAttributes,
                                       {{"Alpha", 0.5f, &renderer.m_alpha},
                                        {"Brightness", 2.0f, &renderer.m_brightness},
                                        {"Visible", 0.0f, &renderer.m_visible},
                                        {"Sort Bias", 3.0f, &renderer.m_sortBias},
                                        {"Velocity Alpha Scale", 0.25f, &renderer.m_velocityAlphaScale},
                                        {"Alpha Height Scale", 4.0f, &renderer.m_alphaHeightScale}});
    Fwd::FieldRenderAsShadingNode& shading = a.shading.GetNode();
    Testing::ExpectEditsReachEnvelopes(a.shading, kAttributes,
                                       {{"Blend Amount", 0.5f, &shading.m_blendAmount},
                                        {"Brightness", 1.5f, &shading.m_brightness},
                                        {"Visible", 0.0f, &shading.m_visible},
                                        {"Sort Bias", -2.0f, &shading.m_sortBias},
                                        {"Velocity Alpha Scale", 0.75f, &shading.m_velocityAlphaScale}});
    Fwd::FieldShadowNode& shadow = a.shadow.GetNode();
    Testing::ExpectEditsReachEnvelopes(a.shadow, kAttributes,
                                       {{"Blend Amount", 0.5f, &shadow.m_blendAmount},
                                        {"Shadow Density", 3.0f, &shadow.m_shadowDensity},
                                        {"Scatter Amount", 0.6f, &shadow.m_scatterAmount},
                                        {"Temperature Intensity", 7.0f, &shadow.m_temperatureIntensity},
                                        {"Temperature Fade Power", 1.5f, &shadow.m_temperatureFadePower}});
    Testing::ExpectEditsReachEnvelopes(a.lighting, kAttributes,
                                       {{"Blend Amount", 0.25f, &a.lighting.GetNode().m_blendAmount},
                                        {"Shadow Density", 2.0f, &a.lighting.GetNode().m_shadowDensity}});

    struct Colour
    {
        const char* property;
        const float* engine;
    };
    // Four different values make a swapped or repeated channel show up as a mismatch.
    const float rgba[4] = {0.25f, 0.5f, 0.75f, 0.125f};
    for (const Colour& c : {Colour{"Tint Colour", shadow.m_tintColour},
                            Colour{"Temperature Emissive Colour", shadow.m_temperatureColour}})
    {
        SCOPED_TRACE(c.property);
        // All four channels are written before any is checked, so an edit of a later channel that
        // disturbed an earlier one would be caught.
        for (uint32_t channel = 0; channel < 4; ++channel)
            Edit(a.shadow, kAttributes, c.property, rgba[channel], channel);
        for (uint32_t channel = 0; channel < 4; ++channel)
            EXPECT_FLOAT_EQ(c.engine[channel], rgba[channel]) << channel;
    }
}

// A renderer fills another field render node of its class that it is
// handed, a shadow pass another shadow node; a node of another class, a
// sibling of the same family among them, leaves the wrapper's own to be
// filled.
TEST(FieldRendererWrapperTest, AnUpdateFillsANodeOfItsClassAndOtherwiseItsOwn)
{
    FwdFieldRenderNode renderer;
    FwdFieldShadowNode shadow;
    ASSERT_TRUE(renderer.Initialise());
    ASSERT_TRUE(shadow.Initialise());
    // 40 and 5 differ from the defaults of 16 slices and direction 3, so finding them in a copy
    // shows that the edited values were passed on.
    Edit(renderer, kAttributes, "Num Slices", 40.0f);
    Edit(shadow, kAttributes, "Light Direction", 5.0f);

    Fwd::FieldRenderNode rendererCopy;
    renderer.UpdateEngineNode(&rendererCopy);
    EXPECT_EQ(rendererCopy.m_numSlices, 40);
    Fwd::FieldShadowNode shadowCopy;
    shadow.UpdateEngineNode(&shadowCopy);
    EXPECT_EQ(shadowCopy.m_lightDirection, 5);

    // Each of these is foreign to both wrappers. The first shares a family with the renderer and
    // the second with the shadow pass, so a match by family alone would be too loose; the plain
    // node belongs to neither.
    Fwd::FieldRenderAsShadingNode otherRenderer;
    Fwd::FieldLightingNode otherAffector;
    Scenegraph::Node plain;
    // The vector's type is spelt out because the three addresses have different pointer types,
    // from which a bare braced list could not deduce one.
    for (Scenegraph::BaseNode* given : std::vector<Scenegraph::BaseNode*>{&otherRenderer, &otherAffector, &plain})
    {
        // The wrappers' own nodes already hold 40 and 5 from the edits. Zeroing them first means
        // the values can only return if this update writes them.
        renderer.GetNode().m_numSlices = 0;
        shadow.GetNode().m_lightDirection = 0;
        renderer.UpdateEngineNode(given);
        shadow.UpdateEngineNode(given);
        EXPECT_EQ(renderer.GetNode().m_numSlices, 40);
        EXPECT_EQ(shadow.GetNode().m_lightDirection, 5);
    }
    EXPECT_EQ(otherAffector.m_blendMode, Fwd::FieldLightingNode::kReplace);
}

using FieldRendererProjectTest = Testing::ProjectFixture;

// "Shader" hands on its compiled effect and, cleared, null, so the engine
// node falls back to its built-in effect.
TEST_F(FieldRendererProjectTest, ShadersReachTheEngineAndClearToNull)
{
    // The adopting refs take over the reference each new object starts with. Both are declared
    // before the wrappers, so they are released only after the wrappers have been destroyed.
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    // The property finds the resource by this id. It must not be 0, which is the value that clears
    // the property below.
    compiled->SetId(3);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));

    AllRenderers a;
    struct Case
    {
        FXBase::Effect* wrapper;
        // A function and not a stored pointer, because the shader member has to be read afresh
        // after each change and sits in a different engine class for each wrapper.
        std::function<Fwd::BaseShader*()> effect;
    };
    const Case cases[] = {
        {&a.renderer, [&] { return a.renderer.GetNode().m_activeShader; }},
        {&a.shading, [&] { return a.shading.GetNode().m_activeShader; }},
        {&a.shadow, [&] { return a.shadow.GetNode().m_activeShader; }},
        {&a.lighting, [&] { return a.lighting.GetNode().m_activeShader; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.wrapper->GetName());
        ASSERT_TRUE(c.wrapper->Initialise());
        auto* property = dynamic_cast<FXBase::PropertyResource*>(c.wrapper->FindProperty(kAttributes, "Shader"));
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(c.effect(), nullptr);
        property->SetResourceId(3);
        // The test reports each change of id to the wrapper itself, and looks at the engine node
        // only after that call.
        c.wrapper->OnPropertyChanged(property);
        EXPECT_EQ(c.effect(), instance.Get());
        property->SetResourceId(0);
        c.wrapper->OnPropertyChanged(property);
        EXPECT_EQ(c.effect(), nullptr);
    }
}

} // namespace FieldRenderers
} // namespace
} // namespace Halvenmark::FwdFX
