/*
 * Tests two particle affector wrappers that share most of their properties. The shared part is
 * kept once, as a list of defaults and a function template that edits a wrapper and reads its
 * engine node, and each wrapper's test calls both; the distance field one then adds its volume
 * sizes and animation flag. Numbers pass through envelopes and need an envelope update before they
 * are read, while flags and modes are expected in the engine node right after the edit. A last
 * test, run on a project fixture, follows a shader from the resource manager to the engine node.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUDistanceFieldAffectorNodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/AffectorWrapperTestSupport.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The document side of the object distance field and procedural
// affectors: their rows, the properties project files store with their
// defaults, what reaches the engine node they are given, and their editor
// answers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::ChoiceLabels;
using Testing::DeclaredDefaults;
using Testing::Edit;
using Testing::ExpectBuiltAffectorRow;
using Testing::kAttributes;

// Written as "name=default" in declared order, with the channels of a vector separated by commas.
// The lists are compared as text, so "10.0" and "10" differ, and a new shared property has to be
// added at its own position.
const std::vector<std::string> kSharedDefaults = {
    "Mode=1",
    "Velocity Scale=1",
    "Radius=10.0",
    "Life Effect Coeffs=1,1,1,1",
    "Colour Weight=1.0",
    "Collision Velocity Scale=1.0",
    "Is Inside Threshold=0.05",
    "Surface Distance Target=0",
    "On Surface Velocity Scale=0.2",
    "Collision Event Likeliness=1",
    "Shader=0",
    "Use Colours=1",
    "Invert Space=0",
};

TEST(DistanceFieldAffectorWrapperTest, TheRowsCreateTheWrappers)
{
    ExpectBuiltAffectorRow<FwdBaseModifier>("ACC8B497-A1F4-4718-BD69-B91426A432D8", "Object Distance Field Affector",
                                            "Particle GPU Object Distance Field Affector");
    ExpectBuiltAffectorRow<FwdBaseModifier>("54273C21-399D-406F-9536-06ABADBDF6C5", "Procedural Affector",
                                            "Particle GPU Procedural Affector");
}

// Every animated value reaches the envelope of its name, the flags and the
// mode their members; the wrapper's mode replaces the engine's own.
template <typename Wrapper, typename Engine>
void ExpectSharedPropertiesReach(Wrapper& wrapper, Engine& node)
{
    // A fatal assertion leaves only this helper, not the test that called it, so the caller's
    // later checks still run after a failure here.
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::DistanceFieldAffectorSettings& s = node.m_settings;
    // Read before any edit, so these are the declared defaults "Mode=1" and "Use Colours=1",
    // brought over by initialising.
    EXPECT_EQ(s.m_mode, 1);
    EXPECT_EQ(s.m_useColours, 1);
    EXPECT_TRUE(node.NeedsProceduralPass());
    const struct
    {
        const char* property;
        float value;
        // Points into the engine node's settings, so the table can be filled before the update and
        // read after it. The values all differ from each other and from the defaults, so two
        // swapped envelopes or an edit that never arrives would show: "Radius" goes from 10 to 3.
        const Scenegraph::Envelope* envelope;
    } edits[] = {
        {"Velocity Scale", 2.0f, &s.m_velocityScale},
        {"Radius", 3.0f, &s.m_radius},
        {"Colour Weight", 0.5f, &s.m_colourWeight},
        {"Collision Velocity Scale", 0.75f, &s.m_collisionVelocityScale},
        {"Is Inside Threshold", 0.1f, &s.m_isInsideThreshold},
        {"Surface Distance Target", 0.2f, &s.m_surfaceDistanceTarget},
        {"On Surface Velocity Scale", 0.4f, &s.m_onSurfaceVelocityScale},
        {"Collision Event Likeliness", 0.6f, &s.m_collisionEventLikeliness},
    };
    for (const auto& e : edits)
        Edit(wrapper, kAttributes, e.property, e.value);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    for (const auto& e : edits)
        EXPECT_FLOAT_EQ(e.envelope->GetValue(), e.value) << e.property;
    // No property drives the weight.
    EXPECT_FLOAT_EQ(s.m_weight.GetValue(), 1.0f);
    // No envelope update follows these three edits: the plain members have to change with the edit
    // itself.
    Edit(wrapper, kAttributes, "Mode", 4.0f);
    Edit(wrapper, kAttributes, "Use Colours", 0.0f);
    Edit(wrapper, kAttributes, "Invert Space", 1.0f);
    EXPECT_EQ(s.m_mode, 4);
    EXPECT_EQ(s.m_useColours, 0);
    EXPECT_EQ(s.m_invertSpace, 1);
    EXPECT_EQ(node.m_activeShader, nullptr);

    Engine other;
    // A second engine node of the same type takes over the wrapper's present state, both the plain
    // mode and the envelope value of 3 edited earlier.
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_settings.m_mode, 4);
    EXPECT_FLOAT_EQ(other.m_settings.m_radius.GetValue(), 3.0f);
    // A node that is not an affector leaves the update with the own node.
    Scenegraph::Node plain;
    // Mode 2 tells this update from the previous one: the own node reads 2, while the node given
    // before still reads 4 because it is not written again.
    Edit(wrapper, kAttributes, "Mode", 2.0f);
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(s.m_mode, 2);
    EXPECT_EQ(other.m_settings.m_mode, 4);

    // The last argument picks channel 3, the fourth coefficient. The coefficients are a plain
    // array on the node, outside the shared settings, and are checked after the wrapper's general
    // update rather than an envelope update.
    Edit(wrapper, kAttributes, "Life Effect Coeffs", 0.5f, 3);
    wrapper.Update(FXBase::UpdateContext());
    EXPECT_FLOAT_EQ(node.m_lifeEffectCoeffs[3], 0.5f);
}

TEST(DistanceFieldAffectorWrapperTest, ObjectDistanceFieldPropertiesReachTheAffector)
{
    FwdParticleGPUSDFAffectorNode wrapper;
    std::vector<std::string> expected = kSharedDefaults;
    // Appended after the shared names, so the wrapper has to declare its own properties last.
    for (const char* own : {"Allow Animation=0", "SDF Width=64", "SDF Height=64", "SDF Depth=64"})
        expected.push_back(own);
    EXPECT_EQ(DeclaredDefaults(wrapper, kAttributes), expected);
    Fwd::ParticleGPUSDFAffectorNode& node = wrapper.GetNode();
    // Must come before the edits below, because it also initialises the wrapper.
    ExpectSharedPropertiesReach(wrapper, node);
    Edit(wrapper, kAttributes, "SDF Width", 16.0f);
    Edit(wrapper, kAttributes, "SDF Height", 128.0f);
    // A size below one cell would make an empty volume.
    Edit(wrapper, kAttributes, "SDF Depth", 0.0f);
    Edit(wrapper, kAttributes, "Allow Animation", 1.0f);
    // 16 and 128 arrive unchanged, while the depth of 0 is raised to 1.
    EXPECT_EQ(node.m_sdfWidth, 16u);
    EXPECT_EQ(node.m_sdfHeight, 128u);
    EXPECT_EQ(node.m_sdfDepth, 1u);
    EXPECT_EQ(node.m_allowAnimation, 1);
}

TEST(DistanceFieldAffectorWrapperTest, ProceduralPropertiesReachTheAffector)
{
    FwdParticleGPUProceduralAffectorNode wrapper;
    EXPECT_EQ(DeclaredDefaults(wrapper, kAttributes), kSharedDefaults);
    ExpectSharedPropertiesReach(wrapper, wrapper.GetNode());
}

TEST(DistanceFieldAffectorWrapperTest, ListsChoicesSwitchesCurveAndShader)
{
    FwdParticleGPUSDFAffectorNode wrapper;
    EXPECT_EQ(ChoiceLabels(wrapper, kAttributes, "Mode"),
              (std::vector<std::string>{"Attractor", "Repel", "Collision", "Follow Contours"}));
    // The property stores the size itself and not the position in this list: its default is 64,
    // and an edit to 16 gives 16 cells.
    for (const char* size : {"SDF Width", "SDF Height", "SDF Depth"})
        EXPECT_EQ(ChoiceLabels(wrapper, kAttributes, size), (std::vector<std::string>{"16", "32", "64", "128", "256"}));
    for (const char* flag : {"Use Colours", "Invert Space", "Allow Animation"})
    {
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, flag).m_widget,
                  WrapperQueries::kWidgetSwitch) << flag;
        std::vector<std::string> labels;
        for (const FXBase::PropertyOption& option : Ask(wrapper, FXBase::kQueryOptions, kAttributes, flag).m_options)
            labels.push_back(option.label);
        EXPECT_EQ(labels, (std::vector<std::string>{"No", "Yes"})) << flag;
    }
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Life Effect Coeffs").m_kind11Flag);
    // The counterpart to the line above: an ordinary number must not claim a curve preview, so the
    // answer has to depend on the property.
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Radius").m_kind11Flag);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              (std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"}));
}

using DistanceFieldAffectorShaderTest = Testing::ProjectFixture;

// A compiled shader resource is run; an empty "Shader", or a resource with
// no compiled shader, leaves the choice to the engine node (null).
TEST_F(DistanceFieldAffectorShaderTest, TheShaderResourceReplacesTheEffect)
{
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    // Nothing is compiled here. The test only compares pointers, so an empty shader object is
    // enough to recognise the one that reaches the engine node.
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    // The property refers to the resource by this number, so it has to match the id chosen below.
    compiled->SetId(5);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));
    FwdParticleGPUProceduralAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // The cast gives null both when the property is missing and when it has another type, so the
    // one assertion below covers both.
    auto* property = dynamic_cast<FXBase::PropertyResource*>(wrapper.FindProperty(kAttributes, "Shader"));
    ASSERT_NE(property, nullptr);
    property->SetResourceId(5);
    // The id is set directly on the property, so the test itself tells the wrapper about the
    // change, and the wrapper then looks the shader up.
    wrapper.OnPropertyChanged(property);
    EXPECT_EQ(wrapper.GetNode().m_activeShader, instance.Get());
    // Back to 0, the default that names no resource: the earlier shader must be cleared from the
    // engine node and not linger there.
    property->SetResourceId(0);
    wrapper.OnPropertyChanged(property);
    EXPECT_EQ(wrapper.GetNode().m_activeShader, nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
