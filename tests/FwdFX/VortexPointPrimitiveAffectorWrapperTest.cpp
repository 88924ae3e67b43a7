/*
 * Checks three families of document wrappers (vortex, point and primitive), each with a particle
 * side and a field side that drive the same engine node class. Templated helpers take the wrapper
 * class as a parameter and the values that differ, such as the default radius, as arguments; the
 * remaining tests cover what one side has and the other lacks. Data goes one way: a property is
 * edited on an initialised wrapper, the wrapper passes it on through a change, a frame update or
 * an explicit push, and the test reads the engine node from GetNode(). Helpers build their own
 * wrapper, so no state passes from one test to another.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/System/Envelope.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUPointAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUPrimitiveAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUVortexAffectorNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the vortex, point and primitive affectors: their
// registry rows, defaults, bindings to the engine and queries, particle
// side and field side.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Expected contents of one registry row plus what a node created from it reports. The colour here
// is the row's own, 0x535FFF or 0x7733AA in this file, and is separate from the colour the node
// returns.
struct RowCase
{
    const char* classId;
    const char* name;
    const char* description;
    const char* category;
    uint32_t colour;
    // Compared with both GetName() and GetNodeTypeName(), so a node nobody has renamed must carry
    // its type name. It can differ from the row's name: the "Points Affector" rows create nodes
    // called "Point Affector".
    const char* typeName;
};

// Creates the row's node; null when the row is missing or not built.
template <typename Wrapper>
std::unique_ptr<FXBase::Node> CheckRow(const RowCase& c)
{
    // Searches by class id because the two sides of a family can share a display name, while the
    // index found is what CreateNodeType needs.
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        // Indices without a row are skipped. Building a std::string on the left makes this a
        // comparison of text; two plain char pointers would compare addresses.
        if (!row || std::string(row->classId) != c.classId)
            continue;
        // The checks use EXPECT with explicit returns because the ASSERT macros do a bare return,
        // which does not compile in a function that returns a value. It also lets one run report
        // each field that differs.
        EXPECT_TRUE(row->built);
        EXPECT_STREQ(row->name, c.name);
        EXPECT_STREQ(row->description, c.description);
        EXPECT_STREQ(row->category, c.category);
        EXPECT_EQ(row->colour, c.colour);
        std::unique_ptr<FXBase::Node> node(CreateNodeType(i));
        // The cast is what proves the row creates the right class: both vortex rows yield nodes
        // with the same name, type name and colour, so the other checks could not tell a particle
        // wrapper from a field one.
        auto* wrapper = dynamic_cast<Wrapper*>(node.get());
        EXPECT_NE(wrapper, nullptr);
        if (!wrapper)
            return nullptr;
        EXPECT_EQ(wrapper->GetName(), c.typeName);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), c.typeName);
        // One node colour is expected of all six wrappers, whatever the colour of their row.
        EXPECT_EQ(wrapper->GetColour(), 0x508AFFu);
        return node;
    }
    // Reached when no row matched the class id. The null result then fails the caller's EXPECT_NE
    // as well, so the log shows both the missing id and the test that wanted it.
    ADD_FAILURE() << "no row " << c.classId;
    return nullptr;
}

// The two rows differ in class id, description, category and colour but agree on name and type
// name. The node is a temporary and is destroyed at the end of its EXPECT statement.
TEST(VortexAffectorWrapperTest, TheRowsCreateBothWrappers)
{
    EXPECT_NE(CheckRow<FwdParticleGPUVortexAffectorNode>({"9B3294AA-6FBF-4CD5-A33E-A92D712BE158", "Vortex Affector",
                                                          "Particle GPU Vortex Affector", "Particles::Affectors",
                                                          0x535FFF, "Vortex Affector"}),
              nullptr);
    EXPECT_NE(CheckRow<FwdFieldVortexAffectorNode>({"B3A1ACDD-720D-4A84-BD85-72B02A9A187F", "Vortex Affector",
                                                    "Field Vortex Affector Node", "Fields::Affectors", 0x7733AA,
                                                    "Vortex Affector"}),
              nullptr);
}

// Works for either side because both wrappers return the same engine type from GetNode(). An
// ASSERT failing in here leaves just this helper, and the calling test goes on to its next block.
template <typename Wrapper>
void CheckVortexBindings(float expectedRadius)
{
    Wrapper wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUVortexAffectorNode& node = wrapper.GetNode();
    // Runs the envelopes once so that the defaults are read after an evaluation and before any
    // edit has changed them.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_radius.GetValue(), expectedRadius);
    EXPECT_FLOAT_EQ(node.m_outwardVelocityBlend.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(node.m_spreadAngle.GetValue(), 0.0f);
    // A row gives the property, the value to write and the envelope that must receive it. The six
    // values all differ, so two properties with swapped envelopes cannot match by chance. The
    // labels do not always repeat the member's name: "Outward Velocity Amount / Blend" drives
    // m_outwardVelocityBlend.
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Velocity Amount", 3.0f, &node.m_velocityAmount},
                                        {"Spread Angle", 45.0f, &node.m_spreadAngle},
                                        {"Vortex Angle Scale", 2.5f, &node.m_vortexAngleScale},
                                        {"Outward Velocity Amount / Blend", 0.25f, &node.m_outwardVelocityBlend},
                                        {"Radius", 7.0f, &node.m_radius},
                                        {"Randomness", 0.5f, &node.m_randomness}});
    FXBase::PropertyGroup* group = wrapper.FindGroup(kAttributes);
    ASSERT_NE(group, nullptr);
    // Compares pointers, so the alias has to resolve to the very same property object; a second
    // property kept in step with the first would fail.
    EXPECT_EQ(group->FindPropertyByAlias("Velocity Scale"), wrapper.FindProperty(kAttributes, "Velocity Amount"));
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              (std::vector<std::string>{WrapperQueries::kShaderResourceClassId}));
}

TEST(VortexAffectorWrapperTest, BothSidesBindTheEnvelopes)
{
    {
        // The trace lasts until the closing brace, so a failure inside the shared helper names the
        // side it came from. The sides differ here in default radius, 10 against 1000.
        SCOPED_TRACE("particle side");
        CheckVortexBindings<FwdParticleGPUVortexAffectorNode>(10.0f);
    }
    {
        SCOPED_TRACE("field side");
        CheckVortexBindings<FwdFieldVortexAffectorNode>(1000.0f);
    }
}

// The particle side copies its curve every frame and bounds the spread;
// the field side has neither, so its kernels see the engine's 1, 1, 1, 1.
TEST(VortexAffectorWrapperTest, OnlyTheParticleSideHasTheCurveAndTheSpreadRange)
{
    FwdParticleGPUVortexAffectorNode particle;
    ASSERT_TRUE(particle.Initialise());
    auto* coeffs = Testing::Number(particle, kAttributes, "Life Effect Coeffs");
    ASSERT_NE(coeffs, nullptr);
    // Writes one channel, and the same index is read back from the engine array: 0.25 in channel 2
    // must arrive in m_lifeEffectCoeffs[2]. Update() is the sole call in between, which shows that
    // a frame is enough.
    coeffs->SetChannelValue(0.25f, 2);
    particle.Update(FXBase::UpdateContext());
    EXPECT_FLOAT_EQ(particle.GetNode().m_lifeEffectCoeffs[2], 0.25f);
    EXPECT_TRUE(Ask(particle, FXBase::kQueryCurvePreview, kAttributes, "Life Effect Coeffs").m_kind11Flag);
    const FXBase::PropertyQuery range = Ask(particle, FXBase::kQueryRange, kAttributes, "Spread Angle");
    EXPECT_EQ(range.m_min, 0.0f);
    EXPECT_EQ(range.m_max, 180.0f);

    FwdFieldVortexAffectorNode field;
    ASSERT_TRUE(field.Initialise());
    EXPECT_EQ(field.FindProperty(kAttributes, "Life Effect Coeffs"), nullptr);
    // Runs both routes by which a curve could arrive, the frame update and the explicit push,
    // before checking that the coefficients still hold 1.
    field.Update(FXBase::UpdateContext());
    field.UpdateEngineNode(nullptr);
    for (float c : field.GetNode().m_lifeEffectCoeffs)
        EXPECT_EQ(c, 1.0f);
    const FXBase::PropertyQuery fieldRange = Ask(field, FXBase::kQueryRange, kAttributes, "Spread Angle");
    // Passes as soon as either end differs from the particle side's 0 to 180, so it does not pin
    // down which range the field side reports.
    EXPECT_FALSE(fieldRange.m_min == 0.0f && fieldRange.m_max == 180.0f);
}

TEST(PointAffectorWrapperTest, TheRowsCreateBothWrappers)
{
    EXPECT_NE(CheckRow<FwdParticleGPUPointAffectorNode>({"2E7E6BAE-3547-4211-916C-ABBDB4177A45", "Points Affector",
                                                         "Particle GPU Point Affector", "Particles::Affectors",
                                                         0x535FFF, "Point Affector"}),
              nullptr);
    EXPECT_NE(CheckRow<FwdFieldPointAffectorNode>({"47FD8735-0009-4FD5-A92F-5FBC7ABA961A", "Points Affector",
                                                   "Point Affector", "Fields::Affectors", 0x7733AA, "Point Affector"}),
              nullptr);
}

// The velocity label is a parameter because the sides name it differently, "Velocity Scale" for
// particles and "Velocity Amount" for fields, though both drive m_velocityAmount.
template <typename Wrapper>
void CheckPointBindings(const char* velocity, float expectedRadius)
{
    Wrapper wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUPointAffectorNode& node = wrapper.GetNode();
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_radius.GetValue(), expectedRadius);
    EXPECT_FLOAT_EQ(node.m_pointFalloffDistance.GetValue(), 0.5f);
    EXPECT_FLOAT_EQ(node.m_pointFalloffPower.GetValue(), 2.0f);
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{velocity, 3.0f, &node.m_velocityAmount},
                                        {"Point Falloff Distance", 0.25f, &node.m_pointFalloffDistance},
                                        {"Point Falloff Power", 3.0f, &node.m_pointFalloffPower},
                                        {"Radius", 7.0f, &node.m_radius},
                                        {"Randomness", 0.5f, &node.m_randomness}});
}

TEST(PointAffectorWrapperTest, BothSidesBindTheEnvelopes)
{
    {
        SCOPED_TRACE("particle side");
        CheckPointBindings<FwdParticleGPUPointAffectorNode>("Velocity Scale", 10.0f);
    }
    {
        SCOPED_TRACE("field side");
        CheckPointBindings<FwdFieldPointAffectorNode>("Velocity Amount", 1000.0f);
        // The helper's wrapper is gone by now, so the alias and the absent curve are checked on a
        // new one. The alias lets the particle side's label find the field side's property.
        FwdFieldPointAffectorNode field;
        ASSERT_TRUE(field.Initialise());
        FXBase::PropertyGroup* group = field.FindGroup(kAttributes);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->FindPropertyByAlias("Velocity Scale"), field.FindProperty(kAttributes, "Velocity Amount"));
        EXPECT_EQ(field.FindProperty(kAttributes, "Life Effect Coeffs"), nullptr);
    }
}

// The particle side is valid only with a point source, and copies its
// curve on edits rather than every frame.
TEST(PointAffectorWrapperTest, TheParticleSideNeedsASourceAndCopiesTheCurveOnEdits)
{
    FwdParticleGPUPointAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_FALSE(wrapper.IsValid());
    Fwd::ParticleGPUNode source;
    wrapper.GetNode().m_pointSourceInput.AddNode(&source);
    EXPECT_TRUE(wrapper.IsValid());
    // The source is declared after the wrapper and so destroyed before it. Unlinking it first
    // keeps the input from holding the address of a dead node.
    wrapper.GetNode().m_pointSourceInput.RemoveNode(&source);

    auto* coeffs = Testing::Number(wrapper, kAttributes, "Life Effect Coeffs");
    ASSERT_NE(coeffs, nullptr);
    coeffs->SetChannelValue(0.25f, 1);
    wrapper.Update(FXBase::UpdateContext());
    // Still the engine's 1 after a frame, so neither SetChannelValue nor Update copies the curve
    // on this wrapper. The explicit push below does, and 0.25 then appears in channel 1. Passing
    // null there makes the wrapper fill its own node.
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_lifeEffectCoeffs[1], 1.0f);
    wrapper.UpdateEngineNode(nullptr);
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_lifeEffectCoeffs[1], 0.25f);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Life Effect Coeffs").m_kind11Flag);
}

TEST(PrimitiveAffectorWrapperTest, TheRowsCreateBothWrappers)
{
    EXPECT_NE(CheckRow<FwdParticleGPUPrimitiveAffectorNode>({"0CEE2553-F7AF-474D-B35F-9633F4217906",
                                                             "Primitive Affector", "Particle GPU Primitive Affector",
                                                             "Particles::Affectors", 0x535FFF, "Primitive Affector"}),
              nullptr);
    EXPECT_NE(CheckRow<FwdFieldPrimitiveAffectorNode>({"53A20F1D-37FD-4A67-BA35-AF1B4D10B0AB", "Primitive Affector",
                                                       "Field Primitive Affector Node", "Fields::Affectors", 0x7733AA,
                                                       "Primitive Affector"}),
              nullptr);
}

template <typename Wrapper>
void CheckPrimitiveBindings(float expectedRadius)
{
    Wrapper wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUPrimitiveAffectorNode& node = wrapper.GetNode();
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_radius.GetValue(), expectedRadius);
    EXPECT_FLOAT_EQ(node.m_stickiness.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(node.m_colourWeight.GetValue(), 1.0f);
    // The default has to be 1 for the later edit to 0 to count as a visible change.
    EXPECT_EQ(node.m_velocityMode, 1u);
    // These three choices are edited before the envelope properties and checked after them, so the
    // test also shows that later edits leave 5, 0 and 2 in place.
    Edit(wrapper, kAttributes, "Primitive Type", 5.0f);
    Edit(wrapper, kAttributes, "Velocity Mode", 0.0f);
    Edit(wrapper, "Blending", "Blend Mode", 2.0f);
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Radius", 7.0f, &node.m_radius},
                                        {"Randomness", 0.5f, &node.m_randomness},
                                        {"Velocity Randomness", 0.25f, &node.m_velocityRandomness},
                                        {"Velocity Scale", 3.0f, &node.m_velocityScale},
                                        {"Weight", 0.75f, &node.m_weight},
                                        {"Colour Weight", 0.125f, &node.m_colourWeight},
                                        {"Stickiness", 0.5f, &node.m_stickiness}});
    EXPECT_EQ(node.m_primitiveType, 5u);
    EXPECT_EQ(node.m_velocityMode, 0u);
    EXPECT_EQ(node.m_blendMode, 2u);

    // "Use Colours" is kept with the node only.
    Fwd::ParticleGPUPrimitiveAffectorNode before;
    // Given a node, the wrapper writes into that one, which yields a snapshot. Taking one on each
    // side of the "Use Colours" edit shows that the three choice members do not move with it.
    wrapper.UpdateEngineNode(&before);
    Edit(wrapper, kAttributes, "Use Colours", 0.0f);
    Fwd::ParticleGPUPrimitiveAffectorNode after;
    wrapper.UpdateEngineNode(&after);
    EXPECT_EQ(after.m_primitiveType, before.m_primitiveType);
    EXPECT_EQ(after.m_velocityMode, before.m_velocityMode);
    EXPECT_EQ(after.m_blendMode, before.m_blendMode);

    struct Choice
    {
        const char* group;
        const char* property;
        std::vector<std::string> labels;
    };
    const Choice choices[] = {
        {kAttributes, "Primitive Type",
         {"Sphere", "Box", "Cylinder", "Plane", "2D Grid", "3D Grid", "2D Noise", "Wireframe Sphere"}},
        {kAttributes, "Velocity Mode", {"Repel", "Attract"}},
        {kAttributes, "Use Colours", {"No", "Yes"}},
        {"Blending", "Blend Mode", {"Add", "Blend", "Max"}}};
    for (const Choice& c : choices)
    {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, c.group, c.property).m_widget, FXBase::kWidgetChoice);
        const FXBase::PropertyQuery options = Ask(wrapper, FXBase::kQueryOptions, c.group, c.property);
        // Has to stop the helper on a mismatch, since the loop below indexes the options by the
        // number of expected labels and would run past a shorter list.
        ASSERT_EQ(options.m_options.size(), c.labels.size());
        for (size_t i = 0; i < c.labels.size(); ++i)
            EXPECT_EQ(options.m_options[i].label, c.labels[i]);
    }
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              (std::vector<std::string>{WrapperQueries::kShaderResourceClassId}));
}

TEST(PrimitiveAffectorWrapperTest, BothSidesBindTheEnvelopesAndChoices)
{
    {
        SCOPED_TRACE("particle side");
        // The sides share everything in the helper except the default radius, which is 10 here and
        // 1 on the field side.
        CheckPrimitiveBindings<FwdParticleGPUPrimitiveAffectorNode>(10.0f);
    }
    {
        SCOPED_TRACE("field side");
        CheckPrimitiveBindings<FwdFieldPrimitiveAffectorNode>(1.0f);
    }
}

// An edit reaches the engine node (the particle side evaluates every
// property at time 0 first); the curve is copied every frame on the
// particle side and absent on the field side.
TEST(PrimitiveAffectorWrapperTest, EditsReachTheEngineAndTheCurveFollowsFrames)
{
    FwdParticleGPUPrimitiveAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kAttributes, "Weight", 0.5f);
    // No envelope update is called between the edit and this read, so the edit alone must carry
    // 0.5 into the engine's envelope.
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_weight.GetValue(), 0.5f);

    auto* coeffs = Testing::Number(wrapper, kAttributes, "Life Effect Coeffs");
    ASSERT_NE(coeffs, nullptr);
    coeffs->SetChannelValue(0.25f, 0);
    wrapper.Update(FXBase::UpdateContext());
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_lifeEffectCoeffs[0], 0.25f);

    FwdFieldPrimitiveAffectorNode field;
    ASSERT_TRUE(field.Initialise());
    EXPECT_EQ(field.FindProperty(kAttributes, "Life Effect Coeffs"), nullptr);
    field.Update(FXBase::UpdateContext());
    for (float c : field.GetNode().m_lifeEffectCoeffs)
        EXPECT_EQ(c, 1.0f);
}

} // namespace
} // namespace Halvenmark::FwdFX
