#include "FwdFX/Fields/FwdFieldMeshingEmitterNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FXBase/Document/Event.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Fields/FieldMeshingEmitterNode.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The field procedural emitter's wrapper without a device: its answers,
// what its edits reach and what its events do. Its stored shader is
// covered on the software rasteriser.

namespace Halvenmark::FwdFX {
namespace {
namespace FieldMeshingEmitter {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Counts the resets the wrapper asks of the engine node it works on.
class ResetCountingEmitter : public Fwd::FieldMeshingEmitterNode
{
public:
    void ResetState() override { ++m_resets; }
    int m_resets = 0;
};

// "Blend Mode" is a list of the four field blends; "Shader" takes shaders
// and "Baked Shader" node-generated resources only.
TEST(FieldMeshingEmitterWrapperTest, QueriesAnswerTheBlendChoiceAndBothResourceKinds)
{
    FwdFieldMeshingEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(Testing::Options(wrapper, kAttributes, "Blend Mode"), "0:Solid|1:Linear|2:Additive|3:Subtractive");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Blend Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Testing::Options(wrapper, kAttributes, "Blend Amount"), "");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Internal", "Baked Shader").m_resourceClassIds,
              std::vector<std::string>{"122FCA58-07E9-4190-A387-54E9AC92CD4B"});
}

// The blend mode is copied as typed; both floats drive engine envelopes,
// which start from the properties' defaults rather than the engine's 0.
TEST(FieldMeshingEmitterWrapperTest, EditsReachTheEngineNodesMembersAndEnvelopes)
{
    FwdFieldMeshingEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::FieldMeshingEmitterNode& node = wrapper.GetNode();
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_distanceToAlpha.GetValue(), 2.0f);
    EXPECT_FLOAT_EQ(node.m_blendAmount.GetValue(), 1.0f);
    EXPECT_EQ(node.m_blendMode, 1);
    for (float mode : {3.0f, 0.0f, 2.0f})
    {
        Edit(wrapper, kAttributes, "Blend Mode", mode);
        EXPECT_EQ(node.m_blendMode, int32_t(mode));
    }
    Testing::ExpectEditsReachEnvelopes(
        wrapper, kAttributes,
        {{"Distance To Alpha Scale", 7.5f, &node.m_distanceToAlpha}, {"Blend Amount", 0.25f, &node.m_blendAmount}});

    // A procedural emitter handed in is filled; any other node leaves the
    // wrapper's own to be.
    Fwd::FieldMeshingEmitterNode copy;
    wrapper.UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_blendMode, 2);
    Scenegraph::Node plain;
    node.m_blendMode = 0;
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(node.m_blendMode, 2);
}

// An out-of-range event and a reset reset the engine node the wrapper works
// on, once each; time events do not.
TEST(FieldMeshingEmitterWrapperTest, OutOfRangeAndResetEventsResetTheEngineNodeOnce)
{
    struct Case
    {
        int32_t type;
        double time;
        int resets;
    };
    const Case cases[] = {
        {FXBase::Event::kOutOfRange, 5.0, 1}, {FXBase::Event::kTime, 0.0005, 0},
        {FXBase::Event::kTime, 2.0, 0},       {FXBase::Event::kResetState, 1.0, 1},
        {FXBase::Event::kTimeLooped, 0.0, 0},
    };
    FwdFieldMeshingEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    ResetCountingEmitter engine;
    wrapper.SetEngineNodeOverride(&engine);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " at " << c.time);
        engine.m_resets = 0;
        Testing::TestEvent event(c.type, c.time);
        wrapper.HandleEvent(&event);
        EXPECT_EQ(engine.m_resets, c.resets);
    }
    wrapper.SetEngineNodeOverride(nullptr);
}

} // namespace FieldMeshingEmitter
} // namespace
} // namespace Halvenmark::FwdFX
