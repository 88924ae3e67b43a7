/*
 * Follows the particle root's wrapper from property edits to the engine's particle system.
 * Initialise makes the render jobs, later edits change their capacity or the node's switches, and
 * time or state events ask the pre-render job for a reset. The last test takes the longer way
 * round: it reads a layer from project text and looks for the resulting system in the scene of
 * that layer's root. The chosen particle count is a list value, not a number of particles, so
 * expected capacities differ from the values set.
 */
#include "FwdFX/Particles/Core/FwdParticleGPUNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Document/Event.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// An event with a fixed type and time that stays with the node it is handed to. The time is held
// by the base class and so is set in the constructor's body.
class TestTimeEvent : public FXBase::Event
{
public:
    explicit TestTimeEvent(int32_t type, double time) : m_type(type) { SetTime(time); }
    int32_t GetType() const override { return m_type; }
    bool PropagatesToChildren() const override { return false; }
    int32_t m_type;
};

TEST(ParticleRootWrapperTest, InitialiseMakesTheJobsForTheChosenCapacity)
{
    FwdParticleGPUNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUNode& root = wrapper.GetNode();
    ASSERT_NE(root.m_preRenderJob, nullptr);
    // The default choice must give 65536 particles, before any edit is made.
    EXPECT_EQ(root.m_preRenderJob->m_particleCapacity, 65536u);

    // 9 is a value from the choice list and stands for 128 particles.
    Edit(wrapper, kAttributes, "Num Particles", 9.0f);
    EXPECT_EQ(root.m_preRenderJob->m_particleCapacity, 128u);
    // A reset must be pending once the capacity has changed, so that the system starts afresh at
    // its new size.
    EXPECT_TRUE(root.m_preRenderJob->m_resetRequested);

    Edit(wrapper, kAttributes, "Show Metrics", 1.0f);
    Edit(wrapper, kAttributes, "Deterministic", 1.0f);
    Edit(wrapper, kAttributes, "Fixed Update Mode", 1.0f);
    EXPECT_EQ(root.m_showMetrics, 1);
    EXPECT_EQ(root.m_deterministic, 1);
    EXPECT_EQ(root.m_fixedUpdateMode, 1);

    Edit(wrapper, kAttributes, "Pre-roll Time", 2.5f);
    Edit(wrapper, kAttributes, "Fixed Update Framerate", 30.0f);
    // Pre-roll time and update rate are envelopes, so their m_value is read after an evaluation,
    // unlike the plain integers checked above.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(root.m_prerollTime.m_value, 2.5f);
    EXPECT_FLOAT_EQ(root.m_fixedUpdateRate.m_value, 30.0f);
}

TEST(ParticleRootWrapperTest, QueriesAnswerTheListsAndTheFixedUpdateSwitch)
{
    FwdParticleGPUNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    const FXBase::PropertyQuery options = Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Num Particles");
    // Values and labels are separate: 8 means 64 particles and 4096 means 16 Million. Nineteen
    // entries fit one doubling a step, since 64 * 2^18 is 16777216.
    ASSERT_EQ(options.m_options.size(), 19u);
    EXPECT_EQ(options.m_options[0].value, 8);
    EXPECT_EQ(options.m_options[0].label, "64");
    EXPECT_EQ(options.m_options[18].value, 4096);
    EXPECT_EQ(options.m_options[18].label, "16 Million");
    // The capacity cannot be exposed, while an ordinary scale can.
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryExposable, kAttributes, "Num Particles").m_kind15Flag);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryExposable, kAttributes, "Master Size Scale").m_kind15Flag);
    // The answer hangs on the Fixed Update Rate Enabled switch: false for the frame rate while it
    // is off, true for the mode once it is on.
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, "Fixed Update Framerate").m_kind12Flag);
    Edit(wrapper, kAttributes, "Fixed Update Rate Enabled", 1.0f);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, "Fixed Update Mode").m_kind12Flag);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Num Particles").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds.size(), 1u);
}

TEST(ParticleRootWrapperTest, EventsResetTheSystem)
{
    FwdParticleGPUNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUNode& root = wrapper.GetNode();
    // From a last frame at 0 s, 40 s forward passes and 60 s resets. Going out of range sets the
    // same reset flag here, whereas the mesh deformer's test looks for released buffers.
    struct Case
    {
        int32_t type;
        double time;
        bool resets;
    };
    // Times in hundredths of a second, the last frame at 0 s.
    const Case cases[] = {{FXBase::Event::kTime, 0.0, true},     {FXBase::Event::kTime, 4000.0, false},
                          {FXBase::Event::kTime, 6000.0, true},  {FXBase::Event::kOutOfRange, 100.0, true},
                          {FXBase::Event::kResetState, 100.0, true}};
    for (const Case& c : cases)
    {
        // HandleEvent may leave the flag set, so it is cleared for each case; otherwise the first
        // reset would hide a later case that asks for none.
        root.m_preRenderJob->m_resetRequested = false;
        root.m_lastFrameTime = 0.0;
        TestTimeEvent event(c.type, c.time);
        wrapper.HandleEvent(&event);
        EXPECT_EQ(root.m_preRenderJob->m_resetRequested, c.resets) << c.type << " " << c.time;
    }
}

using ParticleRootProjectTest = Testing::ProjectFixture;

// A project's "Particle Root" under a 3D layer's root: read, it becomes a
// particle system in the layer's scene with the capacity it was saved with.
TEST_F(ParticleRootProjectTest, AReadRootIsASystemOfTheLayersScene)
{
    // The root links to P-1 before the effect with that guid appears in the text, so the link has
    // to be matched by guid and not by order. The value 9 is the saved list choice.
    const std::string layer =
        "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/></CLS>\n"
        "</Effect>\n"
        "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"Sparks\" guid=\"P-1\" rect=\"0 30 130 52\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
        "<PRP name=\"Num Particles\" propertyType=\"1\" numChannels=\"1\" value=\"9\" locked=\"0\" "
        "groupVisible=\"0\"></PRP>\n"
        "<PRP name=\"Show Metrics\" propertyType=\"1\" numChannels=\"1\" value=\"1\" locked=\"0\" "
        "groupVisible=\"0\"></PRP>\n"
        "</GRP></PropertyManager>\n"
        "</Effect>\n"
        "</Layer>\n";
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), layer);
    ASSERT_NE(read, nullptr);
    // The scene belongs to the layer's root node, so the root must be of the hierarchy type before
    // its scene can be searched.
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    Fwd::ParticleGPUNode* system = nullptr;
    // The scene root may hold other children, so the system is found by type. The layer has a
    // single particle effect, so it does not matter that the loop keeps the last match.
    for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
    {
        if (auto* found = dynamic_cast<Fwd::ParticleGPUNode*>(scene.m_root.GetChild(i)))
            system = found;
    }
    ASSERT_NE(system, nullptr);
    ASSERT_NE(system->m_preRenderJob, nullptr);
    // The saved 9 must come out as 128, as it does for an edit made by hand, and the effect's name
    // attribute must reach the engine node.
    EXPECT_EQ(system->m_preRenderJob->m_particleCapacity, 128u);
    EXPECT_EQ(system->m_showMetrics, 1);
    EXPECT_EQ(system->m_name, "Sparks");
}

} // namespace
} // namespace Halvenmark::FwdFX
