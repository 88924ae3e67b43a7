/*
 * Checks what these three nodes promise without drawing: the names and order of their inputs and
 * envelopes, the node types their inputs accept, the limit on dilations and the frame interval.
 * The nodes are called directly, and where Process is called it gets a null input, so the frame
 * clock runs without any texture. Connected nodes are disconnected again before they are
 * destroyed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/VideoFindFeaturesNode.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"
#include "Fwd/Video/VideoRetimeNode.h"
#include "Scenegraph/Objects/Region2DNode.h"

// The optical flow, retime and find-features nodes without a GPU: what they
// list for their wrappers, what they accept and the optical flow node's
// frame clock.

namespace Halvenmark::Fwd {
namespace {

// Names come in the node's own order, so a changed order fails the test as much as a missing
// envelope does.
std::vector<std::string> FlowNodeEnvelopeNames(VideoProcessingBaseNode& node)
{
    Core::Envelope* envelopes[16] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 16);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(envelopes[i]->m_name);
    return names;
}

// Has room for 24 inputs because envelopes count as inputs too: find features lists four of its
// own plus six envelopes, ten in all.
std::vector<std::string> FlowNodeInputNames(VideoProcessingBaseNode& node)
{
    Core::NodeInput* inputs[24] = {};
    const int32_t count = node.GetInputs(inputs, 24);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(inputs[i]->GetName());
    return names;
}

TEST(VideoFlowNodesTest, EachNodeListsItsInputsAndEnvelopesInOrder)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<VideoProcessingBaseNode>()> make;
        std::vector<std::string> inputs;
        std::vector<std::string> envelopes;
    };
    const Case cases[] = {
        {"optical flow",
         [] { return std::make_unique<VideoOpticalFlowNode>(); },
         {"Effect Mask", "Alpha Image"},
         {"Image Width", "Image Height", "Previous Frame Blend", "Previous Frame Directional Dependence",
          "Optical Flow Scale"}},
        {"retime",
         [] { return std::make_unique<VideoRetimeNode>(); },
         {"Optical Flow Node", "Effect Mask", "Alpha Image"},
         {"Image Width", "Image Height", "Frame Rate", "Motion Blur Amount"}},
        {"find features",
         [] { return std::make_unique<VideoFindFeaturesNode>(); },
         {"Edge Image Node", "Regions", "Effect Mask", "Alpha Image"},
         {"Image Width", "Image Height", "Threshold", "Minimum Distance", "Edge Junction Radius",
          "Edge Junction Angle Threshold"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VideoProcessingBaseNode> node = c.make();
        // The envelopes' own inputs come last, in the envelopes' order.
        std::vector<std::string> inputs = c.inputs;
        // Appending the envelope names builds the full expected list, so retime expects three
        // inputs followed by its four envelopes.
        inputs.insert(inputs.end(), c.envelopes.begin(), c.envelopes.end());
        EXPECT_EQ(FlowNodeInputNames(*node), inputs);
        EXPECT_EQ(FlowNodeEnvelopeNames(*node), c.envelopes);
    }
}

TEST(VideoFlowNodesTest, NodesAcceptWhatTheyRead)
{
    VideoOpticalFlowNode flow;
    VideoFindFeaturesNode features;
    VideoRetimeNode retime;
    Scenegraph::Region2DNode region;
    EXPECT_TRUE(flow.IsAKindOf(VideoOpticalFlowNode::m_nodeTypeId));
    EXPECT_TRUE(flow.IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId));
    EXPECT_TRUE(features.IsAKindOf(VideoFindFeaturesNode::m_nodeTypeId));
    // The retime node has the base's type id, so by id alone the two can't be told apart.
    EXPECT_EQ(retime.GetNodeTypeId(), VideoProcessingBaseNode().GetNodeTypeId());

    EXPECT_TRUE(retime.m_opticalFlowInput.AllowsNodeType(flow.GetNodeTypeId()));
    // Being a video processing node isn't enough here: the retime node needs the flow texture that
    // only an optical flow node publishes. The edge image input below is wider and accepts a flow
    // node as well.
    EXPECT_FALSE(retime.m_opticalFlowInput.AllowsNodeType(features.GetNodeTypeId()));
    EXPECT_TRUE(features.m_edgeImageInput.AllowsNodeType(flow.GetNodeTypeId()));
    EXPECT_TRUE(features.m_regionsInput.AllowsNodeType(region.GetNodeTypeId()));
    EXPECT_FALSE(features.m_regionsInput.AllowsNodeType(flow.GetNodeTypeId()));

    // Until the optical flow node has a flow there is none to read.
    EXPECT_EQ(retime.ConnectedFlow(), nullptr);
    retime.m_opticalFlowInput.AddNode(&flow);
    // Connected, but no frame has been processed, so the flow node has no texture to offer.
    EXPECT_EQ(retime.ConnectedFlow(), nullptr);
    retime.m_opticalFlowInput.ClearNodes();
}

TEST(VideoFlowNodesTest, DilationsAreHeldToSixtyFour)
{
    struct Case
    {
        int32_t requested, used;
    };
    for (const Case c : {Case{100, 64}, Case{64, 64}, Case{8, 8}, Case{0, 0}, Case{-1, 0}})
        EXPECT_EQ(VideoOpticalFlowNode::ClampDilateIterations(c.requested), c.used) << c.requested;
}

TEST(VideoFlowNodesTest, TheFrameIntervalFollowsTheFrameTimeWhileTheClockRuns)
{
    VideoOpticalFlowNode node;
    EXPECT_FLOAT_EQ(node.m_frameInterval, 0.04f);
    RenderContext ctx;
    struct Case
    {
        float sceneTime, timeStep, interval;
    };
    // The first frame measures from 0; a repeated time and a paused clock
    // keep the last interval, though the paused frame's time is still the
    // one the next interval starts from.
    const Case cases[] = {
        {1.0f, 0.04f, 1.0f}, {1.1f, 0.04f, 0.1f}, {1.1f, 0.04f, 0.1f},
        {1.3f, 0.0f, 0.1f},  {1.35f, 0.05f, 0.05f}, {1.2f, 0.05f, 0.05f},
    };
    // The rows run in order on one node. 1.0 - 0 gives 1.0 and 1.1 - 1.0 gives 0.1; the repeated
    // 1.1 and the paused 1.3 keep 0.1. Then 1.35 - 1.3 gives 0.05, and going back to 1.2 would be
    // negative, so 0.05 stays.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sceneTime);
        ctx.m_sceneTime = c.sceneTime;
        ctx.m_timeStep = c.timeStep;
        D3D11::RenderTarget* out = nullptr;
        // A null input yields no output but still moves the clock, so the interval doesn't depend
        // on an image being there.
        node.Process(ctx, out, nullptr);
        EXPECT_EQ(out, nullptr);
        EXPECT_NEAR(node.m_frameInterval, c.interval, 1e-5f);
        // Stored on every call, even when the interval is kept; otherwise the first interval after
        // a pause would include the paused time.
        EXPECT_EQ(node.m_previousFrameTime, c.sceneTime);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
