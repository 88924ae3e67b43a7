/*
 * Exercises two affector wrappers against engine nodes, with fresh wrappers in each test so that
 * no edit carries over. An edit copies choices to the wrapper's own node at once, envelopes follow
 * with UpdateEnvelopes, and the life curve follows with Update. UpdateEngineNode sends the same
 * settings to another affector, except for the mesh attractor's spawn mode, and falls back to the
 * own node when given a node of another type. The shader test first fills the resource manager of
 * its document, because the "Shader" property refers to a resource by id.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUExplodeAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUMeshAttractorNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/AffectorWrapperTestSupport.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The document side of the mesh attractor and the explode affector: their
// rows, the properties project files store with their defaults, what
// reaches the engine node they are given, and their editor answers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;
using Testing::kShaderResourceClasses;

using Testing::ChoiceLabels;
using Testing::DeclaredDefaults;
using Testing::ExpectBuiltAffectorRow;

// Edits each property and finds its value in the envelope it drives.
struct EnvelopeEdit
{
    // Looked up in the kAttributes group only; a property of another group, such as "Blend Mode",
    // has to be edited separately.
    const char* property;
    float value;
    // Points into the engine node and is not owned, so that node must outlive the list.
    const Scenegraph::Envelope* envelope;
};

// All edits are made first, then one update, then all checks. As the callers give each property of
// a list a different value, an edit that drove the wrong envelope shows up: with "Radius" 3.0 and
// "Weight" 0.5 crossed over, both comparisons would fail.
void ExpectEditsReachEnvelopes(FXBase::Effect& wrapper, const std::vector<EnvelopeEdit>& edits)
{
    for (const EnvelopeEdit& e : edits)
        Edit(wrapper, kAttributes, e.property, e.value);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    for (const EnvelopeEdit& e : edits)
        EXPECT_FLOAT_EQ(e.envelope->GetValue(), e.value) << e.property;
}

TEST(MeshExplodeAffectorWrapperTest, TheRowsCreateTheWrappers)
{
    ExpectBuiltAffectorRow<FwdBaseModifier>("665D77E6-FCC6-4E60-8E3E-F18639F880D9", "Mesh Attractor",
                                    "Particle GPU Mesh Attractor");
    ExpectBuiltAffectorRow<FwdBaseNode>("CD897A0F-6C79-4FAF-AC44-BDC5D01C89DA", "Explode Affector",
                                "Particle GPU Explode Affector");
}

TEST(MeshExplodeAffectorWrapperTest, MeshAttractorPropertiesReachTheAffectorItIsGiven)
{
    FwdParticleGPUMeshAttractorNode wrapper;
    // The defaults are there from construction, before Initialise. They are compared in order and
    // as text, so "10.0" here and the "10" of the explode affector's radius are different strings.
    EXPECT_EQ(DeclaredDefaults(wrapper, kAttributes),
              (std::vector<std::string>{"Spawn Mode=1", "Use Colours=1", "Radius=10.0", "Randomness=0.0",
                                        "Velocity Scale=1", "Weight=1", "Colour Weight=1", "Stickiness=1",
                                        "Life Effect Coeffs=1,1,1,1", "Shader=0"}));
    EXPECT_EQ(DeclaredDefaults(wrapper, "Blending"), (std::vector<std::string>{"Blend Mode=0"}));
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUMeshAttractorNode& node = wrapper.GetNode();
    // The attractor needs something in its object input: it is invalid while the input is empty
    // and valid with one node, for which a plain scene graph node is enough.
    EXPECT_FALSE(wrapper.IsValid());
    Scenegraph::Node object;
    node.m_objectNodesInput.AddNode(&object);
    EXPECT_TRUE(wrapper.IsValid());
    // The local object is declared after the wrapper and so is destroyed before it. Clearing the
    // input keeps the wrapper's node from holding a pointer to an object that is gone.
    node.m_objectNodesInput.ClearNodes();

    Edit(wrapper, "Blending", "Blend Mode", 2.0f);
    ExpectEditsReachEnvelopes(wrapper, {{"Radius", 3.0f, &node.m_radius},
                                        {"Randomness", 0.3f, &node.m_randomness},
                                        {"Velocity Scale", 2.0f, &node.m_velocityScale},
                                        {"Weight", 0.5f, &node.m_weight},
                                        {"Colour Weight", 0.25f, &node.m_colourWeight},
                                        {"Stickiness", 4.0f, &node.m_stickiness}});
    EXPECT_EQ(node.m_blendMode, 2);
    EXPECT_EQ(node.m_useColours, 1);
    EXPECT_TRUE(node.NeedsProceduralPass());
    // "Shader" still has its default of 0, which selects the attractor's own effect. The explode
    // affector below gets null in the same situation.
    EXPECT_EQ(node.m_activeShader, node.GetDefaultShader());

    // The spawn mode is copied by its own edit only, never by an update.
    EXPECT_EQ(node.m_spawnMode, 1);
    Edit(wrapper, kAttributes, "Spawn Mode", 0.0f);
    EXPECT_EQ(node.m_spawnMode, 0);
    // This affector keeps its own initial spawn mode of 1 while the wrapper's is now 0, so a copy
    // made by the update would be visible. Blend mode and stickiness do come across, the latter
    // without another UpdateEnvelopes call.
    Fwd::ParticleGPUMeshAttractorNode other;
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_spawnMode, 1);
    EXPECT_EQ(other.m_blendMode, 2);
    EXPECT_FLOAT_EQ(other.m_stickiness.GetValue(), 4.0f);
    // A node that is not an affector leaves the update with the own node.
    Scenegraph::Node plain;
    // The other affector received its values once and is not followed afterwards: this later edit
    // changes the wrapper's own node to 0 and leaves the other at 1.
    Edit(wrapper, kAttributes, "Use Colours", 0.0f);
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(node.m_useColours, 0);
    EXPECT_EQ(other.m_useColours, 1);

    // The curve reaches the engine with every frame's update.
    Edit(wrapper, kAttributes, "Life Effect Coeffs", 0.5f, 2);
    // The last argument of the edit selects the component, so index 2 is the coefficient checked
    // after this update; the other three are not edited.
    wrapper.Update(FXBase::UpdateContext());
    EXPECT_FLOAT_EQ(node.m_lifeEffectCoeffs[2], 0.5f);
}

TEST(MeshExplodeAffectorWrapperTest, MeshAttractorListsItsChoicesCurveAndShader)
{
    // The wrapper is not initialised here: the editor's questions are answered from the declared
    // properties alone.
    FwdParticleGPUMeshAttractorNode wrapper;
    EXPECT_EQ(ChoiceLabels(wrapper, kAttributes, "Spawn Mode"), (std::vector<std::string>{"Vertices", "Polygons"}));
    EXPECT_EQ(ChoiceLabels(wrapper, kAttributes, "Use Colours"), (std::vector<std::string>{"No", "Yes"}));
    EXPECT_EQ(ChoiceLabels(wrapper, "Blending", "Blend Mode"), (std::vector<std::string>{"Add", "Blend", "Max"}));
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Life Effect Coeffs").m_kind11Flag);
    // The negative case shows that the flag tells a curve from an ordinary number and is not
    // simply set for the whole group.
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Radius").m_kind11Flag);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              kShaderResourceClasses);
}

TEST(MeshExplodeAffectorWrapperTest, ExplodePropertiesReachTheAffectorItIsGiven)
{
    FwdParticleGPUExplodeAffectorNode wrapper;
    EXPECT_EQ(DeclaredDefaults(wrapper, kAttributes),
              (std::vector<std::string>{"Velocity Scale=1.0", "Spread Angle=1.0", "Randomness=0.0",
                                        "Affected Radius=10", "Explode Mode=0", "Explode Shape=0",
                                        "Affected Particle Amount=1", "Shader=0", "Life Effect Coeffs=1,1,1,1"}));
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUExplodeAffectorNode& node = wrapper.GetNode();
    // Both choices are set before the envelope edits and read after them, so the checks also show
    // that UpdateEnvelopes leaves them alone.
    Edit(wrapper, kAttributes, "Explode Mode", 2.0f);
    Edit(wrapper, kAttributes, "Explode Shape", 3.0f);
    ExpectEditsReachEnvelopes(wrapper, {{"Velocity Scale", 2.0f, &node.m_velocityScale},
                                        {"Spread Angle", 45.0f, &node.m_spreadAngle},
                                        {"Randomness", 0.3f, &node.m_randomness},
                                        {"Affected Radius", 4.0f, &node.m_affectedRadius},
                                        {"Affected Particle Amount", 0.5f, &node.m_affectedParticleAmount}});
    // No property drives the dampening.
    EXPECT_EQ(node.m_dampening.GetValue(), 1.0f);
    EXPECT_EQ(node.m_mode, 2);
    EXPECT_EQ(node.m_explodeShape, 3);
    EXPECT_TRUE(node.RunsInPass(1));
    // An unset "Shader" leaves null here; no default effect is put in its place as the mesh
    // attractor does.
    EXPECT_EQ(node.m_activeShader, nullptr);

    Fwd::ParticleGPUExplodeAffectorNode other;
    // The 45.0 reaches the second node as the number that was edited, with no change of unit on
    // the way.
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_mode, 2);
    EXPECT_FLOAT_EQ(other.m_spreadAngle.GetValue(), 45.0f);
    Scenegraph::Node plain;
    Edit(wrapper, kAttributes, "Explode Mode", 1.0f);
    // The plain node cannot take affector settings, so the own node ends at mode 1 while the other
    // keeps the 2 from its earlier update.
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(node.m_mode, 1);
    EXPECT_EQ(other.m_mode, 2);

    // Index 1 picks the second of the four coefficients, which all start at 1, so 0.25 can only
    // come from this edit.
    Edit(wrapper, kAttributes, "Life Effect Coeffs", 0.25f, 1);
    wrapper.Update(FXBase::UpdateContext());
    EXPECT_FLOAT_EQ(node.m_lifeEffectCoeffs[1], 0.25f);
}

TEST(MeshExplodeAffectorWrapperTest, ExplodeListsItsChoicesRangeCurveAndShader)
{
    FwdParticleGPUExplodeAffectorNode wrapper;
    EXPECT_EQ(ChoiceLabels(wrapper, kAttributes, "Explode Mode"),
              (std::vector<std::string>{"From Emission Position", "From Null Position", "Corvantis Splines (dont ask)"}));
    EXPECT_EQ(ChoiceLabels(wrapper, kAttributes, "Explode Shape"),
              (std::vector<std::string>{"Sphere", "Cylinder", "Disc", "Rippled Sphere"}));
    // The answer comes back in the query's min and max fields. The default of 1.0 and the 45.0
    // used in the test above both lie inside this range.
    const FXBase::PropertyQuery range = Ask(wrapper, FXBase::kQueryRange, kAttributes, "Spread Angle");
    EXPECT_EQ(range.m_min, 0.0f);
    EXPECT_EQ(range.m_max, 180.0f);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Life Effect Coeffs").m_kind11Flag);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              kShaderResourceClasses);
}

using MeshExplodeAffectorShaderTest = Testing::ProjectFixture;

// A compiled shader resource is run; an empty "Shader", or a resource with
// no compiled shader, gives the affector's own effect.
TEST_F(MeshExplodeAffectorShaderTest, MeshAttractorFallsBackToItsOwnEffect)
{
    // The local references keep the resources and the shader instance alive for the whole test, so
    // the raw pointers in the case table stay valid.
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    // This id is what the property stores later to find the resource again.
    compiled->SetId(5);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));
    // This resource is registered but gets no shader instance, so its id resolves and still yields
    // nothing to run. That is a different path from id 0, where no resource is named.
    Core::Ref<ShaderResource> failed = Core::MakeRefAdopted(new ShaderResource());
    failed->SetId(6);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(failed.Get()));
    FwdParticleGPUMeshAttractorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUMeshAttractorNode& node = wrapper.GetNode();
    // SetResourceId belongs to the resource property type, hence the cast; it also gives null when
    // the property is not found.
    auto* property = dynamic_cast<FXBase::PropertyResource*>(wrapper.FindProperty(kAttributes, "Shader"));
    ASSERT_NE(property, nullptr);
    // A stand-in for the shared effect tells the fallback from null.
    Core::Ref<Fwd::BaseShader> stale = Core::MakeRefAdopted(new Fwd::BaseShader());
    // Id 5 leads to the compiled instance. Id 6 finds a resource without one, and 0 names none, so
    // both end at the default effect.
    const struct
    {
        int32_t id;
        Fwd::BaseShader* expected;
    } cases[] = {{5, instance.Get()}, {6, node.GetDefaultShader()}, {0, node.GetDefaultShader()}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        // Set again in every round. Otherwise the default left by id 6 would still be there for id
        // 0, and that case would pass even if nothing were written.
        node.m_activeShader = stale.Get();
        property->SetResourceId(c.id);
        // The id was set directly on the property and not through Edit, so the wrapper has to be
        // told of the change before it picks a shader.
        wrapper.OnPropertyChanged(property);
        EXPECT_EQ(node.m_activeShader, c.expected);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
