/*
 * Puts the particle-side and field-side affector wrappers through the same steps, mostly by way of
 * their common base class. The registry test finds each row by class id and creates a node from
 * it. The other tests build both wrappers directly, call Initialise, and then compare declared
 * properties, edits and query answers. Values travel from a property through the wrapper into the
 * engine node returned by GetNode, or into a node passed to UpdateEngineNode. Where the two sides
 * differ, the field side is checked for what it must lack or leave alone.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUFieldAffectorNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AffectorWrapperTestSupport.h"
#include "Core/System/Envelope.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Editing/DrawList.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Both rows share the name "Field Affector", so only the class id can tell them apart.
TEST(FieldAffectorWrapperTest, BothRowsCreateTheirWrappers)
{
    struct Case
    {
        const char* classId;
        const char* description;
        const char* category;
        uint32_t colour;
        // True when the created node must also be a FwdFieldFieldAffectorNode; the cast to the
        // common base has to succeed for both rows.
        bool field;
    };
    const Case cases[] = {
        {"1BA6AC71-70D3-4369-8AB3-45CE16CB9799", "Particle GPU Field Affector", "Particles::Affectors", 0x535FFF, false},
        {"EE499574-0CB5-41A2-BFB0-D23DC88CF036", "Field Field Affector Node", "Fields::Affectors", 0x7733AA, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.classId);
        int32_t found = 0;
        // The scan goes on after a match so that found also catches a class id registered twice.
        // The count matters for a missing row too: with no match, none of the checks inside the
        // loop would run.
        for (int32_t i = 0; i < kNumNodeTypes; ++i)
        {
            const NodeTypeRow* row = GetNodeTypeRow(i);
            // A null row is skipped before its class id is read. Wrapping the id in a string
            // compares the text, not the two pointers.
            if (!row || std::string(row->classId) != c.classId)
                continue;
            ++found;
            EXPECT_TRUE(row->built);
            EXPECT_STREQ(row->name, "Field Affector");
            EXPECT_STREQ(row->description, c.description);
            EXPECT_STREQ(row->category, c.category);
            EXPECT_EQ(row->colour, c.colour);
            std::unique_ptr<FXBase::Node> node(CreateNodeType(i));
            auto* wrapper = dynamic_cast<FwdFieldAffectorWrapper*>(node.get());
            // A failed cast has to end the test here, because the lines below dereference the
            // wrapper.
            ASSERT_NE(wrapper, nullptr);
            EXPECT_EQ(dynamic_cast<FwdFieldFieldAffectorNode*>(node.get()) != nullptr, c.field);
            EXPECT_EQ(wrapper->GetName(), "Field Affector");
            EXPECT_STREQ(wrapper->GetNodeTypeName(), "Field Affector");
            // The node's own colour is separate from its row's: both wrappers give 0x508AFF, while
            // the rows hold 0x535FFF and 0x7733AA.
            EXPECT_EQ(wrapper->GetColour(), 0x508AFFu);
            EXPECT_TRUE(wrapper->GetEngineNode()->IsAKindOf(421));
        }
        EXPECT_EQ(found, 1);
    }
}

TEST(FieldAffectorWrapperTest, EachSideDeclaresItsProperties)
{
    FwdParticleGPUFieldAffectorNode particles;
    FwdFieldFieldAffectorNode field;
    ASSERT_TRUE(particles.Initialise());
    ASSERT_TRUE(field.Initialise());
    // The whole list is compared, so a property added, dropped or moved fails here. Defaults are
    // compared as text, which makes "1.0" and "1" different.
    EXPECT_EQ(Testing::DeclaredDefaults(particles, kAttributes),
              (std::vector<std::string>{"Velocity Scale=1.0", "Randomness=0", "Life Effect Coeffs=1,1,1,1",
                                        "Apply Mode=0", "Shader=0"}));
    EXPECT_EQ(Testing::DeclaredDefaults(field, kAttributes),
              (std::vector<std::string>{"Velocity Scale=1.0", "Randomness=0", "Shader=0"}));
}

// Both sides bind the two envelopes; the particle side also copies its
// mode and, every frame, its curve, which the field side leaves as the
// engine holds it. An affector handed in is written, any other node
// leaves the wrapper's own.
TEST(FieldAffectorWrapperTest, PropertiesReachTheEngineNode)
{
    FwdParticleGPUFieldAffectorNode particles;
    FwdFieldFieldAffectorNode field;
    // The casts give both addresses one type; a braced list of two different pointer types could
    // not be deduced.
    for (FwdFieldAffectorWrapper* wrapper :
         {static_cast<FwdFieldAffectorWrapper*>(&particles), static_cast<FwdFieldAffectorWrapper*>(&field)})
    {
        ASSERT_TRUE(wrapper->Initialise());
        Fwd::ParticleGPUFieldAffectorNode& node = wrapper->GetNode();
        Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                           {{"Velocity Scale", 2.5f, &node.m_velocityAmount},
                                            {"Randomness", 0.25f, &node.m_randomness}});
    }
    Edit(particles, kAttributes, "Apply Mode", 1.0f);
    EXPECT_EQ(particles.GetNode().m_applyMode, 1u);
    // A negative mode must arrive as 0, neither kept as -3 nor wrapped to a large number.
    Edit(particles, kAttributes, "Apply Mode", -3.0f);
    EXPECT_EQ(particles.GetNode().m_applyMode, 0u);
    Fwd::ParticleGPUFieldAffectorNode other;
    // Back to 1, so that the value expected in the other node differs from the 0 the last edit
    // left behind.
    Edit(particles, kAttributes, "Apply Mode", 1.0f);
    particles.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_applyMode, 1u);
    Scenegraph::Node plain;
    // The wrapper's mode is now 0 while the other node still holds 1. If the wrapper went on
    // writing to the node from the previous call, that 1 would be lost.
    Edit(particles, kAttributes, "Apply Mode", 0.0f);
    particles.UpdateEngineNode(&plain);
    EXPECT_EQ(particles.GetNode().m_applyMode, 0u);
    EXPECT_EQ(other.m_applyMode, 1u);

    // Channel 3 is the last of the four coefficients, so a copy that stopped early would leave it
    // at its declared 1.
    Testing::Number(particles, kAttributes, "Life Effect Coeffs")->SetChannelValue(0.25f, 3);
    particles.Update(FXBase::UpdateContext());
    EXPECT_FLOAT_EQ(particles.GetNode().m_lifeEffectCoeffs[3], 0.25f);
    EXPECT_EQ(field.FindProperty(kAttributes, "Life Effect Coeffs"), nullptr);
    EXPECT_EQ(field.FindProperty(kAttributes, "Apply Mode"), nullptr);
    // Written straight into the engine node, as the field wrapper has no property for the curve.
    // An update that copied anything over it would lose the 0.5.
    field.GetNode().m_lifeEffectCoeffs[2] = 0.5f;
    field.Update(FXBase::UpdateContext());
    EXPECT_FLOAT_EQ(field.GetNode().m_lifeEffectCoeffs[2], 0.5f);
    EXPECT_EQ(field.GetNode().m_applyMode, 0u);
}

// The particle side lists the modes, previews its curve and hides its
// transform; both filter "Shader" to shaders; the field side shows its
// transform.
TEST(FieldAffectorWrapperTest, QueriesAnswerModesPreviewShaderAndTransform)
{
    FwdParticleGPUFieldAffectorNode particles;
    FwdFieldFieldAffectorNode field;
    ASSERT_TRUE(particles.Initialise());
    ASSERT_TRUE(field.Initialise());
    EXPECT_EQ(Testing::ChoiceLabels(particles, kAttributes, "Apply Mode"),
              (std::vector<std::string>{"Velocities", "Forces"}));
    EXPECT_TRUE(Ask(particles, FXBase::kQueryCurvePreview, kAttributes, "Life Effect Coeffs").m_kind11Flag);
    FXBase::DrawList preview;
    particles.DrawPropertyPreview(particles.FindProperty(kAttributes, "Life Effect Coeffs"), preview,
                                  FXBase::Rect{0, 0, 80, 30});
    // Only the fact that something was drawn is checked, not the shape of the curve.
    EXPECT_GT(preview.GetCount(), 0);
    for (FwdFieldAffectorWrapper* wrapper :
         {static_cast<FwdFieldAffectorWrapper*>(&particles), static_cast<FwdFieldAffectorWrapper*>(&field)})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
                  (std::vector<std::string>{WrapperQueries::kShaderResourceClassId}));

    struct Case
    {
        const char* group;
        const char* property;
        // Only the particle side needs an expected value; the field side must answer true in each
        // case.
        bool shownOnParticleSide;
    };
    // "Velocity Scale" is the counterexample: it shows that the particle side hides the transform
    // group and not simply everything.
    const Case cases[] = {{FwdBaseNode::kTransformGroup, "Position X", false},
                          {FwdBaseNode::kTransformGroup, "Scale Z", false},
                          {kAttributes, "Velocity Scale", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(Ask(particles, FXBase::kQueryFlag14, c.group, c.property).m_kind14Flag, c.shownOnParticleSide);
        EXPECT_TRUE(Ask(field, FXBase::kQueryFlag14, c.group, c.property).m_kind14Flag);
    }
    // The group is tested by whichever property comes first, so its existence and a count above
    // zero must be established before index 0 is read.
    FXBase::PropertyGroup* inherit = particles.FindGroup(FwdBaseNode::kInheritGroup);
    ASSERT_NE(inherit, nullptr);
    ASSERT_GT(inherit->GetNumProperties(), 0);
    // Filled in by hand because the property is at hand as a pointer, while Ask looks one up by
    // group and name.
    FXBase::PropertyQuery query;
    query.m_kind = FXBase::kQueryFlag14;
    query.m_property = inherit->GetProperty(0);
    particles.QueryProperty(query);
    EXPECT_FALSE(query.m_kind14Flag);
}

} // namespace
} // namespace Halvenmark::FwdFX
