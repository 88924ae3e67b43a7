/*
 * Tests the render layer, overlay layer and render-to-texture wrappers: what they declare, how
 * they answer queries, and which engine node their update writes. For the two layer wrappers a
 * target of the wrong kind makes the update fall back to the wrapper's own node, which the tests
 * prove by planting marker values first. The render-to-texture preview switches also act across
 * wrappers, through the layer that holds them. The project tests build XML by hand, find class ids
 * in the node type registry, and follow the values through reading, saving and reading again.
 */
#include "FwdFX/Layers/FwdOverlayLayerNode.h"
#include "FwdFX/Layers/FwdRenderLayerNode.h"
#include "FwdFX/Layers/FwdRenderToTextureNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// One expected property; its position in the list is the index the property must have in the
// group.
struct PropertyRow
{
    const char* name;
    const char* defaultText;
    int32_t widget; // answer to the widget query; 0 when the base answers
};

// The wrapper declares exactly these properties, in this order, all in
// "Attributes", with these defaults and widget answers.
void ExpectProperties(FwdBaseModifier& wrapper, const std::vector<PropertyRow>& rows)
{
    // The group and property counts are asserted first so that the indexed reads below stay in
    // range. A failed assertion leaves only this helper, and the calling test carries on.
    ASSERT_EQ(wrapper.GetNumGroups(), 1);
    FXBase::PropertyGroup* group = wrapper.FindGroup(kAttributes);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetNumProperties(), static_cast<int32_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(rows[i].name);
        FXBase::Property* property = group->GetProperty(static_cast<int32_t>(i));
        EXPECT_EQ(property->GetName(), rows[i].name);
        EXPECT_EQ(property->GetDefaultText(), rows[i].defaultText);
        FXBase::PropertyQuery base;
        base.m_kind = FXBase::kQueryWidget;
        base.m_property = property;
        // The qualified name calls the base version directly and skips the wrapper's override,
        // which gives the answer the base would make for this property.
        wrapper.FwdBaseModifier::QueryProperty(base);
        // A row with 7 demands that very answer, whatever the base says. A row with 0, such as
        // Layer Alpha, demands that the wrapper answers just as its base does.
        const int32_t expected = rows[i].widget ? rows[i].widget : base.m_widget;
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, rows[i].name).m_widget, expected);
    }
}

TEST(RenderLayerWrapperTest, DeclaresItsPropertiesDefaultsAndQueryAnswers)
{
    FwdRenderLayerNode wrapper;
    EXPECT_EQ(wrapper.GetName(), "Render Layer");
    EXPECT_STREQ(wrapper.GetNodeTypeName(), "Render Layer");
    EXPECT_EQ(wrapper.GetColour(), 0xF5F5F5u);
    EXPECT_EQ(wrapper.GetNodeShape(), 2);
    ExpectProperties(wrapper, {{"Layer Blend Mode", "2", 3},
                               {"Layer Alpha", "1", 0},
                               {"Composition Order", "0", 0},
                               {"Own Depth Buffer", "0", 7},
                               {"Deferred Lighting Enabled", "1", 7}});

    const FXBase::PropertyQuery choices = Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Layer Blend Mode");
    // The values are not a plain count: 7 is not offered, so the option at index 7 has the value
    // 8. Code that uses the index as the blend mode would go wrong for the last entry.
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {0, "Solid"},
        {1, "Blend"},
        {2, "Blend With Alpha Channel"},
        {3, "Blend With Clipped Alpha Channel"},
        {4, "Blend With Luminance As Alpha"},
        {5, "Blend With Clipped Luminance As Alpha"},
        {6, "Additive"},
        {8, "Blend - Unmul Alpha"},
    };
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(choices.m_options.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(choices.m_options[i].value, expected[i].first) << i;
        EXPECT_EQ(choices.m_options[i].label, expected[i].second) << i;
    }
}

