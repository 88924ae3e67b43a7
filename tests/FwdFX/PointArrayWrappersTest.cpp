/*
 * Creates two wrappers from their registry rows, edits one property on each and checks that the
 * value arrives in the engine node behind it. Plain settings are read directly; envelopes go
 * through a helper that evaluates them first.
 */
#include "FwdFX/Geometry/FwdPointArrayNodes.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// "Transform Array" and "Parent To Vertex": their rows and what reaches
// their engine nodes.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

// Evaluates the envelope at time 0 and returns the result. The order matters, because
// GetCurrentValue reports what the latest Update worked out.
float Current(Core::Envelope& envelope)
{
    envelope.Update(0.0f);
    return envelope.GetCurrentValue();
}

TEST(PointArrayWrappersTest, TheRowsMakeTheWrappersAndFeedTheirEngineNodes)
{
    // AdoptRef takes over the reference that comes with the new object instead of adding another,
    // so the node is released when arrayNode goes out of scope.
    Core::Ref<FXBase::Node> arrayNode(CreateNodeType(53), Core::AdoptRef);
    auto* array = dynamic_cast<FwdPointArrayNode*>(arrayNode.Get());
    ASSERT_NE(array, nullptr);
    ASSERT_TRUE(array->Initialise());
    EXPECT_EQ(array->GetName(), "Transform Array");
    Edit(*array, "Attributes", "Low Latency (Slower)", 1.0f);
    EXPECT_EQ(array->GetNode().m_lowLatency, 1);
    // No edit touches the element count, so 10 is the default that the wrapper hands on.
    EXPECT_FLOAT_EQ(Current(array->GetNode().m_maxElementCount), 10.0f);
    EXPECT_EQ(Ask(*array, FXBase::kQueryWidget, "Attributes", "Low Latency (Slower)").m_widget, 7);

    Core::Ref<FXBase::Node> vertexNode(CreateNodeType(51), Core::AdoptRef);
    auto* vertex = dynamic_cast<FwdParentToVertexNode*>(vertexNode.Get());
    ASSERT_NE(vertex, nullptr);
    ASSERT_TRUE(vertex->Initialise());
    EXPECT_STREQ(vertex->GetNodeTypeName(), "Parent To Vertex");
    Edit(*vertex, "Attributes", "Vertex Index", 7.0f);
    EXPECT_FLOAT_EQ(Current(vertex->GetNode().m_vertexIndex), 7.0f);
    const FXBase::PropertyQuery range = Ask(*vertex, FXBase::kQueryRange, "Attributes", "Vertex Index");
    EXPECT_FLOAT_EQ(range.m_max, 1000.0f);
}

} // namespace
} // namespace Halvenmark::FwdFX
