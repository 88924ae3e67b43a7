/*
 * Checks the filter nodes without a device, so no image is processed here. The first test builds
 * each node through a factory in its table row and compares the names of the envelopes it lists,
 * in order. The second reads default settings straight from new nodes and tries the frequency
 * filter's rounding of an image side to a transform side.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Fwd/Video/VideoFilterNodes.h"

namespace Halvenmark::Fwd {
namespace {

// Keeps the order of the node's own list, so a comparison checks order as well as content. The
// array has room for 16 pointers; the longest list expected below is the transform's seven.
std::vector<std::string> FilterNodeEnvelopeNames(VideoProcessingBaseNode& node)
{
    Core::Envelope* envelopes[16] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 16);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(envelopes[i]->m_name);
    return names;
}

// The wrapper reads the envelope lists: the morphology and blur nodes list
// none, the nodes with envelopes list theirs alone, the transform adds the
// image size, the others keep the base's list.
TEST(VideoFilterNodesTest, EachNodeListsItsEnvelopes)
{
    const std::vector<std::string> base = {"Image Width", "Image Height"};
    struct Case
    {
        const char* name;
        // A factory instead of a node lets lambdas that return different node types share one
        // signature, since each unique_ptr converts to the base's.
        std::function<std::unique_ptr<VideoProcessingBaseNode>()> make;
        std::vector<std::string> envelopes;
    };
    const Case cases[] = {
        {"erode", [] { return std::make_unique<VideoErodeNode>(); }, {}},
        {"dilate", [] { return std::make_unique<VideoDilateNode>(); }, {}},
        {"blur", [] { return std::make_unique<VideoBlurNode>(); }, {}},
        {"downsample", [] { return std::make_unique<VideoDownsampleNode>(); }, base},
        {"upsample", [] { return std::make_unique<VideoUpsampleNode>(); }, base},
        {"luminance", [] { return std::make_unique<VideoLuminanceNode>(); }, base},
        {"edge detect", [] { return std::make_unique<VideoEdgeDetectNode>(); }, {"Threshold", "Scale"}},
        {"bit crush", [] { return std::make_unique<VideoBitCrushNode>(); }, {"Crush Level Count"}},
        {"extract detail", [] { return std::make_unique<VideoExtractDetailNode>(); }, {"Difference Scale"}},
        {"transform",
         [] { return std::make_unique<VideoTransformNode>(); },
         {"Image Width", "Image Height", "Position X", "Position Y", "Rotation", "Scale X", "Scale Y"}},
        {"dxt", [] { return std::make_unique<VideoDXTCompressNode>(); }, base},
        {"frequency", [] { return std::make_unique<VideoFrequencyFilterNode>(); }, base},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VideoProcessingBaseNode> node = c.make();
        EXPECT_EQ(FilterNodeEnvelopeNames(*node), c.envelopes);
    }
}

TEST(VideoFilterNodesTest, DefaultsAndTransformSizes)
{
    VideoEdgeDetectNode edges;
    EXPECT_FLOAT_EQ(edges.m_threshold.m_currentValue, 0.05f);
    EXPECT_FLOAT_EQ(edges.m_scale.m_currentValue, 10.0f);
    EXPECT_EQ(edges.m_kernelWidth, 1);
    EXPECT_EQ(edges.m_mode, 0);
    // The temporary node lives until the whole comparison has been evaluated, so its field can be
    // read in place.
    EXPECT_FLOAT_EQ(VideoBitCrushNode().m_crushLevelCount.m_currentValue, 8.0f);
    VideoTransformNode transform;
    EXPECT_FLOAT_EQ(transform.m_scaleX.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(transform.m_scaleY.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(transform.m_rotation.m_currentValue, 0.0f);
    EXPECT_EQ(VideoExtractDetailNode().m_levels, 1);
    EXPECT_EQ(VideoErodeNode().m_iterations, 1);
    // Without a device nothing is made ahead of use.
    EXPECT_EQ(VideoFrequencyFilterNode().m_fft, nullptr);

    // A side that is already a power of two is kept (16, 1024); one in between goes up to the
    // next, so 17 gives 32 and 640 gives 1024, not the nearer 512.
    const std::pair<uint32_t, uint32_t> sides[] = {{16, 16}, {17, 32}, {480, 512}, {640, 1024}, {1024, 1024}};
    for (const auto& [side, fft] : sides)
        EXPECT_EQ(VideoFrequencyFilterNode::FFTSide(side), fft) << side;
}

} // namespace
} // namespace Halvenmark::Fwd
