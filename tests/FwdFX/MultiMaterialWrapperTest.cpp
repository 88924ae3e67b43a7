/*
 * Checks the multi-material select wrapper from its declared properties to the values its engine
 * node writes into a render context. Properties set in the wrapper reach the engine's envelopes
 * once Initialise has bound them. UpdateEnvelopes then evaluates them, and ApplyToRenderContext
 * puts the results into the object's state words, so the tests make these calls in that order.
 * Editor queries and the node table row are checked separately.
 */
#include "FwdFX/Materials/FwdMultiMaterialSelectNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Resource/ImageResource.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The "Multi Material" wrapper: its properties, the editor's answers, its
// row of the node table, and the values that reach the engine node.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;
using Testing::kFalloff;

TEST(MultiMaterialWrapperTest, PropertiesAreDeclaredInOrderWithTheirDefaults)
{
    FwdMultiMaterialSelectNode wrapper;
    EXPECT_EQ(wrapper.GetName(), "Multi Material");
    EXPECT_STREQ(wrapper.GetNodeTypeName(), "Multi Material");
    struct Expected
    {
        const char* group;
        const char* name;
        const char* value;
    };
    // The order matters here, groups first and then properties within a group, because the
    // declared list is compared position by position.
    const Expected expected[] = {{kAttributes, "Select Image", "0"},
                                 {kAttributes, "Select Threshold", "0.5"},
                                 {kAttributes, "Blend Sharpness", "0.5"},
                                 {kFalloff, "Falloff Power", "1"}};
    std::vector<std::pair<std::string, std::string>> declared;
    for (int32_t g = 0; g < wrapper.GetNumGroups(); ++g)
    {
        FXBase::PropertyGroup* group = wrapper.GetGroup(g);
        for (int32_t p = 0; p < group->GetNumProperties(); ++p)
            declared.emplace_back(group->GetName(), group->GetProperty(p)->GetName());
    }
    // Equal sizes are required before the loop, which uses one index for both lists. An extra or
    // missing property already fails here.
    ASSERT_EQ(declared.size(), std::size(expected));
    for (size_t i = 0; i < declared.size(); ++i)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(declared[i].first, expected[i].group);
        EXPECT_EQ(declared[i].second, expected[i].name);
        FXBase::Property* property = wrapper.FindProperty(expected[i].group, expected[i].name);
        ASSERT_NE(property, nullptr);
        // Both texts are compared as numbers, so "0.5" and "0.500000" count as equal.
        EXPECT_FLOAT_EQ(std::stof(property->GetValueString()), std::stof(expected[i].value));
    }
}

TEST(MultiMaterialWrapperTest, TheSelectImageAcceptsImagesAndOtherQueriesGoToTheBase)
{
    FwdMultiMaterialSelectNode wrapper;
    const FXBase::PropertyQuery image = Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Select Image");
    EXPECT_EQ(image.m_resourceClassIds, (std::vector<std::string>{FXBase::Image::kClassId}));
    // The wrapper has no answer of its own for the threshold's step, so the value comes from the
    // base modifier's constant.
    const FXBase::PropertyQuery step = Ask(wrapper, FXBase::kQueryStep, kAttributes, "Select Threshold");
    EXPECT_FLOAT_EQ(step.m_step, FwdBaseModifier::kPropertyStep);
}

// The engine's own sharpness holds until the wrapper binds its envelopes;
// from then on the document's default applies, and edits follow.
TEST(MultiMaterialWrapperTest, SharpnessIsTheEnginesUntilBoundThenTheDocuments)
{
    FwdMultiMaterialSelectNode wrapper;
    Fwd::MultiMaterialSelectNode& node = wrapper.GetNode();
    Fwd::RenderContext ctx;
    Scenegraph::TransformState state;
    // Initialise has not been called yet, so this evaluates the engine node's own defaults.
    node.UpdateEnvelopes(state, 0.0f, 0);
    node.ApplyToRenderContext(ctx);
    EXPECT_FLOAT_EQ(ctx.GetObjectFloat(Fwd::ObjectStateWord::kHardness), 10.0f);
    // The threshold is 0.5 in the engine and in the document alike, so only the hardness, going
    // from 10 to 0.5, shows that binding took place.
    EXPECT_FLOAT_EQ(ctx.GetObjectFloat(Fwd::ObjectStateWord::kThreshold), 0.5f);

    ASSERT_TRUE(wrapper.Initialise());
    node.UpdateEnvelopes(state, 0.0f, 0);
    node.ApplyToRenderContext(ctx);
    EXPECT_FLOAT_EQ(ctx.GetObjectFloat(Fwd::ObjectStateWord::kHardness), 0.5f);
    // "Select Image" defaults to 0 and no image was given, so initialising leaves the texture
    // null.
    EXPECT_EQ(node.m_selectImageTexture, nullptr);

    Edit(wrapper, kAttributes, "Select Threshold", 0.25f);
    Edit(wrapper, kAttributes, "Blend Sharpness", 4.0f);
    Edit(wrapper, kFalloff, "Falloff Power", 3.0f);
    // The edits appear in the current values only after another envelope update.
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_selectThreshold.GetCurrentValue(), 0.25f);
    EXPECT_FLOAT_EQ(node.m_blendSharpness.GetCurrentValue(), 4.0f);
    EXPECT_FLOAT_EQ(node.m_falloffPower.GetCurrentValue(), 3.0f);
}

TEST(MultiMaterialWrapperTest, TheNodeTableRowCreatesTheWrapper)
{
    bool found = false;
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        // This search goes by display name and then checks the class id, so a renamed row would
        // leave found false and fail at the end.
        if (!row || std::string(row->name) != "Multi Material")
            continue;
        found = true;
        EXPECT_STREQ(row->classId, "AFEE935E-5161-CB68-A1A7-79E8B2B58D78");
        EXPECT_STREQ(row->category, "Materials");
        std::unique_ptr<FXBase::Node> node(CreateNodeType(i));
        auto* wrapper = dynamic_cast<FwdMultiMaterialSelectNode*>(node.get());
        ASSERT_NE(wrapper, nullptr);
        // The engine node is asked for its kind through the wrapper's general accessor, which
        // confirms that the wrapper exposes the right sort of node.
        EXPECT_TRUE(wrapper->GetEngineNode()->IsAKindOf(Fwd::MultiMaterialSelectNode::m_nodeTypeId));
    }
    EXPECT_TRUE(found);
}

} // namespace
} // namespace Halvenmark::FwdFX
