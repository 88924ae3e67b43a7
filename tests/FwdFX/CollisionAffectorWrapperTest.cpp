/*
 * Checks how the two collision affector wrappers are registered, what they declare and how their
 * values travel to the engine. A value starts as a declared default or an edit on the wrapper, and
 * is read back from the engine node after Initialise, UpdateEnvelopes or UpdateEngineNode. The
 * property tests make their own wrapper and hold a reference to its engine node, so they share no
 * state. A freshly made engine node supplies the engine's own defaults for comparison.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUObjectCollisionAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUPrimitiveCollisionAffectorNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/AffectorWrapperTestSupport.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The document side of the primitive and object collision affectors: their
// rows, the properties project files store with their defaults, what
// reaches the engine node they are given, and their editor answers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::ChoiceLabels;
using Testing::DeclaredDefaults;
using Testing::Edit;
using Testing::kAttributes;
using Testing::kShaderResourceClasses;

TEST(CollisionAffectorWrapperTest, TheRowsCreateTheWrappers)
{
    Testing::ExpectBuiltAffectorRow<FwdBaseNode>("48444DAB-C67D-401C-BAD3-6C485C161FC2",
                                                 "Primitive Collision Affector",
                                                 "Particle GPU Primitive Collision Affector");
    // The object collision affector is published under "Test".
    int32_t found = 0;
    // The loop goes on after a match, so a second row with this class id would make found 2 and
    // fail the check at the end, just as a missing row would leave it at 0.
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        // A null row is skipped before its id is read. Building a std::string makes this a
        // comparison of characters, not pointers, and letter case counts.
        if (!row || std::string(row->classId) != "CDD822C3-479B-4cc1-929A-003E4519044B")
            continue;
        ++found;
        EXPECT_TRUE(row->built);
        EXPECT_STREQ(row->name, "Object Collision Affector");
        EXPECT_STREQ(row->description, "Particle GPU Object Collision Affector");
        EXPECT_STREQ(row->category, "Test");
        EXPECT_EQ(row->colour, 0x535FFFu);
        std::unique_ptr<FXBase::Node> node(CreateNodeType(i));
        auto* wrapper = dynamic_cast<FwdParticleGPUObjectCollisionAffectorNode*>(node.get());
        // The wrapper is dereferenced below, so a failed cast has to end the test here.
        ASSERT_NE(wrapper, nullptr);
        EXPECT_NE(dynamic_cast<FwdBaseModifier*>(wrapper), nullptr);
        EXPECT_EQ(wrapper->GetName(), "Object Collision Affector");
        // The wrapper's colour differs from the row's 0x535FFF, so the two values have to be
        // checked separately.
        EXPECT_EQ(wrapper->GetColour(), 0x508AFFu);
        EXPECT_TRUE(wrapper->GetEngineNode()->IsAKindOf(421));
    }
    EXPECT_EQ(found, 1);
}

TEST(CollisionAffectorWrapperTest, PrimitivePropertiesReachTheAffectorItIsGiven)
{
    FwdParticleGPUPrimitiveCollisionAffectorNode wrapper;
    EXPECT_EQ(DeclaredDefaults(wrapper, kAttributes),
              (std::vector<std::string>{"Particle Collision Radius=0.01", "Collision Velocity Scale=1.0",
                                        "Primitive Type=1", "Inverted=0", "Shader=0"}));
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUPrimitiveCollisionAffectorNode& node = wrapper.GetNode();
    // The engine's own default shape is the sphere; the document's the box.
    Fwd::ParticleGPUPrimitiveCollisionAffectorNode fresh;
    EXPECT_EQ(fresh.m_primitiveType, 0u);
    // The engine starts at 0, so the 1 found here shows that Initialise handed over the document's
    // default.
    EXPECT_EQ(node.m_primitiveType, 1u);

    Edit(wrapper, kAttributes, "Primitive Type", 3.0f);
    Edit(wrapper, kAttributes, "Inverted", 1.0f);
    Edit(wrapper, kAttributes, "Particle Collision Radius", 0.2f);
    Edit(wrapper, kAttributes, "Collision Velocity Scale", 0.5f);
    // The edits are made on the wrapper's properties; the engine node is read after this
    // evaluation.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(node.m_primitiveType, 3u);
    EXPECT_EQ(node.m_inverted, 1u);
    EXPECT_FLOAT_EQ(node.m_particleCollisionRadius.GetValue(), 0.2f);
    EXPECT_FLOAT_EQ(node.m_collisionVelocityScale.GetValue(), 0.5f);
    EXPECT_EQ(node.m_activeShader, nullptr);

    // Another affector of the class takes the values; a node of another
    // family leaves the update with the own node.
    Fwd::ParticleGPUPrimitiveCollisionAffectorNode other;
    // The given node receives the values stored in the wrapper, with no new edit: type 3 and
    // radius 0.2.
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_primitiveType, 3u);
    EXPECT_FLOAT_EQ(other.m_particleCollisionRadius.GetValue(), 0.2f);
    Scenegraph::Node plain;
    Edit(wrapper, kAttributes, "Primitive Type", 2.0f);
    // The plain node cannot take the values, so type 2 ends up in the wrapper's own node, while
    // the affector updated earlier keeps its 3.
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(node.m_primitiveType, 2u);
    EXPECT_EQ(other.m_primitiveType, 3u);

    // The labels stand in the order of their numbers: 0 is the sphere, 1 the box, and the 3 used
    // above the cylinder.
    EXPECT_EQ(ChoiceLabels(wrapper, kAttributes, "Primitive Type"),
              (std::vector<std::string>{"Sphere", "Box", "Plane", "Cylinder"}));
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Inverted").m_widget, 7);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              kShaderResourceClasses);
}

TEST(CollisionAffectorWrapperTest, ObjectPropertiesReachTheAffectorItIsGiven)
{
    FwdParticleGPUObjectCollisionAffectorNode wrapper;
    EXPECT_EQ(DeclaredDefaults(wrapper, kAttributes),
              (std::vector<std::string>{"Particle Collision Radius=0.01", "Collision Velocity Scale=1.0",
                                        "Dynamic Collision Objects=1", "Shader=0"}));
    // The engine keeps its octree by default; the document rebuilds it.
    Fwd::ParticleGPUObjectCollisionAffectorNode fresh;
    EXPECT_EQ(fresh.m_dynamicCollisionObjects, 0u);
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUObjectCollisionAffectorNode& node = wrapper.GetNode();
    EXPECT_EQ(node.m_dynamicCollisionObjects, 1u);

    // The node was seen at 1 just before, so the 0 checked below comes from this edit and not from
    // the engine's default.
    Edit(wrapper, kAttributes, "Dynamic Collision Objects", 0.0f);
    Edit(wrapper, kAttributes, "Particle Collision Radius", 0.3f);
    Edit(wrapper, kAttributes, "Collision Velocity Scale", 0.25f);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(node.m_dynamicCollisionObjects, 0u);
    EXPECT_FLOAT_EQ(node.m_particleCollisionRadius.GetValue(), 0.3f);
    EXPECT_FLOAT_EQ(node.m_collisionVelocityScale.GetValue(), 0.25f);
    Fwd::ParticleGPUObjectCollisionAffectorNode other;
    wrapper.UpdateEngineNode(&other);
    EXPECT_FLOAT_EQ(other.m_collisionVelocityScale.GetValue(), 0.25f);

    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Dynamic Collision Objects").m_widget, 7);
    // The radius is the counterpart to the switch: a wrapper that answered 7 for all its
    // properties would fail here.
    EXPECT_NE(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Particle Collision Radius").m_widget, 7);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              kShaderResourceClasses);
}

} // namespace
} // namespace Halvenmark::FwdFX
