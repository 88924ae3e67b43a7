/*
 * Checks the base video node without a graphics device: input lookup, child order, the update and
 * output questions it answers for its subtree, and the HSV conversion of the vision utilities. The
 * tree tests put nodes on the stack, change a field or link on one node and ask another, often an
 * ancestor, what it sees. Some answers depend on earlier calls: NeedsUpdate leaves marks that
 * silence later calls, so its test alternates it with ClearNeedsUpdateMarks and ResetUpdateState.
 * Links are undone by hand where a node would otherwise leave scope while another still refers to
 * it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/ImageProcessing/ExportVideoPostProcessNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {
namespace {

// A video node that answers a given list of inputs, bounded by the room it
// is given, as the nodes that read images do.
class VideoOrderReader : public VideoProcessingBaseNode
{
public:
    int32_t GetVideoProcessingInputs(Scenegraph::BaseNode** out, int32_t capacity) override
    {
        int32_t count = 0;
        for (Scenegraph::BaseNode* node : m_reads)
            Scenegraph::AppendBounded(out, capacity, count, node);
        // The node's own reads come first and the base class continues behind them with the room
        // that is left. Passing the full capacity here would let the base write past the end of
        // the caller's array.
        return count + VideoProcessingBaseNode::GetVideoProcessingInputs(out + count, capacity - count);
    }
    std::vector<Scenegraph::BaseNode*> m_reads;
};

std::vector<Scenegraph::BaseNode*> VideoOrderChildren(const Scenegraph::BaseNode& node)
{
    std::vector<Scenegraph::BaseNode*> children;
    for (int32_t i = 0; i < node.GetNumChildren(); ++i)
        children.push_back(node.GetChild(i));
    return children;
}

TEST(VideoProcessingBaseNodeTest, TypeCodeInputsAndEnvelopes)
{
    VideoProcessingBaseNode node;
    EXPECT_EQ(node.GetNodeTypeId() % 577, 0u);
    EXPECT_TRUE(node.IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId));
    // Addresses are compared because a lookup by name has to yield the node's own member, not an
    // equal copy.
    EXPECT_EQ(node.GetInput("Effect Mask"), &node.m_effectMaskInput);
    EXPECT_EQ(node.GetInput("Alpha Image"), &node.m_alphaImageInput);
    EXPECT_EQ(node.GetEnvelope("Image Width"), &node.m_imageWidth);
    EXPECT_EQ(node.GetEnvelope("Image Height"), &node.m_imageHeight);
    EXPECT_EQ(node.m_previewJob->GetOrder(), 200000);
    EXPECT_FALSE(node.IsOutputRequested());
    // The alpha preview alone counts as a request; m_preview is left untouched here.
    node.m_previewAlpha = true;
    EXPECT_TRUE(node.IsOutputRequested());
}

TEST(VideoProcessingBaseNodeTest, ChildrenRunAfterTheSiblingsTheyRead)
{
    {
        VideoOrderReader parent, a, b;
        parent.AddChild(&a);
        parent.AddChild(&b);
        a.m_reads = {&b};
        parent.OrderChildrenByInputs();
        EXPECT_EQ(VideoOrderChildren(parent), (std::vector<Scenegraph::BaseNode*>{&b, &a}));
    }
    {
        VideoOrderReader parent, a, b, c;
        for (VideoOrderReader* child : {&a, &b, &c})
            parent.AddChild(child);
        a.m_reads = {&c};
        parent.OrderChildrenByInputs();
        // The result shows a swap: a and c trade places and b keeps the middle. Moving a behind c
        // would give b, c, a, and pulling c forward would give c, a, b.
        EXPECT_EQ(VideoOrderChildren(parent), (std::vector<Scenegraph::BaseNode*>{&c, &b, &a}));
    }
    {
        // What a mask input connects counts as read, and the ordering
        // reaches grandchildren too.
        VideoOrderReader root, parent, a, b;
        root.AddChild(&parent);
        parent.AddChild(&a);
        parent.AddChild(&b);
        a.m_effectMaskInput.AddNode(&b);
        // No explicit call to OrderChildrenByInputs is made here: building the paths from the root
        // has to trigger the ordering, two levels down.
        root.BuildTransformPaths(nullptr);
        EXPECT_EQ(VideoOrderChildren(parent), (std::vector<Scenegraph::BaseNode*>{&b, &a}));
        // b is destroyed before a, being declared later, so a's input drops it while both exist.
        a.m_effectMaskInput.RemoveNode(&b);
    }
}

TEST(VideoProcessingBaseNodeTest, InputListsOfLargeSubtreesStopAtTheCapacity)
{
    // Two children answering 1,000 inputs each; the list holds 1,024 and a
    // write past it shows under the address sanitizer.
    std::vector<Scenegraph::Node> read(1000);
    VideoOrderReader parent, first, second;
    for (VideoOrderReader* child : {&first, &second})
    {
        parent.AddChild(child);
        for (Scenegraph::Node& node : read)
            child->m_reads.push_back(&node);
    }
    std::vector<Scenegraph::BaseNode*> list(VideoProcessingBaseNode::kMaxOrderingInputs);
    // The parent reads nothing itself, so the list is filled by its children: 1,000 entries from
    // the first, then 24 from the second. The last slot is 1023, and 1023 - 1000 = 23 gives the
    // entry checked next. A slot taken by a child itself would shift it.
    EXPECT_EQ(parent.GetVideoProcessingInputs(list.data(), int32_t(list.size())), 1024);
    // The second child had room for 24.
    EXPECT_EQ(list.back(), &read[23]);
    // The ordering asks with the same room.
    parent.OrderChildrenByInputs();
}

TEST(VideoProcessingBaseNodeTest, NeedsUpdateAfterEnablingRebuildsAndChanges)
{
    VideoProcessingBaseNode node;
    node.ResetUpdateState();
    EXPECT_FALSE(node.NeedsUpdate());
    // Marks from the question just asked have to go first, or the next NeedsUpdate could answer
    // false whatever has changed.
    node.ClearNeedsUpdateMarks();
    // Switching a node off is a change too, since the picture without it differs.
    node.SetActiveFlag(false);
    EXPECT_TRUE(node.NeedsUpdate());
    node.ResetUpdateState();
    node.ClearNeedsUpdateMarks();
    EXPECT_FALSE(node.NeedsUpdate());
    node.ClearNeedsUpdateMarks();
    node.BuildTransformPaths(nullptr);
    EXPECT_TRUE(node.NeedsUpdate());
    node.ResetUpdateState();
    node.ClearNeedsUpdateMarks();
    EXPECT_FALSE(node.NeedsUpdate());

    // A rebuilt post effect below: the node answers true once, then false
    // until the marks are cleared; the chain's reset clears the effect.
    VideoProcessingBaseNode parent;
    // The active flag of node is still false from the part above, yet a change below it has to
    // reach the parent.
    BasePostProcessNode effect;
    parent.AddChild(&node);
    node.AddChild(&effect);
    parent.ResetUpdateState();
    node.ClearNeedsUpdateMarks();
    effect.m_changed = true;
    EXPECT_TRUE(parent.NeedsUpdate());
    EXPECT_FALSE(parent.NeedsUpdate());
    // The parent's question already went through node and marked it, so asking node directly gives
    // false although the effect is still changed.
    EXPECT_FALSE(node.NeedsUpdate());
    parent.ClearNeedsUpdateMarks();
    // Clearing from the parent reached node as well, and m_changed is still set, so the answer is
    // true again.
    EXPECT_TRUE(node.NeedsUpdate());
    parent.ClearNeedsUpdateMarks();
    parent.ResetUpdateState();
    EXPECT_FALSE(effect.m_changed);
    EXPECT_FALSE(parent.NeedsUpdate());

    // A video node feeding the alpha image counts too.
    parent.ClearNeedsUpdateMarks();
    // alpha is linked as an input, not as a child, so this covers a second route by which a change
    // is found.
    VideoProcessingBaseNode alpha;
    alpha.m_forcedUpdate = true;
    node.m_alphaImageInput.AddNode(&alpha);
    EXPECT_TRUE(node.NeedsUpdate());
    node.m_alphaImageInput.RemoveNode(&alpha);
    node.RemoveChild(&effect);
    parent.RemoveChild(&node);
}

TEST(VideoProcessingBaseNodeTest, ChainFlagsReachVideoDescendantsOnly)
{
    VideoProcessingBaseNode source, video, below, hidden;
    // A plain node between two video nodes. It has no chain flags to carry, and the walk has to
    // stop at it.
    Scenegraph::Node plain;
    source.AddChild(&video);
    video.AddChild(&below);
    source.AddChild(&plain);
    plain.AddChild(&hidden);
    source.SetOutputUpdated(true);
    source.SetChainSource(&source);
    for (VideoProcessingBaseNode* node : {&source, &video, &below})
    {
        EXPECT_EQ(node->m_outputUpdated, 1);
        EXPECT_EQ(node->m_chainSource, &source);
    }
    EXPECT_EQ(hidden.m_outputUpdated, 0);
    EXPECT_EQ(hidden.m_chainSource, nullptr);
    source.SetOutputUpdated(false);
    EXPECT_EQ(below.m_outputUpdated, 0);
    plain.RemoveChild(&hidden);
    source.RemoveChild(&plain);
    video.RemoveChild(&below);
    source.RemoveChild(&video);
}

TEST(VideoProcessingBaseNodeTest, LiveInputsAndNeededOutputs)
{
    VideoProcessingBaseNode source, video;
    ExportVideoPostProcessNode exporter;
    source.AddChild(&video);
    video.AddChild(&exporter);
    EXPECT_FALSE(source.HasLiveInput());
    exporter.m_capturing = true;
    EXPECT_TRUE(source.HasLiveInput());

    // An enabled export below makes the output needed, as does a request.
    EXPECT_TRUE(source.IsOutputNeeded());
    // The exporter is still capturing, so this shows that its active flag decides here, not
    // m_capturing.
    exporter.SetActiveFlag(false);
    EXPECT_FALSE(source.IsOutputNeeded());
    video.m_outputNeeded = 1;
    EXPECT_TRUE(source.IsOutputNeeded());
    // The request on video still stands; an inactive source outweighs whatever is asked for below
    // it.
    source.SetActiveFlag(false);
    EXPECT_FALSE(source.IsOutputNeeded());
    video.RemoveChild(&exporter);
    source.RemoveChild(&video);
}

TEST(VideoProcessingBaseNodeTest, OutputMipsNeedAnOutputTarget)
{
    VideoProcessingBaseNode node;
    D3D11::Texture texture;
    // The node has a texture but no render target behind it. Generation then returns false, the
    // plain texture is still served, and the attempt is counted all the same.
    node.m_outputTexture = &texture;
    EXPECT_FALSE(node.GenerateOutputMips());
    EXPECT_EQ(node.GetOutputTexture(), &texture);
    EXPECT_EQ(node.m_mipGenerations, 1);
    // Without a device the utilities have no effect and make nothing.
    RenderContext ctx;
    EXPECT_EQ(node.m_visionUtils.PyrDownsample(&texture, ctx, 0), nullptr);
    EXPECT_EQ(node.m_visionUtils.CopyTexture(&texture, ctx), nullptr);
    EXPECT_EQ(node.m_visionUtils.GetShader(), nullptr);
    node.m_outputTexture = nullptr;
}

TEST(VisionColourTest, ColourToHSVTakesChromaAsSaturation)
{
    // Hue is a fraction of a full turn, so magenta at 300 degrees is 5/6. Saturation is max minus
    // min, not divided by max: 0.5, 0.25, 0.25 gives 0.25, where the usual HSV formula would give
    // 0.5.
    struct Case
    {
        Core::Colour rgb;
        float h, s, v;
    };
    const Case cases[] = {
        {{1, 0, 0, 1}, 0.0f, 1.0f, 1.0f},
        {{0, 1, 0, 1}, 1.0f / 3.0f, 1.0f, 1.0f},
        {{0, 0, 1, 1}, 2.0f / 3.0f, 1.0f, 1.0f},
        {{0.5f, 0.25f, 0.25f, 0.5f}, 0.0f, 0.25f, 0.5f},
        {{1, 0, 1, 1}, 5.0f / 6.0f, 1.0f, 1.0f},
        // Grey has no hue: 0 rather than a division by zero.
        {{0.4f, 0.4f, 0.4f, 1}, 0.0f, 0.0f, 0.4f},
        {{0, 0, 0, 1}, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rgb.r << ", " << c.rgb.g << ", " << c.rgb.b);
        // The result travels in a colour: hue in r, saturation in g, value in b, with alpha
        // carried over unchanged.
        const Core::Colour hsv = VisionProcessingUtils::ColourToHSV(c.rgb);
        EXPECT_NEAR(hsv.r, c.h, 1e-6f);
        EXPECT_NEAR(hsv.g, c.s, 1e-6f);
        EXPECT_NEAR(hsv.b, c.v, 1e-6f);
        EXPECT_EQ(hsv.a, c.rgb.a);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