TEST(RenderLayerWrapperTest, WritesItsEngineNodeOrALayerNodeTarget)
{
    FwdRenderLayerNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // This refers to the wrapper's own node, so the checks below see later updates without
    // fetching it again.
    Fwd::RenderLayerNode& own = wrapper.GetNode();
    // Defaults reach the node, half resolution always off.
    EXPECT_EQ(own.m_blendMode, 2);
    EXPECT_EQ(own.m_ownDepthBuffer, 0);
    EXPECT_EQ(own.m_deferredLightingEnabled, 1);
    EXPECT_EQ(own.m_halfResolution, 0);

    // Half resolution is not among the declared properties. It is set by hand so that the edits
    // below have to put it back to 0.
    own.m_halfResolution = 1;
    Edit(wrapper, kAttributes, "Layer Blend Mode", 7.0f); // stored values outside the choices pass
    Edit(wrapper, kAttributes, "Own Depth Buffer", 1.0f);
    Edit(wrapper, kAttributes, "Layer Alpha", 0.25f);
    Edit(wrapper, kAttributes, "Composition Order", 1.5f);
    EXPECT_EQ(own.m_blendMode, 7);
    EXPECT_EQ(own.m_ownDepthBuffer, 1);
    EXPECT_EQ(own.m_halfResolution, 0);
    EXPECT_FLOAT_EQ(own.m_alpha.m_value, 0.25f);
    EXPECT_FLOAT_EQ(own.m_compositeOrder.m_value, 1.5f);

    struct Case
    {
        const char* name;
        bool otherIsLayer;
    };
    // A render layer node given as target takes the values and leaves the wrapper's own node
    // alone. A plain scene node cannot hold them, so they go to the own node.
    for (const Case& c : {Case{"another render layer node", true}, Case{"a node of another kind", false}})
    {
        SCOPED_TRACE(c.name);
        Fwd::RenderLayerNode other;
        Scenegraph::Node plain;
        // No property here holds -1, so it serves as a marker: it survives if the update went
        // elsewhere and becomes 7 if the own node was written.
        own.m_blendMode = -1;
        // The cast gives both arms of the conditional a common pointer type.
        wrapper.UpdateEngineNode(c.otherIsLayer ? static_cast<Scenegraph::BaseNode*>(&other) : &plain);
        // With the layer target, other ends at 7 and own at -1. With the plain target, other keeps
        // the 2 it was constructed with and own becomes 7.
        EXPECT_EQ(other.m_blendMode, c.otherIsLayer ? 7 : 2);
        EXPECT_EQ(own.m_blendMode, c.otherIsLayer ? -1 : 7);
        if (c.otherIsLayer)
        {
            EXPECT_FLOAT_EQ(other.m_alpha.m_value, 0.25f);
            EXPECT_EQ(other.m_ownDepthBuffer, 1);
        }
    }
}

// Besides the declaration, this covers three targets: the wrapper's own node, another overlay
// node, and a layer node without the overlay field.
TEST(OverlayLayerWrapperTest, DeclaresClearDepthBufferAndWritesIt)
{
    FwdOverlayLayerNode wrapper;
    EXPECT_EQ(wrapper.GetName(), "Overlay Layer");
    EXPECT_STREQ(wrapper.GetNodeTypeName(), "Overlay Layer");
    EXPECT_EQ(wrapper.GetColour(), 0xF5F5F5u);
    ExpectProperties(wrapper, {{"Clear Depth Buffer", "1", 7}});
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(wrapper.GetNode().m_clearDepthBuffer, 1);
    Edit(wrapper, kAttributes, "Clear Depth Buffer", 0.0f);
    EXPECT_EQ(wrapper.GetNode().m_clearDepthBuffer, 0);

    Fwd::OverlayLayerNode other;
    // The update writes 0 here, so a remaining 5 would mean that the given node was not touched.
    other.m_clearDepthBuffer = 5;
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_clearDepthBuffer, 0);
    // A render layer node has the layer type but no overlay part: the
    // wrapper's own node takes the value.
    Fwd::RenderLayerNode layerNode;
    // The marker now goes into the wrapper's own node, because that is where the fallback must
    // write.
    wrapper.GetNode().m_clearDepthBuffer = 5;
    wrapper.UpdateEngineNode(&layerNode);
    EXPECT_EQ(wrapper.GetNode().m_clearDepthBuffer, 0);
}

