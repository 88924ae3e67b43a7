/*
 * Checks the rigid-body wrappers against the engine nodes they drive: the effector, the root
 * solver, the force affector, the body and the two colliders. The first tests compare declared
 * properties and editor answers with fixed tables. The later ones call Initialise, which pushes
 * the property defaults into the engine node, then edit properties by group and name and read the
 * node's members or envelopes. The last tests use a project fixture with a document, for compiled
 * shaders and for loading stored nodes. Wrappers are local to each test, so no edit carries over
 * from one test to another.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Node.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/RigidBodies/RigidBodyColliderNodes.h"
#include "Fwd/RigidBodies/RigidBodyMoEffectorNode.h"
#include "Fwd/RigidBodies/RigidBodyNode.h"
#include "Fwd/RigidBodies/RigidBodyRootNode.h"
#include "FwdFX/RigidBodies/FwdRigidBodyColliderNodes.h"
#include "FwdFX/RigidBodies/FwdRigidBodyMoEffectorNode.h"
#include "FwdFX/RigidBodies/FwdRigidBodyNode.h"
#include "FwdFX/RigidBodies/FwdRigidBodySolverNode.h"
#include "FwdFX/WrapperQueries.h"
#include "PhysicsWrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::CompiledShaderResource;
using Testing::Edit;
using Testing::Joined;
using Testing::kAttributes;
using Testing::Options;
using Testing::PhysicsRows;
using Testing::PropertyTable;

// Group names as the wrappers declare them. A property is found by group and name together, so
// these must match the declared text exactly.
constexpr const char* kPhysics = "Physics Attributes";
constexpr const char* kEffectorTransform = "Effector Transform";

// ---- Declared properties ------------------------------------------------------------------

TEST(RigidBodyWrappersTest, EachWrapperDeclaresItsGoldenTableInOrder)
{
    // The wrappers are tabulated as constructed, without Initialise: properties and their default
    // texts exist before anything reaches the engine. The cases below hold references, so these
    // locals must outlive the table.
    FwdRigidBodyMoEffectorNode effector;
    FwdRigidBodySolverNode root;
    FwdRigidBodyForceAffectorNode force;
    FwdRigidBodyNode body;
    FwdRigidBodyProceduralNode procedural;
    FwdRigidBodyMeshNode mesh;
    struct Case
    {
        const char* name;
        FXBase::PropertyManager& node;
        std::vector<std::string> table;
    };
    // A row reads group / name : type = default. Defaults are compared as text, so "1" and "1.0"
    // are different answers, and the order of rows counts too. Joined appends the shared physics
    // rows for the effector, the body and both colliders; the root and the force affector declare
    // none.
    const Case cases[] = {
        {"effector",
         effector,
         Joined({"Attributes / Blend Amount : float = 1",
                 "Attributes / Space : int = 0",
                 "Attributes / Shader : resource = 0",
                 "Attributes / Mode : int = 2",
                 "Attributes / Shape Type : int = 4",
                 "Attributes / Max Velocity : float = 20",
                 "Attributes / Max Angular Velocity : float = 10",
                 "Attributes / Dampening : float = 0",
                 "Attributes / Gravity : float = 9.8",
                 "Attributes / Floor Collision Enabled : int = 1",
                 "Attributes / Floor Height : float = 0",
                 "Attributes / Show Rigid Bodies : int = 0",
                 "Effector Transform / Apply To Position : int = 1",
                 "Effector Transform / Apply To Rotation : int = 1"},
                PhysicsRows())},
        {"root",
         root,
         {"Attributes / Gravity : float = 9.8", "Attributes / Floor Collision Enabled : int = 1",
          "Attributes / Floor Height : float = 0", "Attributes / Max Velocity : float = 20",
          "Attributes / Max Angular Velocity : float = 10", "Attributes / Dampening : float = 0",
          "Attributes / Update Frame Rate : float = 240", "Attributes / Min Update Steps : int = 1",
          "Attributes / Shader : resource = 0"}},
        {"force affector",
         force,
         {"Attributes / Amount : float = 1.0", "Attributes / Mode : int = 0", "Attributes / Falloff Mode : int = 0",
          "Attributes / Inner Radius : float = 0.0", "Attributes / Outer Radius : float = 10.0",
          "Attributes / Randomness : float = 0.0", "Attributes / Shader : resource = 0"}},
        {"body",
         body,
         Joined({"Attributes / Mode : int = 0", "Attributes / Shape : int = 0", "Attributes / Radius : float = 1.0",
                 "Attributes / Size X : float = 1.0", "Attributes / Size Y : float = 1.0",
                 "Attributes / Size Z : float = 1.0", "Attributes / Show Rigid Body : int = 0",
                 "Attributes / Transform For Rendering Only (Faster) : int = 0"},
                PhysicsRows())},
        {"procedural", procedural, Joined({"Attributes / Shader : resource = 0"}, PhysicsRows())},
        {"mesh", mesh, Joined({"Attributes / Mode : int = 0", "Attributes / Shader : resource = 0"}, PhysicsRows())},
    };
    // All three groups are requested for each wrapper, so a wrapper that gained an effector
    // transform or physics group by mistake would show extra rows and fail.
    for (const Case& c : cases)
        EXPECT_EQ(PropertyTable(c.node, {kAttributes, kEffectorTransform, kPhysics}), c.table) << c.name;
}

TEST(RigidBodyWrappersTest, ChoicesSwitchesAndShaderClassesAnswerAsListed)
{
    FwdRigidBodyMoEffectorNode effector;
    FwdRigidBodySolverNode root;
    FwdRigidBodyForceAffectorNode force;
    FwdRigidBodyNode body;
    FwdRigidBodyProceduralNode procedural;
    FwdRigidBodyMeshNode mesh;
    struct OptionCase
    {
        FXBase::PropertyManager& node;
        const char* property;
        const char* options;
    };
    // An option string lists value:label pairs split by bars. The values are what the property
    // stores: choosing "Dynamic After Collision" stores 3.
    const OptionCase options[] = {
        {effector, "Mode", "0:Static|1:Kinematic|2:Dynamic|3:Dynamic After Collision"},
        {effector, "Shape Type", "0:Boxes|1:Spheres|2:Input 3D Objects|3:Chunked 3D Object|4:Cloned Objects"},
        {force, "Mode", "0:Directional Force|1:Repel|2:Attract"},
        {force, "Falloff Mode", "0:Infinite|1:Spherical"},
        {body, "Mode", "0:Static|1:Kinematic|2:Dynamic"},
        {body, "Shape", "0:Sphere|1:Plane|2:Box|3:3D Object (Convex Hull)"},
        // Shown as a list, but the mesh collider has no modes to offer.
        {mesh, "Mode", ""},
    };
    for (const OptionCase& c : options)
    {
        EXPECT_EQ(Options(c.node, kAttributes, c.property), c.options) << c.property;
        EXPECT_EQ(Ask(c.node, FXBase::kQueryWidget, kAttributes, c.property).m_widget, FXBase::kWidgetChoice)
            << c.property;
    }

    struct SwitchCase
    {
        FXBase::PropertyManager& node;
        const char* group;
        const char* property;
    };
    // These properties are declared as int like the choices above, so the widget answer is what
    // lets the editor show them as switches instead of lists.
    const SwitchCase switches[] = {
        {effector, kAttributes, "Floor Collision Enabled"},  {effector, kAttributes, "Show Rigid Bodies"},
        {effector, kEffectorTransform, "Apply To Position"}, {effector, kEffectorTransform, "Apply To Rotation"},
        {root, kAttributes, "Floor Collision Enabled"},      {body, kAttributes, "Show Rigid Body"},
        {body, kAttributes, "Transform For Rendering Only (Faster)"},
    };
    for (const SwitchCase& c : switches)
        EXPECT_EQ(Ask(c.node, FXBase::kQueryWidget, c.group, c.property).m_widget, WrapperQueries::kWidgetSwitch)
            << c.property;

    // The body is left out because it declares no "Shader" property.
    for (FXBase::PropertyManager* node : std::initializer_list<FXBase::PropertyManager*>{
             &effector, &root, &force, &procedural, &mesh})
        EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
                  Testing::kShaderResourceClasses);
}

// ---- The effector ---------------------------------------------------------------------------

// A new effector simulates dynamic cloned objects over a floor at 0 under
// gravity 9.8, and its speed limit is its own 20, not the engine's 10.
TEST(RigidBodyWrappersTest, NewEffectorReachesItsEngineNodeWithTheDocumentDefaults)
{
    FwdRigidBodyMoEffectorNode wrapper;
    Fwd::RigidBodyMoEffectorNode& node = wrapper.GetNode();
    // Read before Initialise, these are the engine node's own defaults. They differ from the
    // document's 20 and cloned objects, so the checks further down prove that Initialise overwrote
    // them.
    EXPECT_FLOAT_EQ(node.m_maxVelocity.GetValue(), 10.0f);
    EXPECT_EQ(node.m_shapeType, Fwd::RigidBodyMoEffectorNode::kInput3DObjects);
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(node.m_mode, Fwd::RigidBodyMoEffectorNode::kDynamic);
    EXPECT_EQ(node.m_shapeType, Fwd::RigidBodyMoEffectorNode::kClonedObjects);
    EXPECT_EQ(node.m_floorCollisionEnabled, 1);
    EXPECT_EQ(node.m_showRigidBodies, 0);
    // Both apply switches default to 1, and position adds 1 and rotation adds 2, which makes 3.
    EXPECT_EQ(node.m_applyMask, 3);
    EXPECT_FLOAT_EQ(node.m_floorHeight.GetValue(), 0.0f);
    EXPECT_FLOAT_EQ(node.m_gravity.GetValue(), 9.8f);
    EXPECT_FLOAT_EQ(node.m_maxVelocity.GetValue(), 20.0f);
    EXPECT_FLOAT_EQ(node.m_physics.m_friction.GetValue(), 0.05f);
    // No shader resource has been chosen, so the wrapper hands over none.
    EXPECT_EQ(node.m_solver.m_effect, nullptr);
    EXPECT_EQ(wrapper.GetEngineEffector(), &node);
}

TEST(RigidBodyWrappersTest, ApplySwitchesMakeTheEffectorsMask)
{
    FwdRigidBodyMoEffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // Position is the bit worth 1 and rotation the bit worth 2. With position off and rotation on
    // the mask is 2; with both off it is 0 and the effector applies neither.
    const struct
    {
        float position;
        float rotation;
        int32_t mask;
    } cases[] = {{1, 1, 3}, {0, 1, 2}, {1, 0, 1}, {0, 0, 0}};
    for (const auto& c : cases)
    {
        Edit(wrapper, kEffectorTransform, "Apply To Position", c.position);
        Edit(wrapper, kEffectorTransform, "Apply To Rotation", c.rotation);
        EXPECT_EQ(wrapper.GetNode().m_applyMask, c.mask) << c.position << " " << c.rotation;
    }
}

TEST(RigidBodyWrappersTest, EditsReachTheEffectorsEnvelopesAndMembers)
{
    FwdRigidBodyMoEffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::RigidBodyMoEffectorNode& node = wrapper.GetNode();
    // Each entry pairs a property with the value to set and the envelope that must receive it. The
    // values differ from the declared defaults and from each other, so an edit that went nowhere
    // or reached the wrong envelope would show.
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Max Velocity", 3.0f, &node.m_maxVelocity},
                                        {"Max Angular Velocity", 4.0f, &node.m_maxAngularVelocity},
                                        {"Dampening", 0.25f, &node.m_dampening},
                                        {"Gravity", 1.5f, &node.m_gravity},
                                        {"Floor Height", -2.0f, &node.m_floorHeight}});
    // The three spins get different values so that swapped axes cannot pass.
    Testing::ExpectEditsReachEnvelopes(wrapper, kPhysics,
                                       {{"Friction", 0.3f, &node.m_physics.m_friction},
                                        {"Bounciness", 0.7f, &node.m_physics.m_bounciness},
                                        {"Density", 2.0f, &node.m_physics.m_density},
                                        {"Spin X", 0.1f, &node.m_physics.m_spinX},
                                        {"Spin Y", 0.2f, &node.m_physics.m_spinY},
                                        {"Spin Z", 0.3f, &node.m_physics.m_spinZ}});
    // Edit takes a float even for int properties. Each value here differs from its default: mode
    // goes from 2 to 3, shape type from 4 to 1, floor collision from 1 to 0 and showing from 0 to
    // 1.
    Edit(wrapper, kAttributes, "Mode", 3.0f);
    Edit(wrapper, kAttributes, "Shape Type", 1.0f);
    Edit(wrapper, kAttributes, "Floor Collision Enabled", 0.0f);
    Edit(wrapper, kAttributes, "Show Rigid Bodies", 1.0f);
    EXPECT_EQ(node.m_mode, Fwd::RigidBodyMoEffectorNode::kDynamicAfterCollision);
    EXPECT_EQ(node.m_shapeType, Fwd::RigidBodyMoEffectorNode::kSpheres);
    EXPECT_EQ(node.m_floorCollisionEnabled, 0);
    EXPECT_EQ(node.m_showRigidBodies, 1);
}

// Under a rigid-body root the root's gravity, floor and speed limits
// apply: the effector shows its own disabled there and only there.
TEST(RigidBodyWrappersTest, EffectorSettingsTheRootOverridesAreDisabledUnderARoot)
{
    FwdRigidBodyMoEffectorNode wrapper;
    Fwd::RigidBodyRootNode root;
    Fwd::RigidBodyForceAffectorNode otherParent;
    // Dampening is missing on purpose: the root declares one too, yet the effector's own stays
    // enabled under it, as checked in the loop.
    const char* overridden[] = {"Gravity", "Floor Collision Enabled", "Floor Height", "Max Velocity",
                                "Max Angular Velocity"};
    // No parent and a parent of another type must both leave the settings enabled, so the answer
    // has to depend on the parent's type and not just on there being one.
    const struct
    {
        Scenegraph::BaseNode* parent;
        bool enabled;
    } cases[] = {{nullptr, true}, {&otherParent, true}, {&root, false}};
    for (const auto& c : cases)
    {
        // The parent is an engine node, so the wrapper's engine node is what gets attached. No
        // Initialise or edit follows: the answer must come from the current parent at the time of
        // the query.
        if (c.parent)
            c.parent->AddChild(&wrapper.GetNode());
        for (const char* name : overridden)
            EXPECT_EQ(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, name).m_kind12Flag, c.enabled) << name;
        // The effector's own settings stay editable everywhere.
        EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, "Dampening").m_kind12Flag);
        EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, "Mode").m_kind12Flag);
        // Detached again so that the next case starts without a parent, and so that neither parent
        // still lists the node when the locals are destroyed.
        if (c.parent)
            c.parent->RemoveChild(&wrapper.GetNode());
    }
}

TEST(RigidBodyWrappersTest, EffectorFalloffGroupIsIrrelevant)
{
    FwdRigidBodyMoEffectorNode wrapper;
    FXBase::PropertyGroup* falloff = wrapper.FindGroup(Testing::kFalloff);
    ASSERT_NE(falloff, nullptr);
    // Without this check an empty group would let the loop below pass without testing anything.
    ASSERT_GT(falloff->GetNumProperties(), 0);
    for (int32_t i = 0; i < falloff->GetNumProperties(); ++i)
    {
        // The query is filled in by hand because the loop already holds the property itself and
        // has no need to look it up by group and name.
        FXBase::PropertyQuery query;
        query.m_kind = FXBase::kQueryFlag14;
        query.m_property = falloff->GetProperty(i);
        wrapper.QueryProperty(query);
        EXPECT_FALSE(query.m_kind14Flag) << falloff->GetProperty(i)->GetName();
    }
    // The counterpart: a property outside the falloff group must still count as relevant, so an
    // effector that answered false for everything would fail here.
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag14, kAttributes, "Gravity").m_kind14Flag);
}

TEST(RigidBodyWrappersTest, EffectorAnswersItsBasesApplyModes)
{
    // The effector declares none of them: stand-ins of the names stand for
    // the ones a derived effector's transform group would hold.
    int32_t storage[3] = {};
    FwdRigidBodyMoEffectorNode wrapper;
    const char* names[] = {"Position Apply Mode", "Rotation Apply Mode", "Scale Apply Mode"};
    for (int32_t i = 0; i < 3; ++i)
    {
        // The added properties point into storage, which is declared before the wrapper and
        // therefore outlives it. Their group is neither of the effector's own, so the answers can
        // depend only on the property's name.
        wrapper.AddIntProperty("Stand-in", names[i], "0", &storage[i]);
        EXPECT_EQ(Options(wrapper, "Stand-in", names[i]), "0:Add|1:Multiply|2:Replace") << names[i];
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Stand-in", names[i]).m_widget, FXBase::kWidgetChoice);
    }
}

// ---- The root ---------------------------------------------------------------------------------

TEST(RigidBodyWrappersTest, RootMinUpdateStepsIsKeptBetweenOneAndAHundred)
{
    FwdRigidBodySolverNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // The engine value is the stored one clamped to 1 through 100: 0 and -3 become 1, 250 becomes
    // 100, and 2, 50 and 100 pass unchanged. Both limits are covered from inside and outside.
    const struct
    {
        float stored;
        int32_t engine;
    } cases[] = {{0, 1}, {1, 1}, {-3, 1}, {2, 2}, {50, 50}, {100, 100}, {250, 100}};
    for (const auto& c : cases)
    {
        Edit(wrapper, kAttributes, "Min Update Steps", c.stored);
        EXPECT_EQ(wrapper.GetNode().m_minUpdateSteps, c.engine) << c.stored;
    }
}

TEST(RigidBodyWrappersTest, RootEditsReachItsEnvelopesAndFloorFlag)
{
    FwdRigidBodySolverNode wrapper;
    Fwd::RigidBodyRootNode& node = wrapper.GetNode();
    ASSERT_TRUE(wrapper.Initialise());
    // The root's declared default of 20 has to arrive through Initialise before any edit is made.
    EXPECT_FLOAT_EQ(node.m_maxVelocity.GetValue(), 20.0f);
    // As with the effector, the values all differ from the declared defaults, for example 120 for
    // a frame rate that starts at 240, so each pass needs a real transfer.
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Gravity", 2.0f, &node.m_gravity},
                                        {"Floor Height", -1.5f, &node.m_floorHeight},
                                        {"Max Velocity", 5.0f, &node.m_maxVelocity},
                                        {"Max Angular Velocity", 6.0f, &node.m_maxAngularVelocity},
                                        {"Dampening", 0.5f, &node.m_dampening},
                                        {"Update Frame Rate", 120.0f, &node.m_updateFrameRate}});
    // The floor switch is a plain member and not an envelope, so it is checked apart from the list
    // above. It starts at 1, which makes 0 a visible change.
    Edit(wrapper, kAttributes, "Floor Collision Enabled", 0.0f);
    EXPECT_EQ(node.m_floorCollisionEnabled, 0);
    EXPECT_EQ(wrapper.GetColour(), 0xA86F7Fu);
}

// ---- Bodies and colliders ---------------------------------------------------------------------

TEST(RigidBodyWrappersTest, RenderingOnlySwitchClearsTheBodysReadBack)
{
    FwdRigidBodyNode wrapper;
    Fwd::RigidBodyNode& node = wrapper.GetNode();
    // The flag is the reverse of the switch. The engine node starts at 0; the switch defaults to 0
    // as well, so Initialise turns read back on. Setting the switch to 1 clears the flag and
    // setting it back to 0 restores it.
    EXPECT_EQ(node.m_readBack, 0);
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(node.m_readBack, 1);
    Edit(wrapper, kAttributes, "Transform For Rendering Only (Faster)", 1.0f);
    EXPECT_EQ(node.m_readBack, 0);
    Edit(wrapper, kAttributes, "Transform For Rendering Only (Faster)", 0.0f);
    EXPECT_EQ(node.m_readBack, 1);
    // The engine's own default shows the body; a new wrapper does not.
    EXPECT_EQ(node.m_showRigidBody, 0);
}

TEST(RigidBodyWrappersTest, BodyEditsReachItsEnvelopesAndMembers)
{
    FwdRigidBodyNode wrapper;
    Fwd::RigidBodyNode& node = wrapper.GetNode();
    ASSERT_TRUE(wrapper.Initialise());
    // The three sizes share a default of 1.0, so distinct values are needed to tell the axes
    // apart.
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Radius", 0.25f, &node.m_radius},
                                        {"Size X", 2.0f, &node.m_sizeX},
                                        {"Size Y", 3.0f, &node.m_sizeY},
                                        {"Size Z", 4.0f, &node.m_sizeZ}});
    Testing::ExpectEditsReachEnvelopes(wrapper, kPhysics, {{"Bounciness", 0.9f, &node.m_physics.m_bounciness}});
    // The stored numbers must agree with the engine's enumerators: mode 2 is dynamic and shape 3
    // is the convex hull, the same order as in the option lists.
    Edit(wrapper, kAttributes, "Mode", 2.0f);
    Edit(wrapper, kAttributes, "Shape", 3.0f);
    Edit(wrapper, kAttributes, "Show Rigid Body", 1.0f);
    EXPECT_EQ(node.m_mode, Fwd::RigidBodyNode::kDynamic);
    EXPECT_EQ(node.m_shape, Fwd::RigidBodyNode::kConvexHull);
    EXPECT_EQ(node.m_showRigidBody, 1);
}

// Sizes that the chosen shape does not use are shown disabled.
TEST(RigidBodyWrappersTest, ShapeAndFalloffDecideWhichSizesAreEnabled)
{
    FwdRigidBodyNode body;
    FwdRigidBodyForceAffectorNode force;
    ASSERT_TRUE(body.Initialise());
    ASSERT_TRUE(force.Initialise());
    // Each case edits its choice first and then asks, so no case depends on the one before it. A
    // sphere (0) needs just the radius and a box (2) just the three sizes; a plane (1) and a
    // convex hull (3) use none of the four. For the force affector, infinite falloff (0) disables
    // both radii and spherical falloff (1) enables them.
    const struct
    {
        FXBase::PropertyManager& node;
        const char* choice;
        float value;
        std::vector<const char*> enabled;
        std::vector<const char*> disabled;
    } cases[] = {
        {body, "Shape", 0, {"Radius"}, {"Size X", "Size Y", "Size Z"}},
        {body, "Shape", 1, {}, {"Radius", "Size X", "Size Y", "Size Z"}},
        {body, "Shape", 2, {"Size X", "Size Y", "Size Z"}, {"Radius"}},
        {body, "Shape", 3, {}, {"Radius", "Size X", "Size Y", "Size Z"}},
        {force, "Falloff Mode", 0, {"Amount", "Randomness"}, {"Inner Radius", "Outer Radius"}},
        {force, "Falloff Mode", 1, {"Inner Radius", "Outer Radius"}, {}},
    };
    for (const auto& c : cases)
    {
        // The answer follows the edited value at once; no Update is called between the edit and
        // the query.
        Edit(c.node, kAttributes, c.choice, c.value);
        for (const char* name : c.enabled)
            EXPECT_TRUE(Ask(c.node, FXBase::kQueryFlag12, kAttributes, name).m_kind12Flag) << c.value << name;
        for (const char* name : c.disabled)
            EXPECT_FALSE(Ask(c.node, FXBase::kQueryFlag12, kAttributes, name).m_kind12Flag) << c.value << name;
    }
}

TEST(RigidBodyWrappersTest, ForceAffectorEditsReachItsEnvelopesAndModes)
{
    FwdRigidBodyForceAffectorNode wrapper;
    Fwd::RigidBodyForceAffectorNode& node = wrapper.GetNode();
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(wrapper.GetName(), "Force Affector");
    // The inner and outer radius get different values, 1 and 3, so that a swap of the two would be
    // noticed.
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Amount", 2.0f, &node.m_amount},
                                        {"Inner Radius", 1.0f, &node.m_innerRadius},
                                        {"Outer Radius", 3.0f, &node.m_outerRadius},
                                        {"Randomness", 0.5f, &node.m_randomness}});
    // Mode 2 stands for attract and falloff 1 for spherical. Both start at 0, so the enumerators
    // below can be reached only through the edits.
    Edit(wrapper, kAttributes, "Mode", 2.0f);
    Edit(wrapper, kAttributes, "Falloff Mode", 1.0f);
    EXPECT_EQ(node.m_forceMode, Fwd::RigidBodyForceAffectorNode::kAttract);
    EXPECT_EQ(node.m_falloffMode, Fwd::RigidBodyForceAffectorNode::kSpherical);
}

TEST(RigidBodyWrappersTest, ColliderPhysicsGroupsReachTheirEngineBlocks)
{
    FwdRigidBodyProceduralNode procedural;
    FwdRigidBodyMeshNode mesh;
    ASSERT_TRUE(procedural.Initialise());
    ASSERT_TRUE(mesh.Initialise());
    // Each collider has its own physics block in its own engine node. A few properties of each are
    // enough to show that the group is bound to that node and not to the other collider's.
    Testing::ExpectEditsReachEnvelopes(procedural, kPhysics,
                                       {{"Friction", 0.4f, &procedural.GetNode().m_physics.m_friction},
                                        {"Spin Z", 0.5f, &procedural.GetNode().m_physics.m_spinZ}});
    Testing::ExpectEditsReachEnvelopes(mesh, kPhysics,
                                       {{"Density", 3.0f, &mesh.GetNode().m_physics.m_density},
                                        {"Spin Y", 0.5f, &mesh.GetNode().m_physics.m_spinY}});
    // The mesh collider's mode is stored and drives nothing.
    Edit(mesh, kAttributes, "Mode", 2.0f);
    // Reads the property itself, since there is no engine member in which the edit could be seen.
    EXPECT_EQ(Testing::Number(mesh, kAttributes, "Mode")->GetChannelValue(0), 2.0f);
}

// ---- Shaders and old projects -------------------------------------------------------------------

using RigidBodyProjectTest = Testing::ProjectFixture;

// Each "Shader" hands its compiled effect to the engine node; clearing it
// puts none there, so the solver falls back to its shared effect.
TEST_F(RigidBodyProjectTest, ShadersReachTheirEngineMembersAndClearToNone)
{
    // Declared before the wrappers, so the shader and its compiled effect are destroyed after them
    // and outlast the pointers the engine nodes hold.
    CompiledShaderResource shader(*m_document);
    FwdRigidBodyMoEffectorNode effector;
    FwdRigidBodySolverNode root;
    FwdRigidBodyForceAffectorNode force;
    FwdRigidBodyProceduralNode procedural;
    FwdRigidBodyMeshNode mesh;
    // The engine members differ in name and place, so each case carries a function that reads its
    // own. It reads at the time of the call: a pointer copied into the table would still hold the
    // value from before the assignment.
    struct Case
    {
        const char* name;
        FXBase::Effect& wrapper;
        std::function<Fwd::BaseShader*()> inUse;
    };
    // The rigid body itself has no entry because it takes no shader.
    const Case cases[] = {
        {"effector", effector, [&] { return effector.GetNode().m_solver.m_effect; }},
        {"root", root, [&] { return root.GetNode().m_solver.m_effect; }},
        {"force", force, [&] { return force.GetNode().m_currentShader; }},
        {"procedural", procedural, [&] { return procedural.GetNode().m_currentTemplate; }},
        {"mesh", mesh, [&] { return mesh.GetNode().m_currentShader; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.wrapper.Initialise());
        // Null before the assignment, so the match after it must come from the assignment and not
        // from a leftover default.
        EXPECT_EQ(c.inUse(), nullptr);
        CompiledShaderResource::Assign(c.wrapper, kAttributes, "Shader", true);
        EXPECT_EQ(c.inUse(), shader.instance.Get());
        // The flag false clears the property again. The engine member must follow to null and not
        // keep the effect it was given before.
        CompiledShaderResource::Assign(c.wrapper, kAttributes, "Shader", false);
        EXPECT_EQ(c.inUse(), nullptr);
    }
}

// Projects that stored the apply switches among the attributes load them
// into the effector's transform group.
TEST_F(RigidBodyProjectTest, ApplySwitchesStoredUnderAttributesLoad)
{
    // A stored node whose attributes group holds both an apply switch, which now belongs to
    // another group, and "Gravity", which still lives there. "Gravity" serves as the control:
    // redirecting the switch must not disturb its neighbours. It is stored as an int element
    // although the property is a float, and must still load as 3.
    const std::string text = Testing::StoredNode("D2AA9CCA-17E3-410B-B499-2F692AFB6208", kAttributes,
                                                 Testing::IntPropertyElement("Apply To Position", "0") +
                                                     Testing::IntPropertyElement("Gravity", "3"));
    // The reference keeps the node alive; wrapper below is a plain pointer into it.
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* wrapper = dynamic_cast<FwdRigidBodyMoEffectorNode*>(loaded.Get());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_TRUE(wrapper->Initialise());
    EXPECT_EQ(Testing::Number(*wrapper, kEffectorTransform, "Apply To Position")->GetChannelValue(0), 0.0f);
    // Position was stored as 0 and rotation was not stored, so rotation keeps its default of 1 and
    // the mask is 2. That shows the loaded switch reaches the engine and not just the property.
    EXPECT_EQ(wrapper->GetNode().m_applyMask, 2);
    EXPECT_EQ(Testing::Number(*wrapper, kAttributes, "Gravity")->GetChannelValue(0), 3.0f);
}

} // namespace
} // namespace Halvenmark::FwdFX
