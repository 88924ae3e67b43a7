/*
 * Drives the photon visualiser's wrapper by attribute name and reads the results from the engine
 * node behind GetNode(). The declarations are checked on a wrapper made through its registry row,
 * while the other tests construct one directly and call Initialise before editing. Edits go in as
 * floats, UpdateEngineNode(nullptr) then brings the wrapper's own engine node up to date, and
 * HandleEvent clears that node's running state.
 */
#include "FwdFX/GlobalIllumination/FwdPhotonVisualiserNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FXBase/Document/Event.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The photon visualiser's document side: its declarations and queries, the
// counts it clamps on the way to the engine node, its envelopes, and the
// events that start the photons again.
namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Declared;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kClassId = "37615137-F820-4BD9-B116-A3FAB565F73F";

TEST(PhotonVisualiserWrapperTest, DeclaresItsAttributesAndAnswersItsQueries)
{
    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(kClassId);
    // Asserted before the static_cast below, which would be undefined on a null or differently
    // typed row.
    ASSERT_NE(dynamic_cast<FwdPhotonVisualiserNode*>(row.Get()), nullptr);
    FwdPhotonVisualiserNode& node = *static_cast<FwdPhotonVisualiserNode*>(row.Get());
    // The comparison covers order and count as well as names and defaults, so adding or moving an
    // attribute means changing this list.
    EXPECT_EQ(Declared(node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Emission Active = 1", "Emission Rate = 100",
                                        "Roughness Scale = 1", "Grow Rate = 1", "Fade Start Time = 10",
                                        "Fade Duration = 1", "Pre-Roll Time = 0", "Max Num Photons = 1000",
                                        "Max Num Bounces = 4", "Num Paths Per Ray = 10",
                                        "Continuous Raycasting = 0"}));
    EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, "Continuous Raycasting").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_STREQ(node.GetNodeTypeName(), "Photon Visualiser");
    // Divisibility, not equality: with a class id of 6, a node id of 6 or 30 would pass and 10
    // would fail.
    EXPECT_EQ(node.GetNode().GetNodeTypeId() % Fwd::PhotonVisualiserNode::m_nodeTypeId, 0u);
}

TEST(PhotonVisualiserWrapperTest, CountsAreClampedOnTheWayToTheEngineNode)
{
    struct Case
    {
        float photons, bounces, paths;
        uint32_t storedPhotons, storedBounces, storedPaths;
    };
    // Paths per ray keep the wrapper's bound of 512; the iteration itself
    // uses at most 256 of them.
    const Case cases[] = {{0.0f, 0.0f, 0.0f, 1, 1, 1},
                          {70000.0f, 600.0f, 300.0f, 65536, 512, 300},
                          {-5.0f, 12.0f, 600.0f, 1, 12, 512},
                          {1000.0f, 4.0f, 10.0f, 1000, 4, 10}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.photons);
        // A new wrapper for each row keeps one row's edits from reaching the next.
        auto held = Core::MakeRefAdopted(new FwdPhotonVisualiserNode());
        FwdPhotonVisualiserNode& node = *held;
        ASSERT_TRUE(node.Initialise());
        Edit(node, kAttributes, "Max Num Photons", c.photons);
        Edit(node, kAttributes, "Max Num Bounces", c.bounces);
        Edit(node, kAttributes, "Num Paths Per Ray", c.paths);
        node.UpdateEngineNode(nullptr);
        const Fwd::PhotonVisualiserNode& engine = node.GetNode();
        // Zero and -5 are both stored as 1, so a negative count has to be bounded before it
        // becomes unsigned. At the other end 70000 is stored as 65536.
        EXPECT_EQ(engine.m_maxNumPhotons, c.storedPhotons);
        EXPECT_EQ(engine.m_maxNumBounces, c.storedBounces);
        EXPECT_EQ(engine.m_numPathsPerRay, c.storedPaths);
        // Storing and using have separate bounds: 600 is stored as 512 and used as 256, 300 is
        // stored as 300 and also used as 256, and 10 stays 10 in both.
        EXPECT_EQ(Fwd::PhotonVisualiserNode::UsedPathsPerRay(engine.m_numPathsPerRay),
                  std::min(c.storedPaths, 256u));
    }
}

TEST(PhotonVisualiserWrapperTest, EditsReachTheEngineNodeAndEventsResetIt)
{
    auto held = Core::MakeRefAdopted(new FwdPhotonVisualiserNode());
    FwdPhotonVisualiserNode& node = *held;
    ASSERT_TRUE(node.Initialise());
    Fwd::PhotonVisualiserNode& engine = node.GetNode();
    Edit(node, kAttributes, "Continuous Raycasting", 1.0f);
    node.UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_continuousRaycasting, 1u);
    EXPECT_EQ(engine.m_shader, nullptr);
    // The seven values differ from one another and from the declared defaults, so an attribute
    // wired to the wrong envelope, or not wired at all, shows up.
    Testing::ExpectEditsReachEnvelopes(node, kAttributes,
                                       {{"Emission Active", 0.25f, &engine.m_emissionActive},
                                        {"Emission Rate", 30.0f, &engine.m_emissionRate},
                                        {"Roughness Scale", 0.5f, &engine.m_roughnessScale},
                                        {"Grow Rate", 2.0f, &engine.m_growRate},
                                        {"Fade Start Time", 3.0f, &engine.m_fadeStartTime},
                                        {"Fade Duration", 0.75f, &engine.m_fadeDuration},
                                        {"Pre-Roll Time", 0.35f, &engine.m_preRollTime}});
    for (int kind = 0; kind < 2; ++kind)
    {
        // Set again on each pass, since the first event has already zeroed both fields and the
        // second would otherwise have nothing to clear.
        engine.m_emissionAccumulator = 3.5f;
        engine.m_photonOutputOffset = 17;
        FXBase::ResetStateEvent reset;
        FXBase::OutOfRangeEvent outOfRange;
        // The cast gives the conditional a common type; pointers to two different event classes
        // would not compile here.
        node.HandleEvent(kind == 0 ? static_cast<FXBase::Event*>(&reset) : &outOfRange);
        EXPECT_EQ(engine.m_emissionAccumulator, 0.0f) << kind;
        EXPECT_EQ(engine.m_photonOutputOffset, 0u) << kind;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