TEST(RenderToTextureWrapperTest, DeclaresItsPropertiesDefaultsAndQueryAnswers)
{
    FwdRenderToTextureNode wrapper;
    EXPECT_EQ(wrapper.GetName(), "Render To Texture");
    EXPECT_STREQ(wrapper.GetNodeTypeName(), "Render To Texture");
    EXPECT_EQ(wrapper.GetColour(), 0xF5F5F5u);
    EXPECT_EQ(wrapper.GetNodeShape(), 2);
    // Rendering Enabled looks like a switch but is left to the base's widget answer. It takes
    // fractions: the next test sets it to 0.5 and expects 0.5 in the engine node.
    ExpectProperties(wrapper, {{"Show Rendered Texture", "0", 7},
                               {"Show Rendered Texture Alpha", "0", 7},
                               {"Disable Render To Texture (Pass Through)", "0", 7},
                               {"Width", "1024", 0},
                               {"Height", "1024", 0},
                               {"Background Colour", "0,0,0,0", 1},
                               {"Use Main Output Aspect Ratio", "0", 7},
                               {"Rendering Enabled", "1", 0},
                               {"Deferred Lighting Enabled", "0", 7},
                               {"Use Main Output Eye Position", "0", 7},
                               {"Early Evaluation", "1", 7}});
}

// Covers the way from property to engine field, including the lower limit on the width. No upper
// limit applies at this stage, so a height of 100000 arrives unchanged.
TEST(RenderToTextureWrapperTest, WritesEveryValueAndPassesSmallSizesAsOne)
{
    FwdRenderToTextureNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::RenderToTextureNode& node = wrapper.GetNode();
    EXPECT_EQ(node.m_width, 1024u);
    EXPECT_EQ(node.m_earlyEvaluation, 1);

    // One edit; the channel matters for the colour, while the other rows use channel 0.
    struct Case
    {
        const char* name;
        float value;
        uint32_t channel;
    };
    const Case edits[] = {
        {"Width", 1.0f, 0},
        {"Height", 100000.0f, 0},
        {"Show Rendered Texture Alpha", 1.0f, 0},
        {"Disable Render To Texture (Pass Through)", 1.0f, 0},
        {"Background Colour", 0.5f, 2},
        {"Use Main Output Aspect Ratio", 1.0f, 0},
        {"Rendering Enabled", 0.5f, 0},
        {"Deferred Lighting Enabled", 1.0f, 0},
        {"Use Main Output Eye Position", 1.0f, 0},
        {"Early Evaluation", 0.0f, 0},
    };
    // The edits are all made before the first check, so a later one must not undo the value of an
    // earlier one.
    for (const Case& c : edits)
        Edit(wrapper, kAttributes, c.name, c.value, c.channel);
    // Below 2 becomes 1 here; the node clamps to 4 when it renders.
    EXPECT_EQ(node.m_width, 1u);
    EXPECT_EQ(node.m_height, 100000u);
    EXPECT_EQ(node.m_showTextureAlpha, 1);
    EXPECT_EQ(node.m_passThrough, 1);
    EXPECT_FLOAT_EQ(node.m_backgroundColour[2], 0.5f);
    EXPECT_EQ(node.m_useMainOutputAspectRatio, 1);
    EXPECT_FLOAT_EQ(node.m_renderingEnabled.m_value, 0.5f);
    EXPECT_EQ(node.m_deferredLightingEnabled, 1);
    EXPECT_EQ(node.m_useMainOutputEyePosition, 1);
    EXPECT_EQ(node.m_earlyEvaluation, 0);

    // Zero ends as 1 too, so the engine node does not receive an empty width.
    Edit(wrapper, kAttributes, "Width", 0.0f);
    EXPECT_EQ(node.m_width, 1u);
    // A node that has seen none of the edits gets the values from a single update, which shows
    // that they come from the properties and not from the wrapper's own engine node.
    Fwd::RenderToTextureNode other;
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_height, 100000u);
    EXPECT_FLOAT_EQ(other.m_renderingEnabled.m_value, 0.5f);
}

