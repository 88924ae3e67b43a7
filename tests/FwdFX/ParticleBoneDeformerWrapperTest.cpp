/*
 * Exercises the editor wrapper of the particle bone deformer together with the engine node it
 * owns. Properties are looked up by group and name, edited as a user would edit them, and the
 * result is read from the engine node's public fields. Envelope values are read after
 * UpdateEnvelopes has run, while the switches are read straight after the edit. Each test builds
 * its own wrapper, so no state passes between them.
 */
#include "FwdFX/Particles/Core/FwdParticleBoneDeformerNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;
using Testing::kDeformer;
using Testing::TestEvent;

TEST(ParticleBoneDeformerWrapperTest, DeclaresItsThirteenProperties)
{
    FwdParticleBoneDeformerNode wrapper;
    struct Row
    {
        const char* group;
        const char* name;
        const char* defaultText;
    };
    // The names are the lookup keys handed to FindProperty, so their spelling is part of what is
    // checked. Defaults are compared as text: "0.4" has to come back in just that form.
    const Row rows[] = {
        {kAttributes, "Shader", "0"},
        {kAttributes, "Physics Velocity Dampening", "0"},
        {kAttributes, "Fixed Update Rate Enabled", "0"},
        {kAttributes, "Fixed Update Framerate", "10"},
        {kAttributes, "Terminal Velocity", "1000000"},
        {kAttributes, "Motion Smoothing", "0.4"},
        {kDeformer, "Deformer Amount", "1"},
        {kDeformer, "Deformer Velocity Amount", "0"},
        {kDeformer, "Rotation Velocity Amount", "0"},
        {kDeformer, "Rotation Randomness", "0"},
        {kDeformer, "Sub-Bone Separation Start", "0"},
        {kDeformer, "Sub-Bone Separation Randomess", "0"},
        {kDeformer, "Source Mode", "0"},
    };
    for (const Row& row : rows)
    {
        const FXBase::Property* property = wrapper.FindProperty(row.group, row.name);
        ASSERT_NE(property, nullptr) << row.name;
        EXPECT_EQ(property->GetDefaultText(), row.defaultText) << row.name;
    }
    // The rows show that the listed properties exist; this sum shows that there are no others. Six
    // in the attributes and seven in the deformer group make 13, so a new property needs a row
    // here and a higher total.
    EXPECT_EQ(wrapper.FindGroup(kAttributes)->GetNumProperties() + wrapper.FindGroup(kDeformer)->GetNumProperties(),
              13);
}

TEST(ParticleBoneDeformerWrapperTest, PropertiesDriveTheirEnvelopesAndTheSourceMode)
{
    FwdParticleBoneDeformerNode wrapper;
    Fwd::ParticleBoneDeformerNode& node = wrapper.GetNode();
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(node.m_activeShader, nullptr);
    struct Case
    {
        const char* property;
        Core::Envelope* envelope;
    };
    const Case cases[] = {{"Deformer Amount", &node.m_deformerAmount},
                          {"Deformer Velocity Amount", &node.m_deformerVelocityAmount},
                          {"Rotation Velocity Amount", &node.m_rotationVelocityAmount},
                          {"Rotation Randomness", &node.m_rotationRandomness},
                          {"Sub-Bone Separation Start", &node.m_subBoneSeparationStart},
                          {"Sub-Bone Separation Randomess", &node.m_subBoneSeparationRandomness}};
    // The six values run from 0.125 to 0.75 and avoid the defaults 0 and 1. A property wired to
    // another envelope would leave the expected one at a value that does not match.
    float value = 0.125f;
    for (const Case& c : cases)
    {
        Edit(wrapper, kDeformer, c.property, value);
        wrapper.UpdateEnvelopes(0.0f, 0.0f);
        EXPECT_FLOAT_EQ(c.envelope->GetValue(), value) << c.property;
        value += 0.125f;
    }
    // The engine node looks its envelopes up under names of its own: this one differs in spelling
    // from the property "Rotation Randomness" in the table above.
    EXPECT_EQ(node.GetEnvelope("Rotation Randomess"), &node.m_rotationRandomness);
    Edit(wrapper, kDeformer, "Source Mode", 1.0f);
    EXPECT_EQ(node.m_sourceMode, Fwd::ParticleBoneDeformerNode::kMeshChunks);
    EXPECT_TRUE(node.WorksOnChunks());
    Edit(wrapper, kAttributes, "Fixed Update Rate Enabled", 1.0f);
    EXPECT_EQ(node.m_fixedUpdateEnabled, 1);
    // A second engine node that the wrapper does not own takes over the edited state; the 1 is the
    // mesh chunk mode chosen above.
    Fwd::ParticleBoneDeformerNode other;
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_sourceMode, 1);
}

TEST(ParticleBoneDeformerWrapperTest, QueriesAnswerTheSourceModesAndTheSwitch)
{
    FwdParticleBoneDeformerNode wrapper;
    const auto modes = Ask(wrapper, FXBase::kQueryOptions, kDeformer, "Source Mode").m_options;
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].label, "Mesh Bones");
    EXPECT_EQ(modes[1].label, "Mesh Chunks");
    EXPECT_EQ(modes[1].value, 1);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Fixed Update Rate Enabled").m_options.size(), 2u);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kDeformer, "Source Mode").m_widget, 3);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Fixed Update Rate Enabled").m_widget, 7);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"});
}

TEST(ParticleBoneDeformerWrapperTest, EventsResetTheSystem)
{
    FwdParticleBoneDeformerNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleBoneDeformerNode& node = wrapper.GetNode();
    // The jobs have to exist before the loop, which writes through m_preRenderJob.
    node.CreateRenderJobs(64);
    struct Case
    {
        int32_t type;
        double time;
        bool resets;
    };
    // With the last frame at 0, a time event resets at time 0 and after a jump of 5100, but not
    // after one of 2000. The reset event does so at time 10 as well, where no large jump is
    // involved.
    const Case cases[] = {{FXBase::Event::kTime, 0.0, true}, {FXBase::Event::kTime, 2000.0, false},
                          {FXBase::Event::kTime, 5100.0, true}, {FXBase::Event::kResetState, 10.0, true}};
    for (const Case& c : cases)
    {
        // Both fields are put back for each case: a flag left true by the case before would hide a
        // missing reset, and the jump has to be measured from 0.
        node.m_preRenderJob->m_resetRequested = false;
        node.m_lastFrameTime = 0.0;
        TestEvent event(c.type, c.time);
        wrapper.HandleEvent(&event);
        EXPECT_EQ(node.m_preRenderJob->m_resetRequested, c.resets) << c.type << " " << c.time;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
