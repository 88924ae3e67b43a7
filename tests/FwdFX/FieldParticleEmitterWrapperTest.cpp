/*
 * Wrapper properties are looked up by group and name, changed, and then checked by reading the
 * engine emitter and its point renderer directly. Values take three routes: an edit writes plain
 * members at once, an envelope gives its value when it is evaluated, and the wrapper's per-frame
 * update writes the scale coefficients. The tests that edit initialise the wrapper first and then
 * keep references into its engine node. The last two run on a project fixture, because one reads a
 * stored layer into a document and the other resolves resource ids through the document's resource
 * manager.
 */
#include "FwdFX/Fields/FwdFieldParticleEmitterNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/KeyframeKey.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Editing/DrawList.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "FXBase/Resource/ImageResource.h"
#include "Fwd/Particles/Renderers/ParticleGPUSortedPointRenderNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The field particle emitter's wrapper: its choices and toggles, the sprite
// settings it writes into the engine node's renderer (the scale curve every
// frame), the emitter's own settings, and the animation settings older
// projects stored under "Attributes".

namespace Halvenmark::FwdFX {
namespace {
namespace FieldParticles {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Properties are found by group as well as name, so this has to match the group's name exactly.
// The project test at the end relies on the difference between this group and kAttributes.
constexpr const char* kAnimation = "Texture Animation";

// The renderer's flags are "No"/"Yes" lists; the emitter's own and the
// animation switch are toggles.
TEST(FieldParticleEmitterWrapperTest, RendererFlagsAreNoYesChoicesAndTheRestToggles)
{
    // Initialise is not called in this test, so the answers below have to come from a wrapper that
    // has only been constructed.
    FwdFieldParticleEmitterNode wrapper;
    for (const char* name : {"Lit", "Cast Shadows", "Sort Particles", "Mipmap Enabled"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetChoice);
        EXPECT_EQ(Testing::Options(wrapper, kAttributes, name), "0:No|1:Yes");
    }
    struct Toggle
    {
        const char* group;
        const char* name;
    };
    // The three toggles sit in two groups, so each row carries its own. The property name is
    // streamed into the failure message because this loop sets no scoped trace.
    for (const Toggle& t : {Toggle{kAnimation, "Use Texture Animation"}, Toggle{kAttributes, "Output Velocities"},
                            Toggle{kAttributes, "Emit Once"}})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, t.group, t.name).m_widget, WrapperQueries::kWidgetSwitch)
            << t.name;
    // Each option pairs the stored number with its label. The numbering is this emitter's own:
    // Linear is 0 here, while the field meshing emitter's list has Solid at 0 and Linear at 1.
    EXPECT_EQ(Testing::Options(wrapper, kAttributes, "Blend Mode"), "0:Linear|1:Additive|2:Subtractive");
    EXPECT_EQ(Testing::Options(wrapper, kAnimation, "Texture Start Frame Mode"), "0:Frame 0|1:Random|2:Particle Index");
    // The extra parentheses keep the comma inside the braces from being read as a separator
    // between macro arguments.
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryChannelLabels, kAttributes, "Screen Size Limits").m_channelLabels,
              (std::vector<std::string>{"Min", "Max"}));
    EXPECT_FLOAT_EQ(Ask(wrapper, FXBase::kQueryStep, kAttributes, "Screen Size Limits").m_step, 0.001f);
    EXPECT_FLOAT_EQ(Ask(wrapper, FXBase::kQueryStep, kAttributes, "Particle Size").m_step, 0.01f);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Particle Scale Coeffs").m_kind11Flag);
    for (const char* shader : {"Shader", "Depth Sort Shader"})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, shader).m_resourceClassIds,
                  Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Texture").m_resourceClassIds,
              (std::vector<std::string>{FXBase::kImageResourceClassId}));

    // Two separate lists let the counts be told apart. "Visible" is the counter-check: without it,
    // a wrapper that drew a preview for whatever property it was given would pass too.
    FXBase::DrawList curve, other;
    const FXBase::Rect rect{0, 0, 80, 30};
    wrapper.DrawPropertyPreview(wrapper.FindProperty(kAttributes, "Particle Scale Coeffs"), curve, rect);
    wrapper.DrawPropertyPreview(wrapper.FindProperty(kAttributes, "Visible"), other, rect);
    EXPECT_GT(curve.GetCount(), 0);
    EXPECT_EQ(other.GetCount(), 0);
}

