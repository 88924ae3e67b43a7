/*
 * Edits the stored properties of a flock wrapper and reads its engine node, following the separate
 * routes by which values arrive. The tests run UpdateEnvelopes before they read the envelopes of
 * the own node, find the plain mode numbers there right after the edit, and call Update before
 * they read the grid resolution and the curve. UpdateEngineNode can bring another flock node up to
 * the stored state in one call. The registry row and the editor answers are checked apart from
 * this, without initialising a wrapper.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUFlockAffectorNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/AffectorWrapperTestSupport.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The document side of the flock affector: its row, the properties project
// files store with their defaults, what reaches the engine node it is given
// (the envelopes on edits, the grid resolution and curve every frame) and
// its editor answers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::ChoiceLabels;
using Testing::DeclaredDefaults;
using Testing::Edit;
using Testing::kAttributes;

// The menu shows "Flocking Affector"; the node itself is named by its type
// name, "Flock Affector".
TEST(FlockAffectorWrapperTest, TheRowCreatesTheWrapper)
{
    int32_t found = 0;
    // The loop goes through the whole registry and doesn't stop at the first match, so the count
    // also exposes a second row with the same class id.
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        // An index may have no row, so the pointer is tested before the id is read. Wrapping the
        // id in std::string compares the characters; comparing the bare pointers would not. Upper
        // and lower case count as different.
        if (!row || std::string(row->classId) != "90F03D36-A5AD-4e31-9804-0B22524BE12B")
            continue;
        ++found;
        EXPECT_TRUE(row->built);
        EXPECT_STREQ(row->name, "Flocking Affector");
        EXPECT_STREQ(row->description, "Particle GPU Flocking Affector");
        EXPECT_STREQ(row->category, "Particles::Affectors");
        EXPECT_EQ(row->colour, 0x535FFFu);
        std::unique_ptr<FXBase::Node> node(CreateNodeType(i));
        auto* wrapper = dynamic_cast<FwdParticleGPUFlockAffectorNode*>(node.get());
        // Leaves the test when the row made some other type, because the lines below dereference
        // the pointer.
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(wrapper->GetName(), "Flock Affector");
        EXPECT_STREQ(wrapper->GetNodeTypeName(), "Flock Affector");
        // The node has its own colour, different from the 0x535FFF of its row. The two are set
        // separately, so a change to one must not be expected in the other.
        EXPECT_EQ(wrapper->GetColour(), 0x508AFFu);
        ASSERT_NE(wrapper->GetEngineNode(), nullptr);
        EXPECT_TRUE(wrapper->GetEngineNode()->IsAKindOf(421));
    }
    // The checks above run only for a matching row, so without this count a registry that lacks
    // the id would pass.
    EXPECT_EQ(found, 1);
}

TEST(FlockAffectorWrapperTest, PropertiesReachTheAffectorItIsGiven)
{
    FwdParticleGPUFlockAffectorNode wrapper;
    EXPECT_EQ(DeclaredDefaults(wrapper, kAttributes),
              (std::vector<std::string>{
                  "Cell Size=0.2", "Weight=1.0", "Goal Seeking=5.0", "Min Goal Seek Threshold=0.0",
                  "Max Goal Seek Threshold=20.0", "Avoidance=4.0", "Cohesion=1.0", "Alignment=2.0",
                  "Cohesion Radius=1.0", "Avoidance Radius=0.1", "Visibility Angle=180.0", "Rotation Limit=500.0",
                  "Max Speed=1.0", "Min Speed=0.1", "Slowdown At Goal Distance=0.2", "Goal Movement Weight=0.4",
                  "Kinect Motion Threshold=1.0", "Mesh Goal Seeking=1.0", "Null Goal Seeking=1.0",
                  "Life Effect Coeffs=1,1,1,1", "Shader=0", "Grid Resolution=64", "Limit to 2D=0",
                  "Particle Goal Allocation Mode=0"}));
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUFlockAffectorNode& node = wrapper.GetNode();
    // The document's defaults reach the engine's envelopes.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    // Two envelopes are sampled for the defaults; the table below goes through the envelopes one
    // by one after edits.
    EXPECT_FLOAT_EQ(node.m_cellSize.GetValue(), 0.2f);
    EXPECT_FLOAT_EQ(node.m_maxGoalSeekThreshold.GetValue(), 20.0f);

    Fwd::ParticleGPUFlockAffectorNode* const n = &node;
    // A row pairs a property with a new value and the address of the envelope that must receive
    // it. The values differ from the declared defaults, and the addresses point into the wrapper's
    // own node, so they are read again after the update.
    const struct
    {
        const char* property;
        float value;
        const Scenegraph::Envelope* envelope;
    } edits[] = {
        {"Cell Size", 0.3f, &n->m_cellSize},
        {"Weight", 0.5f, &n->m_weight},
        {"Goal Seeking", 2.0f, &n->m_goalSeeking},
        {"Min Goal Seek Threshold", 0.25f, &n->m_minGoalSeekThreshold},
        {"Max Goal Seek Threshold", 30.0f, &n->m_maxGoalSeekThreshold},
        {"Avoidance", 3.0f, &n->m_avoidance},
        {"Cohesion", 1.5f, &n->m_cohesion},
        {"Alignment", 2.5f, &n->m_alignment},
        {"Cohesion Radius", 1.25f, &n->m_cohesionRadius},
        {"Avoidance Radius", 0.2f, &n->m_avoidanceRadius},
        {"Visibility Angle", 90.0f, &n->m_visibilityAngle},
        {"Rotation Limit", 200.0f, &n->m_rotationLimit},
        {"Max Speed", 4.0f, &n->m_maxSpeed},
        {"Min Speed", 0.5f, &n->m_minSpeed},
        {"Slowdown At Goal Distance", 0.75f, &n->m_slowdownAtGoalDistance},
        {"Goal Movement Weight", 0.6f, &n->m_goalMovementWeight},
        {"Kinect Motion Threshold", 1.5f, &n->m_kinectMotionThreshold},
        {"Mesh Goal Seeking", 0.7f, &n->m_meshGoalSeeking},
        {"Null Goal Seeking", 0.8f, &n->m_nullGoalSeeking},
    };
    // The edits are made first, then one update runs, then the results are read. In this order an
    // edit that disturbs the envelope of an earlier one shows up as well.
    for (const auto& e : edits)
        Edit(wrapper, kAttributes, e.property, e.value);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    for (const auto& e : edits)
        EXPECT_FLOAT_EQ(e.envelope->GetValue(), e.value) << e.property;

    Edit(wrapper, kAttributes, "Limit to 2D", 1.0f);
    Edit(wrapper, kAttributes, "Particle Goal Allocation Mode", 1.0f);
    // These two are plain numbers and not envelopes: they are in the engine as soon as the edit is
    // made, with no update call in between.
    EXPECT_EQ(node.m_is2D, 1);
    EXPECT_EQ(node.m_goalAllocationMode, 1);
    EXPECT_EQ(node.m_activeShader, nullptr);

    // The resolution and the curve go over with every frame, as stored.
    Edit(wrapper, kAttributes, "Grid Resolution", 2.0f);
    Edit(wrapper, kAttributes, "Life Effect Coeffs", 0.5f, 3);
    wrapper.Update(FXBase::UpdateContext());
    // The stored 2 goes over unchanged although the menu starts at 32. Bounding is left to the
    // engine, whose ClampGridResolution turns 2 into 4.
    EXPECT_EQ(node.m_gridResolution, 2);
    EXPECT_EQ(Fwd::ParticleGPUFlockAffectorNode::ClampGridResolution(node.m_gridResolution), 4u);
    EXPECT_FLOAT_EQ(node.m_lifeEffectCoeffs[3], 0.5f);

    Fwd::ParticleGPUFlockAffectorNode other;
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_is2D, 1);
    // The new node reads 200 without another UpdateEnvelopes call, so UpdateEngineNode alone is
    // enough to bring the envelope value over.
    EXPECT_FLOAT_EQ(other.m_rotationLimit.GetValue(), 200.0f);
    // A node that is not an affector leaves the update with the own node.
    Scenegraph::Node plain;
    Edit(wrapper, kAttributes, "Limit to 2D", 0.0f);
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(node.m_is2D, 0);
    // The node written earlier keeps its 1, so falling back to the own node doesn't reach past it
    // to a previous target.
    EXPECT_EQ(other.m_is2D, 1);
}

TEST(FlockAffectorWrapperTest, ListsItsChoicesSwitchCurveAndShader)
{
    FwdParticleGPUFlockAffectorNode wrapper;
    EXPECT_EQ(ChoiceLabels(wrapper, kAttributes, "Grid Resolution"),
              (std::vector<std::string>{"32", "64", "128", "256"}));
    // The labels could be right while the numbers behind them are wrong, so the values are read
    // too. An option stores the resolution itself and not its place in the list, which fits the
    // declared default of 64.
    std::vector<int32_t> values;
    for (const FXBase::PropertyOption& option :
         Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Grid Resolution").m_options)
        values.push_back(option.value);
    EXPECT_EQ(values, (std::vector<int32_t>{32, 64, 128, 256}));
    EXPECT_EQ(ChoiceLabels(wrapper, kAttributes, "Particle Goal Allocation Mode"),
              (std::vector<std::string>{"Random", "Per Emitter"}));
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Limit to 2D").m_widget, 7);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Life Effect Coeffs").m_kind11Flag);
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Cell Size").m_kind11Flag);
    // Exactly one resource class is expected, so accepting a second one would fail here.
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              (std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"}));
}

} // namespace
} // namespace Halvenmark::FwdFX
