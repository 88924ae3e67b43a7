/*
 * Checks five image warp wrappers from their document properties down to the engine nodes they
 * drive. The three property tests compare the tail of a wrapper's declared attributes with literal
 * "name = value" strings, run ExpectWarpConventions, and then edit attributes and read the engine
 * node from GetNode. The order matters: defaults are listed before an edit can change them, and
 * ExpectWarpConventions initialises the wrapper that the later edits use. The clock test sends
 * events instead of edits, and the registry test starts from class ids and lets the node table
 * create the wrappers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdNoiseWaveWarps.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the curl noise, turbulence, sine, ripple and twirl
// warps: what each declares, what its update hands the engine node, and
// the registry rows that make them.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::NoiseWaveWarpWrapperTests {
namespace {

using Testing::kAttributes;

// Keeps the end of the declared list, so a test names just the attributes it cares about and not
// those declared before them. With 12 declared and a count of 5, entries 7 to 11 come back.
std::vector<std::string> LastDeclared(FXBase::Node& node, size_t count)
{
    const std::vector<std::string> all = Testing::Declared(node, kAttributes);
    // A list shorter than count is returned whole, because stepping an iterator back past begin()
    // is undefined. The caller's comparison then fails and prints what was declared.
    return all.size() < count ? all : std::vector<std::string>(all.end() - long(count), all.end());
}

// Alpha is affected by default, the engine node is a post effect, and the
// "Shader" takes shader resources.
void ExpectWarpConventions(FwdBaseVideoProcessingNode& wrapper, const char* displayName)
{
    // The tests share this helper, so the trace tells which wrapper a failure belongs to.
    SCOPED_TRACE(displayName);
    EXPECT_EQ(wrapper.GetName(), displayName);
    FXBase::Property* alpha = wrapper.FindProperty(FwdBaseVideoProcessingNode::kChannelsGroup, "Alpha");
    // A failed ASSERT leaves this helper alone; the calling test carries on with its next
    // statement. It also requires the helper to return void.
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->GetValueString(), "1");
    EXPECT_EQ(Testing::Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    // The wrapper stays initialised after the helper returns. The tests send their engine edits
    // afterwards without an Initialise of their own.
    ASSERT_TRUE(wrapper.Initialise());
    const auto* engine = dynamic_cast<Fwd::BasePostProcessNode*>(wrapper.GetEngineNode());
    ASSERT_NE(engine, nullptr);
    // Alpha reading "1" above and the full mask here are the document and engine sides of the same
    // default.
    EXPECT_EQ(engine->m_channelMask, Fwd::BasePostProcessNode::kAllChannels);
    // The declared default "Shader = 0" selects no resource, so the engine holds a null pointer.
    EXPECT_EQ(engine->m_shader, nullptr);
}

TEST(NoiseWaveWarpWrappersTest, CurlNoiseDeclaresItsPropertiesAndDrivesTheEngine)
{
    Core::Ref<FwdCurlNoiseImageWarpNode> wrapper = Core::MakeRefAdopted(new FwdCurlNoiseImageWarpNode);
    EXPECT_EQ(LastDeclared(*wrapper, 5),
              (std::vector<std::string>{"Displacement Amount = 0.05", "Noise Scale = 1", "Falloff Range = 1000",
                                        "Simulation Speed = 1", "Shader = 0"}));
    ExpectWarpConventions(*wrapper, "Curl Noise Warp");
    Fwd::CurlNoiseImageWarpNode& engine = wrapper->GetNode();
    // Each row gives a property name, the value to set and the engine envelope that must show it.
    // The values differ from the declared defaults, such as 0.5 against 0.05 and 3 against 1000,
    // so an edit that never arrives cannot pass.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Displacement Amount", 0.5f, &engine.m_displacementAmount},
                                        {"Noise Scale", 2.0f, &engine.m_noiseScale},
                                        {"Falloff Range", 3.0f, &engine.m_falloffRange},
                                        {"Simulation Speed", 0.25f, &engine.m_simulationSpeed}});
}

TEST(NoiseWaveWarpWrappersTest, TurbulenceAndSineCopyTheirTimeMode)
{
    Core::Ref<FwdTurbulenceImageWarpNode> turbulence = Core::MakeRefAdopted(new FwdTurbulenceImageWarpNode);
    Core::Ref<FwdSineImageWarpNode> sine = Core::MakeRefAdopted(new FwdSineImageWarpNode);
    EXPECT_EQ(LastDeclared(*turbulence, 9),
              (std::vector<std::string>{"Displacement Amount = 0.05", "Noise Scale = 1", "Lacunarity = 2",
                                        "Gain = 0.5", "Edge Fade Distance = 0.05", "Falloff Range = 1000",
                                        "Animation Rate = 1", "Update Time Mode = 1", "Shader = 0"}));
    // The sine warp declares "Animation Rate = 0" where the turbulence declares 1, and it has a
    // "Max Displacement" that the turbulence list lacks.
    EXPECT_EQ(LastDeclared(*sine, 9),
              (std::vector<std::string>{"Sine Scale Major Axis = 1", "Sine Scale Minor Axis = 1",
                                        "Displacement Amount = 0.05", "Noise Amount = 1", "Falloff Range = 1000",
                                        "Max Displacement = 10", "Animation Rate = 0", "Update Time Mode = 1",
                                        "Shader = 0"}));
    // The type name and the display name are different strings for this wrapper: "Sine Warp" here
    // and "Sine Deformer" below. The registry test compares the type name.
    EXPECT_STREQ(sine->GetNodeTypeName(), "Sine Warp");
    ExpectWarpConventions(*turbulence, "Turbulence Warp");
    ExpectWarpConventions(*sine, "Sine Deformer");
    // The casts give both list elements one pointer type; a braced list of two different pointer
    // types cannot be deduced in a range-based for.
    for (FwdBaseVideoProcessingNode* wrapper : {static_cast<FwdBaseVideoProcessingNode*>(turbulence.Get()),
                                                static_cast<FwdBaseVideoProcessingNode*>(sine.Get())})
        EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Update Time Mode"),
                  "0:Locked To Timecode|1:Running / Loopable");
    // The mode is declared as 1 and must already be in the engine before it is edited. Going down
    // to 0 afterwards shows that the value is copied, which a check for 1 alone could not tell
    // from an engine default.
    EXPECT_EQ(turbulence->GetNode().m_accumulateTime, 1);
    Testing::Load(*turbulence, "Update Time Mode", "0");
    Testing::Load(*sine, "Update Time Mode", "0");
    EXPECT_EQ(turbulence->GetNode().m_accumulateTime, 0);
    EXPECT_EQ(sine->GetNode().m_accumulateTime, 0);
    // The turbulence declares no bound: its engine keeps 10 for the volume.
    EXPECT_EQ(turbulence->GetNode().m_maxDisplacement.m_currentValue, 10.0f);
    Fwd::SineImageWarpNode& engine = sine->GetNode();
    // "Animation Rate" moves from 0 to 2 and "Max Displacement" from 10 to 0.25, so both leave
    // their declared defaults.
    Testing::ExpectEditsReachEnvelopes(*sine, kAttributes,
                                       {{"Displacement Amount", 0.5f, &engine.m_displacementAmount},
                                        {"Max Displacement", 0.25f, &engine.m_maxDisplacement},
                                        {"Animation Rate", 2.0f, &engine.m_animationRate},
                                        {"Sine Scale Minor Axis", 3.0f, &engine.m_sineScaleMinorAxis}});
    Fwd::TurbulenceImageWarpNode& noise = turbulence->GetNode();
    Testing::ExpectEditsReachEnvelopes(*turbulence, kAttributes,
                                       {{"Lacunarity", 3.0f, &noise.m_lacunarity},
                                        {"Edge Fade Distance", 0.1f, &noise.m_edgeFadeDistance},
                                        {"Animation Rate", 2.0f, &noise.m_animationRate}});
}

TEST(NoiseWaveWarpWrappersTest, RippleAndTwirlDeclareTheirPropertiesAndDriveTheEngine)
{
    Core::Ref<FwdRippleImageWarpNode> ripple = Core::MakeRefAdopted(new FwdRippleImageWarpNode);
    Core::Ref<FwdTwirlWarpNode> twirl = Core::MakeRefAdopted(new FwdTwirlWarpNode);
    // The ripple shares property names with the other warps but not their defaults: its falloff
    // range is 2 where they declare 1000, and its maximum displacement is 1 where the sine
    // declares 10.
    EXPECT_EQ(LastDeclared(*ripple, 8),
              (std::vector<std::string>{"Displacement Amount = 0.05", "Falloff Range = 2", "Max Displacement = 1",
                                        "Ripple Speed = 1", "Ripple Peak Sharpness = 2", "Ripple Scale = 1",
                                        "Ripple Repeat Rate = 5", "Shader = 0"}));
    EXPECT_EQ(LastDeclared(*twirl, 5), (std::vector<std::string>{"Radial Scale = 1", "Angle Offset = 0",
                                                                 "Centre X = 0", "Centre Y = 0", "Shader = 0"}));
    ExpectWarpConventions(*ripple, "Ripple");
    ExpectWarpConventions(*twirl, "Twirl Image Warp");
    Fwd::RippleImageWarpNode& wave = ripple->GetNode();
    Testing::ExpectEditsReachEnvelopes(*ripple, kAttributes,
                                       {{"Ripple Speed", 2.0f, &wave.m_rippleSpeed},
                                        {"Ripple Peak Sharpness", 3.0f, &wave.m_ripplePeakSharpness},
                                        {"Ripple Repeat Rate", 4.0f, &wave.m_rippleRepeatRate}});
    Fwd::TwirlImageWarpNode& turn = twirl->GetNode();
    // One number serves as both the edit and the expected envelope value, so an angle of 90 must
    // arrive as 90 without a unit conversion. The negative centre must likewise arrive without
    // being clamped to zero.
    Testing::ExpectEditsReachEnvelopes(*twirl, kAttributes,
                                       {{"Radial Scale", 2.0f, &turn.m_radialScale},
                                        {"Angle Offset", 90.0f, &turn.m_angleOffset},
                                        {"Centre X", 0.5f, &turn.m_centreX},
                                        {"Centre Y", -0.5f, &turn.m_centreY}});
}

// Out-of-range and reset-state events restart the time-driven warps'
// clocks; other events leave them running.
TEST(NoiseWaveWarpWrappersTest, ResetEventsRestartTheClocks)
{
    Core::Ref<FwdTurbulenceImageWarpNode> turbulence = Core::MakeRefAdopted(new FwdTurbulenceImageWarpNode);
    Core::Ref<FwdSineImageWarpNode> sine = Core::MakeRefAdopted(new FwdSineImageWarpNode);
    Core::Ref<FwdRippleImageWarpNode> ripple = Core::MakeRefAdopted(new FwdRippleImageWarpNode);
    // This test does not go through ExpectWarpConventions, so it initialises the wrappers itself.
    ASSERT_TRUE(turbulence->Initialise());
    ASSERT_TRUE(sine->Initialise());
    ASSERT_TRUE(ripple->Initialise());
    // Index i must mean the same wrapper here and in the wrappers array below, since the loops
    // wind one clock and send the event to the other array's entry.
    double* const clocks[] = {&turbulence->GetNode().m_animationTime, &sine->GetNode().m_animationTime,
                              &ripple->GetNode().m_animationTime};
    FwdBaseVideoProcessingNode* const wrappers[] = {turbulence.Get(), sine.Get(), ripple.Get()};
    FXBase::OutOfRangeEvent outOfRange;
    FXBase::ResetStateEvent reset;
    for (FXBase::Event* event : {static_cast<FXBase::Event*>(&outOfRange), static_cast<FXBase::Event*>(&reset)})
        for (size_t i = 0; i < std::size(wrappers); ++i)
        {
            *clocks[i] = 4.5;
            // The clock is put back to 4.5 before each event. Otherwise the zero left by the first
            // event would let the second one pass without doing anything.
            wrappers[i]->HandleEvent(event);
            EXPECT_EQ(*clocks[i], 0.0) << wrappers[i]->GetNodeTypeName() << " event " << event->GetType();
        }
    for (size_t i = 0; i < std::size(wrappers); ++i)
    {
        *clocks[i] = 4.5;
        // A null pointer stands for the other events here: the handler has to accept it and leave
        // the clock at 4.5.
        wrappers[i]->HandleEvent(nullptr);
        EXPECT_EQ(*clocks[i], 4.5) << wrappers[i]->GetNodeTypeName();
    }
}

TEST(NoiseWaveWarpWrappersTest, RegistryRowsCreateTheWrappers)
{
    struct Row
    {
        const char* classId;
        const char* name;
    };
    // The names are node type names, which is why the third row says "Sine Warp" and not the
    // display name "Sine Deformer".
    for (const Row& row : {
             Row{"164065C7-C865-4A7C-BB0C-17EC976DB640", "Curl Noise Warp"},
             Row{"85F83BD7-C763-49D4-9207-AE9BF022DDCF", "Turbulence Warp"},
             Row{"3FD38F41-C4D7-4479-BA73-AB3ADB76D9C3", "Sine Warp"},
             Row{"2B0B12FE-2079-454C-B3A9-514207E13603", "Ripple"},
             Row{"DF7B9D48-5EC8-48FF-A78A-419A4B730BDC", "Twirl Image Warp"},
         })
    {
        SCOPED_TRACE(row.name);
        const int32_t index = Testing::RowIndexOf(row.classId);
        // The index is checked before the row is fetched, because the row is dereferenced straight
        // afterwards.
        ASSERT_GE(index, 0);
        const NodeTypeRow* entry = GetNodeTypeRow(index);
        EXPECT_TRUE(entry->built);
        EXPECT_STREQ(entry->category, "Post-FX::Warping");
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(row.classId);
        ASSERT_NE(node, nullptr);
        auto* modifier = dynamic_cast<FwdBaseModifier*>(node.Get());
        ASSERT_NE(modifier, nullptr);
        EXPECT_STREQ(modifier->GetNodeTypeName(), row.name);
        // The test calls no Initialise itself, so a wrapper made from its row must already have an
        // engine node of the post effect kind.
        EXPECT_NE(dynamic_cast<Fwd::BasePostProcessNode*>(modifier->GetEngineNode()), nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::NoiseWaveWarpWrapperTests