// Members reach the renderer and the emitter at each edit, envelopes at
// their next evaluation; an empty "Shader" keeps the renderer's own effect.
TEST(FieldParticleEmitterWrapperTest, EditsReachTheRendererAndTheEmitter)
{
    FwdFieldParticleEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::FieldParticleEmitterNode& emitter = wrapper.GetNode();
    // The renderer is reached through the emitter, and both are held by reference, so later edits
    // show here without fetching either again.
    Fwd::ParticleGPUSortedPointRenderNode& renderer = emitter.PointRenderer();
    // The wrapper's defaults that differ from the renderer's own.
    EXPECT_EQ(renderer.m_castShadows, 0);
    EXPECT_EQ(renderer.m_mipmapEnabled, 1);
    EXPECT_EQ(renderer.m_textureStartFrameMode, 0);
    EXPECT_EQ(emitter.m_outputVelocities, 1);
    // No shader resource has been set yet. The two shader properties differ in that state: the
    // main one resolves to the built-in effect, the depth sort one stays null.
    EXPECT_EQ(renderer.m_shaderInUse, renderer.GetBuiltInShader());
    EXPECT_EQ(renderer.m_depthSortShader, nullptr);

    struct Case
    {
        const char* group;
        const char* name;
        float value;
        // A plain function pointer is enough because the lambdas below capture nothing; one with a
        // capture would not convert. Their int32_t casts bring members of different types to one
        // type for the comparison.
        int32_t (*read)(Fwd::FieldParticleEmitterNode&);
    };
    // Where a default was checked above, the row writes a different value, so an edit that never
    // arrived would be noticed. "Cast Shadows" goes from 0 to 1, "Mipmap Enabled" from 1 to 0, and
    // "Texture Start Frame Mode" from 0 to 2.
    const Case cases[] = {
        {kAttributes, "Lit", 0, [](auto& e) { return int32_t(e.PointRenderer().m_lit); }},
        {kAttributes, "Cast Shadows", 1, [](auto& e) { return int32_t(e.PointRenderer().m_castShadows); }},
        {kAttributes, "Sort Particles", 0, [](auto& e) { return int32_t(e.PointRenderer().m_sortParticles); }},
        {kAttributes, "Blend Mode", 2, [](auto& e) { return int32_t(e.PointRenderer().m_blendMode); }},
        {kAttributes, "Mipmap Enabled", 0, [](auto& e) { return int32_t(e.PointRenderer().m_mipmapEnabled); }},
        {kAnimation, "Use Texture Animation", 1,
         [](auto& e) { return int32_t(e.PointRenderer().m_useTextureAnimation); }},
        {kAnimation, "Num Frames X", 4, [](auto& e) { return int32_t(e.PointRenderer().m_framesX); }},
        {kAnimation, "Num Frames Y", 3, [](auto& e) { return int32_t(e.PointRenderer().m_framesY); }},
        {kAnimation, "Texture Start Frame Mode", 2,
         [](auto& e) { return int32_t(e.PointRenderer().m_textureStartFrameMode); }},
        {kAttributes, "Output Velocities", 0, [](auto& e) { return int32_t(e.m_outputVelocities); }},
        {kAttributes, "Emit Once", 1, [](auto& e) { return int32_t(e.m_emitOnce); }},
    };
    // The rows share one wrapper and nothing is put back between them, so each edit is made on top
    // of the earlier ones.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Edit(wrapper, c.group, c.name, c.value);
        EXPECT_EQ(c.read(emitter), int32_t(c.value));
    }

    // The last two rows, "Velocity Scale" and "Intensity Scale", drive envelopes of the emitter
    // itself; the others belong to the renderer. The helper takes one group per call, which is why
    // the animation rate follows in a call of its own.
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Particle Size", 0.75f, &renderer.m_particleSize},
                                        {"Particle X Scale", 2.0f, &renderer.m_particleXScale},
                                        {"Particle Y Scale", 3.0f, &renderer.m_particleYScale},
                                        {"Particle Alpha", 0.5f, &renderer.m_particleAlpha},
                                        {"Visible", 0.0f, &renderer.m_visible},
                                        {"Blur Mip Levels", 5.0f, &renderer.m_blurMipLevels},
                                        {"Size Randomness", 0.25f, &renderer.m_sizeRandomness},
                                        {"Rotation Randomness", 0.5f, &renderer.m_rotationRandomness},
                                        {"Luminance Randomness", 0.125f, &renderer.m_luminanceRandomness},
                                        {"Motion Blur Amount", 0.375f, &renderer.m_motionBlurAmount},
                                        {"Velocity Scale", 7.0f, &emitter.m_velocityAmount},
                                        {"Intensity Scale", 1.5f, &emitter.m_intensityScale}});
    Testing::ExpectEditsReachEnvelopes(wrapper, kAnimation,
                                       {{"Texture Animation Rate", 12.0f, &renderer.m_textureAnimationRate}});
}

