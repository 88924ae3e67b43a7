/*
 * Checks two particle wrappers, one for events and one for ray collisions, from row creation
 * through to the engine node. An edit on an initialised wrapper updates the node it owns at once.
 * UpdateEngineNode then writes the same document state into another node if its type fits, and
 * otherwise falls back to the owned one. The tests tell these cases apart by changing a property
 * between calls and looking at which node followed.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPURayCollisionAffectorNode.h"
#include "FwdFX/Particles/Core/FwdParticleGPUEventNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/AffectorWrapperTestSupport.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The document side of the particle event node and the ray collision
// affector: their rows, the properties project files store with their
// defaults, what reaches the engine node they are given, and their editor
// answers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::ChoiceLabels;
using Testing::DeclaredDefaults;
using Testing::Edit;
using Testing::kAttributes;
using Testing::kShaderResourceClasses;

TEST(EventRayCollisionWrapperTest, TheRowsCreateTheWrappers)
{
    Testing::ExpectBuiltRow<FwdBaseNode>({"34D30C4C-B9A9-4762-8A51-22994D2F9D46", "Particle Event",
                                          "Particle Event Node", "Particles", 0x466CFF, nullptr, nullptr, 1427});
    Testing::ExpectBuiltRow<FwdBaseModifier>({"1DFA28C2-6928-46e0-BE82-D6447FAF6903", "Collision Affector",
                                              "Particle GPU Ray Collision Affector Node", "Particles::Affectors",
                                              0x535FFF, "Ray Collision Affector"});
    std::unique_ptr<FXBase::Node> ray(CreateNodeType(259));
    // The row check above names just the base class FwdBaseModifier, so the concrete class is
    // tested here. A null result fails too, since dynamic_cast of a null pointer gives null.
    EXPECT_NE(dynamic_cast<FwdParticleGPURayCollisionAffectorNode*>(ray.get()), nullptr) << "row 259";
}

TEST(EventRayCollisionWrapperTest, EventPropertiesReachTheEventNodeItIsGiven)
{
    FwdParticleGPUEventNode wrapper;
    // The defaults are read before Initialise, so they come from the declaration alone and owe
    // nothing to the engine node.
    EXPECT_EQ(DeclaredDefaults(wrapper, kAttributes),
              (std::vector<std::string>{"Cause Type=0", "Event Type=1", "Particle Use Amount=1", "Time Value=1",
                                        "Particle Life Value=0.5", "Num New Particles=1", "Trigger Value=0",
                                        "Shader=0"}));
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUEventNode& node = wrapper.GetNode();
    Edit(wrapper, kAttributes, "Cause Type", 4.0f);
    Edit(wrapper, kAttributes, "Event Type", 2.0f);
    // 2.9 for "Num New Particles" is meant to arrive unrounded: the property feeds a float
    // envelope, and this side must neither cut it to 2 nor round it to 3.
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Particle Use Amount", 0.25f, &node.m_particleUseAmount},
                                        {"Time Value", 2.0f, &node.m_timeValue},
                                        {"Particle Life Value", 0.75f, &node.m_particleLifeValue},
                                        {"Num New Particles", 2.9f, &node.m_numNewParticles},
                                        {"Trigger Value", 0.5f, &node.m_triggerValue}});
    EXPECT_EQ(node.m_causeType, 4);
    EXPECT_EQ(node.m_eventType, 2);
    EXPECT_EQ(node.m_activeShader, nullptr);
    // Another event node takes the update; anything else leaves it with
    // the wrapper's own.
    Fwd::ParticleGPUEventNode other;
    Scenegraph::Node plain;
    Edit(wrapper, kAttributes, "Event Type", 4.0f);
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_eventType, 4);
    // Cause Type was edited long before this node was handed over, yet it arrives together with
    // the new Event Type. An update writes the whole state, so a node given late is not left half
    // filled.
    EXPECT_EQ(other.m_causeType, 4);
    EXPECT_EQ(node.m_eventType, 4) << "the edit's own update";
    Edit(wrapper, kAttributes, "Cause Type", 7.0f);
    wrapper.UpdateEngineNode(&plain);
    // The wrapper's own node has the new 7, while the node given earlier keeps its 4. Being passed
    // once does not tie a node to the wrapper, and later edits do not follow it.
    EXPECT_EQ(node.m_causeType, 7);
    EXPECT_EQ(other.m_causeType, 4);
}

TEST(EventRayCollisionWrapperTest, EventListsItsTypesInTheirOrder)
{
    FwdParticleGPUEventNode wrapper;
    EXPECT_EQ(ChoiceLabels(wrapper, kAttributes, "Event Type"),
              (std::vector<std::string>{"<None>", "Change Emitter Material", "Emit New Particles",
                                        "Emit New Particles And Kill", "Light Hit Triangles"}));
    EXPECT_EQ(ChoiceLabels(wrapper, kAttributes, "Cause Type"),
              (std::vector<std::string>{"Collision", "Particle Life", "Particle Time", "Event Node Time",
                                        "Layer Time", "Velocity", "Trigger Value"}));
    const FXBase::PropertyQuery values = Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Event Type");
    ASSERT_EQ(values.m_options.size(), 5u);
    // Position and stored value part ways here: the fourth entry, "Emit New Particles And Kill",
    // stores 4 and the fifth, "Light Hit Triangles", stores 3. Code that saved the list index
    // would swap the two, so the value must be taken from the option.
    EXPECT_EQ(values.m_options[3].value, 4);
    EXPECT_EQ(values.m_options[4].value, 3);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              kShaderResourceClasses);
}

TEST(EventRayCollisionWrapperTest, RayCollisionPropertiesReachTheAffectorItIsGiven)
{
    FwdParticleGPURayCollisionAffectorNode wrapper;
    EXPECT_EQ(DeclaredDefaults(wrapper, kAttributes),
              (std::vector<std::string>{"Collision Velocity Scale=0.5", "Point Collision Radius=0.05", "Shader=0",
                                        "Flip Normals=0", "Double Sided=0", "Dynamic Collision Objects=1"}));
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUCollisionAffectorNode& node = wrapper.GetNode();
    // Each switch is set to the opposite of its default, 0 to 1 twice and 1 to 0 once, so the
    // checks below cannot pass on an untouched default.
    Edit(wrapper, kAttributes, "Flip Normals", 1.0f);
    Edit(wrapper, kAttributes, "Double Sided", 1.0f);
    Edit(wrapper, kAttributes, "Dynamic Collision Objects", 0.0f);
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Collision Velocity Scale", 0.75f, &node.m_collisionVelocityScale},
                                        {"Point Collision Radius", 0.2f, &node.m_pointCollisionRadius}});
    EXPECT_EQ(node.m_flipNormals, 1);
    EXPECT_EQ(node.m_doubleSided, 1);
    EXPECT_EQ(node.m_dynamicCollisionObjects, 0);
    EXPECT_EQ(node.m_activeShader, nullptr);
    Fwd::ParticleGPUCollisionAffectorNode other;
    Scenegraph::Node plain;
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_doubleSided, 1);
    // The envelope value has to reach the given node as well as the switches. 0.2 has no exact
    // binary form, hence the comparison with a tolerance.
    EXPECT_FLOAT_EQ(other.m_pointCollisionRadius.GetValue(), 0.2f);
    Edit(wrapper, kAttributes, "Flip Normals", 0.0f);
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(node.m_flipNormals, 0);
    // The given node keeps the 1 from its own update, although the document has since gone back to
    // 0 and the wrapper's node has followed.
    EXPECT_EQ(other.m_flipNormals, 1);
}

TEST(EventRayCollisionWrapperTest, RayCollisionShowsSwitchesAndTakesShaders)
{
    FwdParticleGPURayCollisionAffectorNode wrapper;
    // The wrapper is not initialised here: the widget and resource class answers have to be there
    // before Initialise has run.
    for (const char* name : {"Flip Normals", "Double Sided", "Dynamic Collision Objects"})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, name).m_widget,
                  WrapperQueries::kWidgetSwitch) << name;
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              kShaderResourceClasses);
}

} // namespace
} // namespace Halvenmark::FwdFX