// Follows three edits. Node 1 turns its texture preview on; node 2 then turns its alpha preview
// on, and last its texture preview. At the end only the texture preview of node 2 may be on: node
// 1 was switched off through the shared layer, and the alpha preview of node 2 by its own other
// switch.
TEST(RenderToTextureWrapperTest, OnePreviewOnTurnsEveryOtherPreviewOfTheLayerOff)
{
    auto layer = Core::MakeRefAdopted(new FXBase::Layer());
    Core::Ref<FwdRenderToTextureNode> nodes[3];
    for (auto& node : nodes)
    {
        node = Core::MakeRefAdopted(new FwdRenderToTextureNode());
        ASSERT_TRUE(node->Initialise());
        // The layer holds a reference of its own besides the one in the array, and the end of the
        // test has to give it back.
        layer->AddNode(node.Get());
    }
    // Another node of the same layer that is not a render-to-texture node.
    auto plain = Core::MakeRefAdopted(new FwdOverlayLayerNode());
    // It stays in the layer during the edits, so switching previews must cope with a neighbour
    // that has no such properties.
    layer->AddNode(plain.Get());

    Edit(*nodes[1], kAttributes, "Show Rendered Texture", 1.0f);
    Edit(*nodes[2], kAttributes, "Show Rendered Texture Alpha", 1.0f);
    // The first switch turns the node's own other switch off.
    Edit(*nodes[2], kAttributes, "Show Rendered Texture", 1.0f);
    EXPECT_EQ(nodes[2]->GetNode().m_showTexture, 1);
    EXPECT_EQ(nodes[2]->GetNode().m_showTextureAlpha, 0);
    for (int i : {0, 1})
    {
        SCOPED_TRACE(i);
        // The property text and the engine fields are checked separately: a preview that is off
        // only in the engine would return with the next update or be saved as on.
        EXPECT_EQ(nodes[i]->FindProperty(kAttributes, "Show Rendered Texture")->GetValueString(), "0");
        EXPECT_EQ(nodes[i]->FindProperty(kAttributes, "Show Rendered Texture Alpha")->GetValueString(), "0");
        EXPECT_EQ(nodes[i]->GetNode().m_showTexture, 0);
        EXPECT_EQ(nodes[i]->GetNode().m_showTextureAlpha, 0);
    }
    // Taking a node out hands the layer's reference to the caller.
    for (auto& node : nodes)
        ASSERT_TRUE(layer->RemoveNode(node.Get()));
    ASSERT_TRUE(layer->RemoveNode(plain.Get()));
    // One Release for each reference that RemoveNode handed over. The Refs still hold theirs, so
    // the nodes live until the test ends.
    for (FXBase::Node* node : {static_cast<FXBase::Node*>(nodes[0].Get()), static_cast<FXBase::Node*>(nodes[1].Get()),
                               static_cast<FXBase::Node*>(nodes[2].Get()), static_cast<FXBase::Node*>(plain.Get())})
        node->Release();
}

// ---- Project files --------------------------------------------------------------

class LayerWrapperProjectTest : public Testing::ProjectFixture
{
protected:
    // Both the first save and the save after reading go through here, so the two texts can be
    // compared directly.
    static std::string SaveLayer(FXBase::Layer& layer)
    {
        return FXBase::Testing::SaveToString([&layer](FXBase::SaveContext* context) { return layer.Save(context); });
    }

    // Puts the node into a temporary layer and returns the text of the whole layer, which is the
    // form ReadLayer is given below. The node is taken out again before returning, so the caller's
    // reference is the one that counts afterwards.
    static std::string SaveInLayer(FXBase::Node* node)
    {
        auto layer = Core::MakeRefAdopted(new FXBase::Layer());
        layer->SetName("L");
        layer->GenerateGuid();
        layer->AddNode(node);
        // The text has to be made while the node is still in the layer.
        const std::string text = SaveLayer(*layer);
        // Taking the node out hands the layer's reference back.
        if (layer->RemoveNode(node))
            node->Release();
        return text;
    }
};