// Keys on the curve reach coefficients 0-3 at every update; 4-7, which no
// property writes, get 0.
TEST(FieldParticleEmitterWrapperTest, KeyedScaleCoefficientsReachTheRendererEveryFrame)
{
    FwdFieldParticleEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // This points at the renderer's own array, so the checks after each update see what was
    // written there without asking for it again.
    float* coefficients = wrapper.GetNode().PointRenderer().m_scaleCoefficients;
    // 9 is neither a key's value (1 to 8) nor the expected 0, so on the first frame a coefficient
    // that the update skipped would still read 9 and fail.
    for (int32_t i = 0; i < 8; ++i)
        coefficients[i] = 9.0f;
    FXBase::PropertyNumber* curve = Testing::Number(wrapper, kAttributes, "Particle Scale Coeffs");
    ASSERT_NE(curve, nullptr);
    const float start[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const float end[4] = {5.0f, 6.0f, 7.0f, 8.0f};
    // Keys are placed in hundredths of a second, so 100 is one second after the first. Each key
    // sets all four channels from its array.
    curve->SetValuesAt(0, start, true, Core::kInterpolationLinear, true);
    curve->SetValuesAt(100, end, true, Core::kInterpolationLinear, true);
    struct Frame
    {
        double time;
        // Points at the start or end array without copying it, so those arrays must outlive the
        // loop.
        const float* expected;
    };
    // The frames expect exactly the first key's values and then the last key's, so this test does
    // not depend on how values between keys are computed.
    for (const Frame& f : {Frame{0.0, start}, Frame{1.0e6, end}})
    {
        SCOPED_TRACE(f.time);
        FXBase::UpdateContext frame;
        // Both times get the same value, so the result does not depend on which of the two the
        // wrapper reads.
        frame.time = frame.documentTime = f.time;
        wrapper.Update(frame);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(coefficients[i], f.expected[i]) << i;
        for (int32_t i = 4; i < 8; ++i)
            EXPECT_EQ(coefficients[i], 0.0f) << i;
    }
}

// Keys on channel 1 of "Screen Size Limits" move the maximum alone.
TEST(FieldParticleEmitterWrapperTest, KeysOnTheSecondSizeLimitDriveTheMaximumOnly)
{
    FwdFieldParticleEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::PropertyNumber* limits = Testing::Number(wrapper, kAttributes, "Screen Size Limits");
    ASSERT_NE(limits, nullptr);
    // The first channel is 0 at both keys while the second goes from 1 to 3. If the channels were
    // swapped or shared, the minimum would move and the last check would fail.
    const float first[2] = {0.0f, 1.0f};
    const float later[2] = {0.0f, 3.0f};
    limits->SetValuesAt(0, first, true, Core::kInterpolationLinear, true);
    limits->SetValuesAt(100, later, true, Core::kInterpolationLinear, true);
    // The envelopes are evaluated directly below, without wrapper.Update, so the keys have to be
    // passed on to them here first.
    wrapper.OnPropertyChanged(limits);
    Fwd::ParticleGPUSortedPointRenderNode& renderer = wrapper.GetNode().PointRenderer();
    // Half a second is frame 50 of the hundredths the keys count.
    renderer.m_screenSizeMin.Update(0.5f);
    renderer.m_screenSizeMax.Update(0.5f);
    // Halfway between the keys, linear interpolation gives 1 + (3 - 1) * 0.5 = 2. A maximum stuck
    // at either key would read 1 or 3 and fail.
    EXPECT_NEAR(renderer.m_screenSizeMax.GetCurrentValue(), 2.0f, 1e-4f);
    EXPECT_NEAR(renderer.m_screenSizeMin.GetCurrentValue(), 0.0f, 1e-6f);
}

using FieldParticleEmitterProjectTest = Testing::ProjectFixture;

// A project that kept "Num Frames X" in "Attributes" loads it into the
// animation group.
TEST_F(FieldParticleEmitterProjectTest, AnimationSettingsStoredUnderAttributesLoad)
{
    // The layer and the effect inside it both use this element, so they cover the same span.
    const std::string time =
        "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    // Both properties are stored under "Attributes", but only "Num Frames X" has to change group
    // on loading. "Lit" belongs there and shows that ordinary settings from the same group still
    // load.
    const std::string layer =
        "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
        "<Effect classId=\"7B8E6924-FC6F-4628-B579-268BD9E94EDE\" name=\"Splat\" guid=\"E-1\" rect=\"0 0 130 22\">\n" +
        time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
        Testing::IntPropertyElement("Num Frames X", "6") + Testing::IntPropertyElement("Lit", "0") +
        "</GRP></PropertyManager>\n</Effect>\n</Layer>\n";
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), layer);
    ASSERT_NE(read, nullptr);
    // The cast gives null both when no node has that name and when the class id produced another
    // type, so the assertion below covers either case.
    auto* wrapper = dynamic_cast<FwdFieldParticleEmitterNode*>(read->FindNodeByName("Splat"));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(Testing::Number(*wrapper, kAnimation, "Num Frames X")->GetChannelValue(0), 6.0f);
    EXPECT_EQ(Testing::Number(*wrapper, kAttributes, "Lit")->GetChannelValue(0), 0.0f);
    // The wrapper may or may not be initialised after reading. The short circuit calls Initialise
    // only when it is still needed, and the loaded values must then be in the renderer without any
    // edit.
    ASSERT_TRUE(wrapper->IsInitialised() || wrapper->Initialise());
    EXPECT_EQ(wrapper->GetNode().PointRenderer().m_framesX, 6);
    EXPECT_EQ(wrapper->GetNode().PointRenderer().m_lit, 0);
}

