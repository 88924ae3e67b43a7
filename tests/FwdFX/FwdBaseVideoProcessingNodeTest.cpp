/*
 * Checks the wrappers for image nodes: preview switches, declared properties, channel mask,
 * thumbnails and accepted child types. At most one preview may be on in a layer, across video
 * nodes and generators and across the colour and alpha kinds, so switching one on writes to other
 * nodes and updates their engine nodes too. The same rule runs while values are loaded, where the
 * order of reading decides. The constructor's three flags determine which properties exist, and
 * ImageNode pairs them with different engine types.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Loader/LoadContext.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// The engine type is a template parameter, so the same wrapper can be run over a video engine node
// and over a post effect. The three flags go to the base unchanged and are independent of that
// type.
template <typename Engine>
class ImageNode : public FwdBaseVideoProcessingNode
{
public:
    ImageNode(bool video, bool blend, bool alpha) : FwdBaseVideoProcessingNode("Test", video, blend, alpha) {}
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }

    Engine m_engine;
};

using VideoNode = ImageNode<Testing::CountingEngineNode<Fwd::VideoProcessingBaseNode>>;
using PostNode = ImageNode<Fwd::BasePostProcessNode>;

class PlainGeneratorNode : public FwdBaseGeneratorNode
{
public:
    PlainGeneratorNode() : FwdBaseGeneratorNode("Noise") {}
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }

    Fwd::BaseGeneratorNode m_engine;
};

using PlainNode = Testing::TestWrapper<FwdBaseNode, Scenegraph::Node>;

constexpr const char* kPreview = "Preview In Viewport";
constexpr const char* kAlpha = "Preview Alpha In Viewport";

// Uses the result of FindProperty directly, so the name must be one that the node has declared.
std::string Value(FXBase::PropertyManager& node, const char* name)
{
    return node.FindProperty(kAttributes, name)->GetValueString();
}

// Switches a preview on or off as a loaded or edited value would, without
// the change handler.
void Preset(FXBase::PropertyManager& node, const char* name, const char* value)
{
    FXBase::Property* property = node.FindProperty(kAttributes, name);
    property->SetValueText(value);
    property->Update(0.0f, true);
}

// Reads property values as the project reader does: each value set, then
// announced to its node.
bool LoadValues(FXBase::PropertyManager& node, const std::string& values)
{
    FXBase::LoadContext context;
    // The values are placed in the Attributes group in the order given, which is also the order
    // they are read in. Load runs only if the text could be parsed.
    return context.LoadText("<PropertyManager><GRP name=\"Attributes\" expand=\"1\">" + values +
                            "</GRP></PropertyManager>") &&
           node.Load(&context);
}

// A layer of two video nodes (one inside a group), a generator and a
// plain scene node.
struct PreviewLayer
{
    // Uses EXPECT because ASSERT cannot be used in a constructor. The nested node is added to the
    // group only, so clearing its preview requires a walk into sub nodes, not just over the
    // layer's own list.
    PreviewLayer()
    {
        layer = Core::MakeRefAdopted(new FXBase::Layer());
        first = Core::MakeRefAdopted(new VideoNode(true, true, true));
        nested = Core::MakeRefAdopted(new VideoNode(true, true, true));
        generator = Core::MakeRefAdopted(new PlainGeneratorNode());
        group = Core::MakeRefAdopted(new PlainNode());
        EXPECT_TRUE(group->AddSubNode(nested.Get()));
        // The type of the list is spelled out because the three pointers have different types,
        // from which a plain braced list could not deduce one.
        for (FXBase::Node* node : std::initializer_list<FXBase::Node*>{first.Get(), group.Get(), generator.Get()})
            EXPECT_TRUE(layer->AddNode(node));
    }

    Core::Ref<FXBase::Layer> layer;
    Core::Ref<VideoNode> first;
    Core::Ref<VideoNode> nested;
    Core::Ref<PlainGeneratorNode> generator;
    Core::Ref<PlainNode> group;
};

TEST(FwdBaseVideoProcessingNodeTest, SwitchingAPreviewOnClearsEveryOtherPreviewOfTheLayer)
{
    PreviewLayer scene;
    for (FXBase::PropertyManager* node :
         std::initializer_list<FXBase::PropertyManager*>{scene.first.Get(), scene.nested.Get(), scene.generator.Get()})
    {
        // With both kinds on in three nodes, there are six active previews. Edits could not
        // produce this, as each would clear the others.
        Preset(*node, kPreview, "1");
        Preset(*node, kAlpha, "1");
    }
    // Initialise copies the switches as they stand and does not apply the rule, so the engine
    // nodes start with the previews on. Without that, the checks for false further down would
    // prove nothing.
    ASSERT_TRUE(scene.first->Initialise());
    ASSERT_TRUE(scene.nested->Initialise());
    ASSERT_TRUE(scene.generator->Initialise());
    EXPECT_TRUE(scene.nested->m_engine.m_preview);
    EXPECT_TRUE(scene.generator->m_engine.m_previewAlpha);

    // The value is already 1 at this point; the edit still has to run the rule and clear the other
    // five switches, this node's own alpha preview among them.
    Edit(*scene.first, kAttributes, kPreview, 1.0f);
    EXPECT_EQ(Value(*scene.first, kPreview), "1");
    EXPECT_EQ(Value(*scene.first, kAlpha), "0");
    EXPECT_TRUE(scene.first->m_engine.m_preview);
    EXPECT_FALSE(scene.first->m_engine.m_previewAlpha);
    for (FXBase::PropertyManager* other :
         std::initializer_list<FXBase::PropertyManager*>{scene.nested.Get(), scene.generator.Get()})
    {
        EXPECT_EQ(Value(*other, kPreview), "0");
        EXPECT_EQ(Value(*other, kAlpha), "0");
    }
    // The others' engine nodes were updated with them.
    EXPECT_FALSE(scene.nested->m_engine.m_preview);
    EXPECT_FALSE(scene.nested->m_engine.m_previewAlpha);
    EXPECT_FALSE(scene.generator->m_engine.m_previewInViewport);
    EXPECT_FALSE(scene.generator->m_engine.m_previewAlpha);

    // The generator keeps the same rule: its alpha preview clears the video
    // node's preview and its own colour preview.
    Edit(*scene.generator, kAttributes, kPreview, 1.0f);
    Edit(*scene.generator, kAttributes, kAlpha, 1.0f);
    EXPECT_EQ(Value(*scene.generator, kPreview), "0");
    EXPECT_TRUE(scene.generator->m_engine.m_previewAlpha);
    EXPECT_FALSE(scene.generator->m_engine.m_previewInViewport);
    EXPECT_EQ(Value(*scene.first, kPreview), "0");
    EXPECT_FALSE(scene.first->m_engine.m_preview);
}

TEST(FwdBaseVideoProcessingNodeTest, WhileLoadingTheLastPreviewReadWins)
{
    PreviewLayer scene;
    // The nodes are loaded in turn: the generator's preview clears this one, the nested node's
    // preview clears the generator's, and the nested alpha preview finally clears the nested
    // colour preview. One switch remains on.
    ASSERT_TRUE(LoadValues(*scene.first, "<PRP name=\"Preview In Viewport\" value=\"1\"/>"));
    ASSERT_TRUE(LoadValues(*scene.generator, "<PRP name=\"Preview In Viewport\" value=\"1\"/>"));
    // Both saved on: the alpha preview is read second and keeps its switch.
    ASSERT_TRUE(LoadValues(*scene.nested, "<PRP name=\"Preview In Viewport\" value=\"1\"/>"
                                          "<PRP name=\"Preview Alpha In Viewport\" value=\"1\"/>"));
    EXPECT_EQ(Value(*scene.first, kPreview), "0");
    EXPECT_EQ(Value(*scene.generator, kPreview), "0");
    EXPECT_EQ(Value(*scene.nested, kPreview), "0");
    EXPECT_EQ(Value(*scene.nested, kAlpha), "1");
    // The nodes were loaded before being initialised, so this call carries the surviving switch to
    // the engine.
    ASSERT_TRUE(scene.nested->Initialise());
    EXPECT_FALSE(scene.nested->m_engine.m_preview);
    EXPECT_TRUE(scene.nested->m_engine.m_previewAlpha);
}

TEST(FwdBaseVideoProcessingNodeTest, DeclaredPropertiesFollowTheFlags)
{
    struct Case
    {
        bool video, blend, alpha;
        std::vector<std::string> names;
    };
    // The video flag decides first: its row declares just the two previews although blend and
    // alpha are set as well. Without it, blend adds the amount and the colour mode, alpha adds the
    // alpha mode and the four channels, and "Active" is there even with no flag set.
    const Case cases[] = {
        {true, true, true, {kPreview, kAlpha}},
        {false, true, true,
         {"Active", "Blend Amount", "Blend Mode (RGB)", "Blend Mode (Alpha)", "Red", "Green", "Blue", "Alpha"}},
        {false, true, false, {"Active", "Blend Amount", "Blend Mode (RGB)"}},
        {false, false, false, {"Active"}},
    };
    for (const Case& c : cases)
    {
        // The number of names is different in each row (2, 8, 3 and 1), so it is enough to
        // identify the failing one.
        SCOPED_TRACE(c.names.size());
        Core::Ref<PostNode> node = Core::MakeRefAdopted(new PostNode(c.video, c.blend, c.alpha));
        std::vector<FXBase::Property*> properties;
        node->CollectProperties(properties);
        std::vector<std::string> names;
        for (FXBase::Property* property : properties)
            names.push_back(property->GetName());
        // Compares whole lists, so an extra property or a changed order fails too.
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(node->GetNodeShape(), 8);
        EXPECT_EQ(node->GetColour(), 0xD5CA97u);
        EXPECT_EQ(node->GetFurtherColour(1), c.video ? 0xB4AA78u : 0u);
    }

    // With neither blend nor channels the undeclared settings keep the
    // wrapper's defaults: both modes "Blend", red, green and blue. "Active"
    // is still bound.
    Core::Ref<PostNode> bare = Core::MakeRefAdopted(new PostNode(false, false, false));
    ASSERT_TRUE(bare->Initialise());
    EXPECT_EQ(bare->m_engine.m_blendModeColour, 1);
    EXPECT_EQ(bare->m_engine.m_blendModeAlpha, 1);
    // Three channel bits, 1 + 2 + 4, with alpha's 8 left out.
    EXPECT_EQ(bare->m_engine.m_channelMask, 7u);
    Edit(*bare, kAttributes, "Active", 0.0f);
    EXPECT_EQ(bare->m_engine.m_active.GetValue(), 0.0f);
}

TEST(FwdBaseVideoProcessingNodeTest, ChannelSwitchesMakeTheMaskAndEnableTheBlendModes)
{
    Core::Ref<PostNode> node = Core::MakeRefAdopted(new PostNode(false, true, true));
    ASSERT_TRUE(node->Initialise());
    EXPECT_EQ(node->m_engine.m_channelMask, 7u);
    EXPECT_EQ(node->m_engine.m_blendModeAlpha, 1);
    // The alpha mode is switched off in the query while the Alpha channel is off, yet its value of
    // 1 has still reached the engine.
    EXPECT_FALSE(Ask(*node, FXBase::kQueryFlag12, kAttributes, "Blend Mode (Alpha)").m_kind12Flag);
    for (const char* channel : {"Red", "Green", "Blue"})
        Edit(*node, "Affected Channels", channel, 0.0f);
    // The colour mode is off only once red, green and blue are all off; further down, green alone
    // brings it back.
    EXPECT_FALSE(Ask(*node, FXBase::kQueryFlag12, kAttributes, "Blend Mode (RGB)").m_kind12Flag);
    EXPECT_EQ(node->m_engine.m_channelMask, 0u);
    Edit(*node, "Affected Channels", "Alpha", 1.0f);
    EXPECT_EQ(node->m_engine.m_channelMask, 8u);
    EXPECT_TRUE(Ask(*node, FXBase::kQueryFlag12, kAttributes, "Blend Mode (Alpha)").m_kind12Flag);
    Edit(*node, "Affected Channels", "Green", 1.0f);
    EXPECT_TRUE(Ask(*node, FXBase::kQueryFlag12, kAttributes, "Blend Mode (RGB)").m_kind12Flag);
    // Alpha's 8 plus green's 2. Red and blue are still off from the loop above.
    EXPECT_EQ(node->m_engine.m_channelMask, 10u);

    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, "Affected Channels", "Blue").m_widget, 7);
    const auto modes = Ask(*node, FXBase::kQueryOptions, kAttributes, "Blend Mode (RGB)").m_options;
    ASSERT_EQ(modes.size(), 10u);
    EXPECT_EQ(modes[9].label, "Pre-Mul Blend");
    Edit(*node, kAttributes, "Blend Mode (RGB)", 4.0f);
    EXPECT_EQ(node->m_engine.m_blendModeColour, 4);
}

TEST(FwdBaseVideoProcessingNodeTest, InfoTextThumbnailRequestAndEvents)
{
    Core::Ref<VideoNode> node = Core::MakeRefAdopted(new VideoNode(true, true, true));
    // The old content shows that GetInfoText overwrites the string it is given, even when there is
    // nothing to tell. The size is still 0 by 0 at this point.
    std::string text = "stale";
    EXPECT_EQ(node->GetInfoText(text), "");
    node->m_engine.m_outputWidth = 1920;
    node->m_engine.m_outputHeight = 1080;
    EXPECT_EQ(node->GetInfoText(text), " 1920 x 1080");

    EXPECT_TRUE(node->RequestThumbnail());
    EXPECT_TRUE(node->m_engine.m_thumbnailRequested);
    // Taken back by hand, so that the next check can tell a refused request from the flag left by
    // the first one.
    node->m_engine.m_thumbnailRequested = false;
    // An inactive engine node refuses the request: the call returns false and leaves the flag
    // alone.
    node->m_engine.SetActiveFlag(false);
    EXPECT_FALSE(node->RequestThumbnail());
    EXPECT_FALSE(node->m_engine.m_thumbnailRequested);

    FXBase::ResetStateEvent reset;
    FXBase::OutOfRangeEvent outOfRange;
    FXBase::TimeEvent time;
    // As with other scene wrappers, reset and out-of-range both count as a reset, which makes two.
    node->HandleEvent(&reset);
    node->HandleEvent(&outOfRange);
    node->HandleEvent(&time);
    EXPECT_EQ(node->m_engine.m_resets, 2);
    EXPECT_EQ(node->m_engine.m_timeEvents, 1);

    node->SetThumbExpanded(true);
    node->UpdateEngineNode(nullptr);
    EXPECT_TRUE(node->m_engine.m_thumbnailShown);

    // A post effect has no output size to tell.
    Core::Ref<PostNode> post = Core::MakeRefAdopted(new PostNode(false, true, true));
    // The string still holds the video node's size from above and has to come back empty.
    EXPECT_EQ(post->GetInfoText(text), "");
    EXPECT_FALSE(post->RequestThumbnail());
}

TEST(FwdBaseVideoProcessingNodeTest, AcceptsImageNodesSceneNodesAndModifiers)
{
    Core::Ref<PostNode> node = Core::MakeRefAdopted(new PostNode(false, true, true));
    const uint32_t transformable = Scenegraph::Node::m_nodeTypeId;
    // The combined ids are products, so kinship shows as divisibility. A generator, post effect,
    // video node or modifier is recognised by its factor. A plain scene node has to match exactly,
    // or the camera, whose id is also a multiple of the transformable id, would get in. 1 contains
    // none of the factors; 0 is divisible by any of them and so has to be turned away separately.
    const struct
    {
        uint32_t typeId;
        bool accepted;
    } cases[] = {
        {transformable * Fwd::BaseGeneratorNode::m_nodeTypeId, true},
        {Fwd::BasePostProcessNode::m_nodeTypeId, true},
        {transformable * Fwd::VideoProcessingBaseNode::m_nodeTypeId, true},
        {transformable, true},
        {Scenegraph::kModifierPrime * 7, true},
        {transformable * 5, false}, // a camera
        {1, false},
        {0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(node->AcceptsChildType(c.typeId), c.accepted) << c.typeId;
}

TEST(FwdBaseVideoProcessingNodeTest, ThumbnailsKeepTheTextureAspect)
{
    const struct
    {
        uint32_t width, height;
        // Rectangles are given as left, top, right, bottom. For 1920 x 1080 in a square of 100,
        // the height is 100 * 1080 / 1920 = 56, which leaves 44 rows and a margin of 22: top 20 +
        // 22 = 42, bottom 120 - 22 = 98.
        FXBase::Rect rect;
        bool fits;
        // The margin is taken off both sides. For 300 x 100 the bottom is therefore 100 - 33 = 67,
        // not the top plus the height, which would be 66.
        FXBase::Rect fitted;
    } cases[] = {
        {200, 100, {0, 0, 100, 100}, true, {0, 25, 100, 75}},
        {100, 200, {0, 0, 100, 100}, true, {25, 0, 75, 100}},
        {1920, 1080, {10, 20, 110, 120}, true, {10, 42, 110, 98}},
        // Truncated twice: 33 rows drawn, 67 left over, 33 above and below.
        {300, 100, {0, 0, 100, 100}, true, {0, 33, 100, 67}},
        {64, 64, {0, 0, 100, 50}, true, {25, 0, 75, 50}},
        // Nothing to fit: an output of no size, or a rectangle of none.
        {0, 0, {0, 0, 100, 100}, false, {0, 0, 100, 100}},
        {200, 0, {0, 0, 100, 100}, false, {0, 0, 100, 100}},
        {200, 100, {0, 0, 100, 0}, false, {0, 0, 100, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        FXBase::Rect fitted;
        // The result is written even when the call returns false: it is then the given rectangle,
        // unchanged. Sizes of zero have to be caught before the division.
        EXPECT_EQ(FwdBaseVideoProcessingNode::FitThumbnail(c.width, c.height, c.rect, fitted), c.fits);
        EXPECT_EQ(fitted, c.fitted);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