// Builds one effect element with a single time segment from 0 to 1000 and one Attributes group.
// The arguments are inserted without escaping, so they must already be valid XML, and the
// properties must be complete elements as Prp returns them.
std::string Element(const char* classId, const char* name, const std::string& properties)
{
    return std::string("<Effect classId=\"") + classId + "\" name=\"" + name +
           "\" guid=\"N-1\" rect=\"0 0 130 22\">\n"
           "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
           properties + "</GRP></PropertyManager>\n</Effect>\n";
}

// Builds one property element. The channel count has to fit the value: the colour
// "0.25,0.5,0.75,1" is passed with 4, while single values use the default of 1.
std::string Prp(const char* name, const char* value, int channels = 1, int type = 1)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"" + std::to_string(type) + "\" numChannels=\"" +
           std::to_string(channels) + "\" value=\"" + value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

// Each case goes through read, check, save, read, check and save again. The last save must equal
// the first one.
TEST_F(LayerWrapperProjectTest, EachTypeLoadsItsValuesAndSavesThemUnchanged)
{
    struct Case
    {
        const char* name;
        std::string properties;
        // A plain function pointer is enough because the lambdas capture nothing. It runs twice
        // for each case, on the node read from the hand-made element and on the one read from the
        // saved layer.
        void (*check)(FXBase::Node& node);
    };
    // The name is used three times: to find the registry row, as the name of the element, and in
    // the failure trace.
    const Case cases[] = {
        {"Render Layer", Prp("Layer Blend Mode", "7") + Prp("Composition Order", "1.5"),
         [](FXBase::Node& node) {
             auto* wrapper = dynamic_cast<FwdRenderLayerNode*>(&node);
             ASSERT_NE(wrapper, nullptr);
             // No Initialise call stands between reading and this check, so reading alone has to
             // leave the values in the engine node.
             EXPECT_EQ(wrapper->GetNode().m_blendMode, 7);
             EXPECT_FLOAT_EQ(wrapper->GetNode().m_compositeOrder.m_value, 1.5f);
         }},
        {"Overlay Layer", Prp("Clear Depth Buffer", "0"),
         [](FXBase::Node& node) {
             auto* wrapper = dynamic_cast<FwdOverlayLayerNode*>(&node);
             ASSERT_NE(wrapper, nullptr);
             EXPECT_EQ(wrapper->GetNode().m_clearDepthBuffer, 0);
         }},
        {"Render To Texture", Prp("Width", "256") + Prp("Background Colour", "0.25,0.5,0.75,1", 4),
         [](FXBase::Node& node) {
             auto* wrapper = dynamic_cast<FwdRenderToTextureNode*>(&node);
             ASSERT_NE(wrapper, nullptr);
             EXPECT_EQ(wrapper->GetNode().m_width, 256u);
             EXPECT_FLOAT_EQ(wrapper->GetNode().m_backgroundColour[1], 0.5f);
             EXPECT_FLOAT_EQ(wrapper->GetNode().m_backgroundColour[3], 1.0f);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const NodeTypeRow* row = nullptr;
        // The loop ends at the first row with a matching name. If there is none, row stays null
        // and the assertion below stops the test before the class id is read.
        for (int32_t i = 0; i < kNumNodeTypes && !row; ++i)
        {
            if (std::string(GetNodeTypeRow(i)->name) == c.name)
                row = GetNodeTypeRow(i);
        }
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->built);
        Core::Ref<FXBase::Node> node =
            FXBase::Testing::ReadNode(m_document.get(), Element(row->classId, c.name, c.properties));
        ASSERT_TRUE(node);
        c.check(*node);
        const std::string written = SaveInLayer(node.Get());
        FXBase::Layer* loaded = FXBase::Testing::ReadLayer(m_document.get(), written);
        ASSERT_NE(loaded, nullptr);
        // Exactly one node is expected, which also makes the access to index 0 valid.
        ASSERT_EQ(loaded->GetNumNodes(), 1);
        c.check(*loaded->GetNode(0));
        // The text comparison covers everything the layer writes, including properties that the
        // check functions do not look at.
        EXPECT_EQ(SaveLayer(*loaded), written);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