// "Shader" falls back to the renderer's own effect, "Depth Sort Shader" to
// null; "Texture" hands its texture on and, cleared, the renderer takes its
// default texture again.
TEST_F(FieldParticleEmitterProjectTest, ResourcesReachTheRendererAndFallBackWhenCleared)
{
    // Only the addresses of the shader and the texture are compared in this test, so
    // default-constructed objects will do. Id 3 is set before the resource is added, and the two
    // shader rows below use it to find this resource.
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    compiled->SetId(3);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    Core::Ref<FXBase::Image> picture = FXBase::Image::CreateFromTexture("sprite", texture.Get());
    ASSERT_TRUE(picture);

    FwdFieldParticleEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUSortedPointRenderNode& renderer = wrapper.GetNode().PointRenderer();
    // The fallbacks are noted before any resource is set; read later, they could be the very
    // objects under test.
    Fwd::BaseShader* const builtIn = renderer.GetBuiltInShader();
    D3D11::Texture* const defaultTexture = renderer.GetTexture();
    struct Case
    {
        const char* property;
        int32_t id;
        // These readers capture the renderer by reference, so they need std::function, and each
        // call reads the pointer in use at that moment. Going through const void* lets shaders and
        // textures share one table.
        std::function<const void*()> inUse;
        const void* set;
        const void* fallback;
    };
    const Case cases[] = {
        {"Shader", 3, [&] { return static_cast<const void*>(renderer.m_shaderInUse); }, instance.Get(), builtIn},
        {"Depth Sort Shader", 3, [&] { return static_cast<const void*>(renderer.m_depthSortShader); },
         instance.Get(), nullptr},
        {"Texture", picture->GetId(), [&] { return static_cast<const void*>(renderer.GetTexture()); },
         texture.Get(), defaultTexture},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        auto* property = dynamic_cast<FXBase::PropertyResource*>(wrapper.FindProperty(kAttributes, c.property));
        ASSERT_NE(property, nullptr);
        // Checked before anything is set, so the later match with the new resource proves a
        // change. Both shader rows use the same resource, so this would also show the "Shader" row
        // having leaked into the depth sort shader.
        EXPECT_EQ(c.inUse(), c.fallback);
        property->SetResourceId(c.id);
        wrapper.OnPropertyChanged(property);
        EXPECT_EQ(c.inUse(), c.set);
        // Id 0 clears the property. The fallback must then be the same object as before, not
        // merely an equal one.
        property->SetResourceId(0);
        wrapper.OnPropertyChanged(property);
        EXPECT_EQ(c.inUse(), c.fallback);
    }
}

} // namespace FieldParticles
} // namespace
} // namespace Halvenmark::FwdFX
