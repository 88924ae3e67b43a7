/*
 * Tests the wrapper from its editor side to its engine side: declared properties and query
 * answers, the copy of channel and shader into an engine node, that node's own inputs and
 * envelopes, and creation through the registry. A loaded property reaches the wrapper's own node
 * at once, while UpdateEngineNode carries the same state to whichever node the caller passes. Each
 * test builds its own objects.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/NodeInput.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/ImageProcessing/OutputGBufferPostProcessNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdOutputGBufferPostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::OutputGBufferWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

TEST(OutputGBufferWrapperTest, DeclaresChannelListAndShader)
{
    Core::Ref<FwdOutputGBufferPostProcess> wrapper = Core::MakeRefAdopted(new FwdOutputGBufferPostProcess);
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{"Attributes / Active = 1", "Attributes / Channel = 0",
                                        "Attributes / Shader = 0"}));
    EXPECT_EQ(wrapper->GetName(), "Output GBuffer");
    // The number before a colon is the stored value, not the list position: the entry at index 5
    // stores 11, and value 5 follows at index 6.
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Channel"),
              "0:Normal - World Space|1:Normal - Camera Space|2:Colour|3:Specular Colour|4:Depth - Camera Space|"
              "11:Depth - Camera Space (Normalised)|5:World Position|6:Object Mask|7:Object ID|8:Material ID|"
              "9:Object ID (False Colours)|10:Material ID (False Colours)");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Channel").m_widget, 3);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
}

TEST(OutputGBufferWrapperTest, UpdateCopiesChannelAndShaderToTheGivenNode)
{
    Fwd::OutputGBufferPostProcessNode copy;
    Core::Ref<FwdOutputGBufferPostProcess> wrapper = Core::MakeRefAdopted(new FwdOutputGBufferPostProcess);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::OutputGBufferPostProcessNode& engine = wrapper->GetNode();
    EXPECT_EQ(wrapper->GetEngineNode(), &engine);
    // 11 is a telling value because its list index is 5, so storing the index instead of the value
    // would fail here.
    Testing::Load(*wrapper, "Channel", "11");
    EXPECT_EQ(engine.m_channel, 11);

    // A non-null marker that must never be dereferenced. It makes the null below prove that the
    // update overwrites the shader even when none is chosen.
    Fwd::BaseShader* const stale = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    copy.m_shader = stale;
    wrapper->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_shader, nullptr) << "no shader chosen: the built-in effect";
    EXPECT_EQ(copy.m_channel, 11);
}

TEST(OutputGBufferWrapperTest, EngineNodeListsItsLayerInputFirst)
{
    Fwd::OutputGBufferPostProcessNode node;
    Core::NodeInput* inputs[8] = {};
    const int32_t count = node.GetInputs(inputs, 8);
    ASSERT_GE(count, 1);
    EXPECT_STREQ(inputs[0]->GetName(), "Render Layer");
    EXPECT_EQ(inputs[0]->m_connectionLimit, 1000);
    // Render-to-texture (1483) and render-layer (433) nodes, nothing else.
    EXPECT_TRUE(inputs[0]->AllowsNodeType(3u * 1483u));
    // The argument is three times the number named above, here 3 * 433 = 1299.
    EXPECT_TRUE(inputs[0]->AllowsNodeType(3u * 433u));
    // A refused type is needed as well, or an input that accepts everything would pass.
    EXPECT_FALSE(inputs[0]->AllowsNodeType(3u * 211u));
    Core::Envelope* envelopes[8] = {};
    ASSERT_GE(node.GetEnvelopes(envelopes, 8), 2);
}

TEST(OutputGBufferWrapperTest, RegistryRowMakesTheWrapper)
{
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf("3B9777AD-50FA-40CD-88C1-BF84AFB93D26");
    auto* wrapper = dynamic_cast<FwdOutputGBufferPostProcess*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_NE(dynamic_cast<Fwd::OutputGBufferPostProcessNode*>(wrapper->GetEngineNode()), nullptr);
    const int32_t index = Testing::RowIndexOf("3B9777AD-50FA-40CD-88C1-BF84AFB93D26");
    // The index must be known to be valid before it is used to fetch the row.
    ASSERT_GE(index, 0);
    EXPECT_TRUE(GetNodeTypeRow(index)->built);
}

} // namespace
} // namespace Halvenmark::FwdFX::OutputGBufferWrapperTests
