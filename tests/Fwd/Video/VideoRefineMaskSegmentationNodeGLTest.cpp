/*
 * Drives the refine-mask node frame by frame through Run and observes it from two sides: the
 * pixels it returns and the calls its filter received. RecordingRefineFilter writes its counts
 * into the fixture's m_calls and forwards to the real passes, except for the reprojection, which
 * it replaces with plain white. The node carries state from one frame to the next, so the order of
 * Run calls within a test is part of what is tested. Between frames the node keeps two cache
 * targets locked, the previous mask and velocities, until ResetState drops them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/ProfiledFrames.h"
#include "Fwd/Video/SegmentationFilter.h"
#include "Fwd/Video/VideoNodeGLTest.h"
#include "Fwd/Video/VideoRefineMaskSegmentationNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTypes.h"

// The refine-mask segmentation node with a segmentation filter of the
// test's own: how often and with how many levels it refines, the temporal
// blend of last frame's mask, its outputs and the images it keeps, on the
// software rasteriser.

namespace Halvenmark::Fwd {
namespace {

// Far enough ahead that the nodes made here stay within their time range for the whole test.
constexpr int32_t kRefineEndTime = 1000000;
using RefineFormat = Platform::Gpu::Format;

// What the node asked of the filter.
struct RefineFilterCalls
{
    // Counts add up until a test assigns a fresh struct. The filter holds a reference to this same
    // object, so such a reset takes effect without replacing the filter.
    int32_t refineMask = 0;
    int32_t refineVelocity = 0;
    int32_t lastMaskLevels = 0;
    int32_t lastVelocityLevels = 0;
    float lastSharpness = 0.0f;
    int32_t reproject = 0;
    int32_t outputVelocity = 0;
    // Stays Unknown when the pass never ran, and is also Unknown when it ran with a null velocity
    // texture; outputVelocity tells the two apart.
    RefineFormat outputVelocityFormat = RefineFormat::Unknown;
    int32_t outputMask = 0;
};

// Runs the node's own passes and counts them; the reprojection answers
// white, so that the temporal blend shows in the mask.
class RecordingRefineFilter : public SegmentationFilter
{
public:
    // Only the reference is stored, so the counts must outlive the filter and the node that owns
    // it.
    explicit RecordingRefineFilter(RefineFilterCalls& calls) : m_calls(calls) {}
    void OutputVelocityPass(D3D11::RenderTarget* target, D3D11::Texture* velocity, RenderContext& ctx) override
    {
        ++m_calls.outputVelocity;
        m_calls.outputVelocityFormat = velocity ? velocity->m_desc.format : RefineFormat::Unknown;
        SegmentationFilter::OutputVelocityPass(target, velocity, ctx);
    }
    void OutputMaskPass(D3D11::RenderTarget* target, D3D11::Texture* mask, D3D11::Texture* colour,
                        RenderContext& ctx) override
    {
        ++m_calls.outputMask;
        SegmentationFilter::OutputMaskPass(target, mask, colour, ctx);
    }
    void ReprojectPass(D3D11::RenderTarget* target, D3D11::Texture*, D3D11::Texture*, D3D11::Texture*,
                       RenderContext&) override
    {
        // The base pass is not called, so the reprojected mask is white whatever the flow or the
        // previous mask holds. Any brightness it adds to a black mask can then only come from the
        // blend.
        ++m_calls.reproject;
        target->Clear(1.0f, 1.0f, 1.0f, 1.0f);
    }
    D3D11::RenderTarget* RefineMask(float sharpness, D3D11::Texture* colour, D3D11::Texture* mask,
                                    RenderContext& ctx, int32_t levels) override
    {
        ++m_calls.refineMask;
        // Overwritten on each call, so after a frame this holds the level count of its last
        // iteration.
        m_calls.lastMaskLevels = levels;
        m_calls.lastSharpness = sharpness;
        return SegmentationFilter::RefineMask(sharpness, colour, mask, ctx, levels);
    }
    D3D11::RenderTarget* RefineVelocity(float sharpness, D3D11::Texture* colour, D3D11::Texture* velocity,
                                        RenderContext& ctx, int32_t levels) override
    {
        ++m_calls.refineVelocity;
        m_calls.lastVelocityLevels = levels;
        return SegmentationFilter::RefineVelocity(sharpness, colour, velocity, ctx, levels);
    }

private:
    RefineFilterCalls& m_calls;
};

// A video node that shows a texture of the test's: a flow or mask source.
class RefineImageSource : public VideoProcessingBaseNode
{
public:
    // The source is never updated or processed in these tests; its image reaches the node through
    // the override texture, which the fixture's m_textures keeps alive.
    explicit RefineImageSource(D3D11::Texture* texture)
    {
        SetEndTime(kRefineEndTime);
        m_overrideTexture = texture;
    }
};

std::vector<std::string> RefineInputNames(Scenegraph::BaseNode& node)
{
    Core::NodeInput* inputs[16] = {};
    const int32_t count = node.GetInputs(inputs, 16);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(inputs[i]->GetName());
    return names;
}

// Covers what needs no device: type id, defaults, list order, and the clamping done by
// IterationCount and LevelCount.
TEST(VideoRefineMaskSegmentationNodeTest, ListsDefaultsAndClamps)
{
    VideoRefineMaskSegmentationNode node;
    // Ids multiply along the inheritance chain, so this node's id is the base id times a factor of
    // its own.
    EXPECT_EQ(node.GetNodeTypeId(), VideoProcessingBaseNode().GetNodeTypeId() * 2237u);
    EXPECT_FLOAT_EQ(node.m_edgeSharpness.m_currentValue, 3.0f);
    EXPECT_EQ(node.m_iterations, 8);
    EXPECT_EQ(node.m_downsampleLevels, 4);
    EXPECT_EQ(node.m_outputMode, 0);
    EXPECT_EQ(node.m_maskImageInput.m_connectionLimit, 1);
    EXPECT_EQ(node.m_opticalFlowInput.m_connectionLimit, 1);

    VideoProcessingBaseNode plain;
    // The node's own image inputs come first, then the plain video node's inputs, and the envelope
    // comes last because it is offered as an input too.
    std::vector<std::string> inputs = {"Mask Image", "Optical Flow Node"};
    for (const std::string& name : RefineInputNames(plain))
        inputs.push_back(name);
    inputs.push_back("Edge Sharpness");
    EXPECT_EQ(RefineInputNames(node), inputs);
    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 8), 3);
    EXPECT_STREQ(envelopes[0]->m_name, "Image Width");
    EXPECT_STREQ(envelopes[1]->m_name, "Image Height");
    EXPECT_STREQ(envelopes[2]->m_name, "Edge Sharpness");

    struct Case
    {
        int32_t set;
        int32_t iterations;
        int32_t levels;
    };
    // One value is set on both fields to show their different limits: iterations are held to 1 to
    // 64 and levels to 1 to 7. So 9 gives 9 iterations but 7 levels, and -4 gives 1 of each.
    for (const Case c : {Case{0, 1, 1}, Case{-4, 1, 1}, Case{5, 5, 5}, Case{9, 9, 7}, Case{100, 64, 7}})
    {
        SCOPED_TRACE(c.set);
        node.m_iterations = c.set;
        node.m_downsampleLevels = c.set;
        EXPECT_EQ(node.IterationCount(), c.iterations);
        EXPECT_EQ(node.LevelCount(), c.levels);
    }
    // A null filter keeps the node's own.
    SegmentationFilter* own = &node.GetFilter();
    node.SetFilter(nullptr);
    EXPECT_EQ(&node.GetFilter(), own);
}

class VideoRefineMaskSegmentationNodeGLTest : public VideoNodeGLTest
{
protected:
    static constexpr uint32_t kSide = 8;

    // The node exists only when the device is ready, so every device test checks VideoNodeReady
    // before it uses m_node.
    void SetUp() override
    {
        VideoNodeGLTest::SetUp();
        if (!VideoNodeReady())
            return;
        m_node = std::make_unique<VideoRefineMaskSegmentationNode>();
        // The node takes ownership of the filter, so the filter is destroyed together with it.
        m_node->SetFilter(std::make_unique<RecordingRefineFilter>(m_calls));
        m_node->SetEndTime(kRefineEndTime);
    }
    // Releases the users before what they use: the node that links the sources, then the sources,
    // then the frames and textures.
    void ReleaseKept() override
    {
        m_node.reset();
        m_sources.clear();
        m_frames.clear();
        m_textures.clear();
    }
    // An RGBA8 frame of one colour, 0xAABBGGRR in memory order.
    D3D11::RenderTarget* Frame(uint32_t rgba, uint32_t side = kSide)
    {
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        EXPECT_TRUE(target->Create(side, side, RefineFormat::R8G8B8A8_Unorm, 1));
        // On a little-endian machine 0x80402010 is stored as the bytes 10 20 40 80, which reads as
        // red 0x10, green 0x20, blue 0x40 and alpha 0x80.
        std::vector<uint32_t> texels(size_t(side) * side, rgba);
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(), side * 4, 0);
        // The frame is created outside the cache and held here, so it never counts among the
        // locked targets and its raw pointer stays valid.
        m_frames.push_back(target);
        return target.Get();
    }
    D3D11::Texture* FlatTexture(RefineFormat format, const void* texel, uint32_t bytes, uint32_t side = kSide)
    {
        // The byte count must be the texel size of the format, because it also sets the row pitch.
        // A 16-bit two-channel texel of 4 bytes gives 8 x 8 x 4 = 256 bytes.
        std::vector<uint8_t> data(size_t(side) * side * bytes);
        for (size_t i = 0; i < data.size(); i += bytes)
            std::memcpy(data.data() + i, texel, bytes);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(side, side, 1, format, false, data.data(), side * bytes));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // Links a flow image of zero velocities; the source it makes.
    void LinkFlow()
    {
        const uint16_t zero[2] = {0, 0};
        // The flow image always has the default side of 8, even when a test feeds smaller frames.
        m_sources.push_back(std::make_unique<RefineImageSource>(FlatTexture(RefineFormat::R16G16_Float, zero, 4)));
        m_node->m_opticalFlowInput.AddNode(m_sources.back().get());
    }
    // One frame through the node: its output texels as RGBA bytes, empty
    // without output (which goes back to the cache).
    std::vector<std::array<uint8_t, 4>> Run(D3D11::RenderTarget* frame)
    {
        D3D11::RenderTarget* out = nullptr;
        m_node->Process(m_ctx, out, frame);
        std::vector<std::array<uint8_t, 4>> texels;
        if (!out)
            return texels;
        // The copy below relies on four bytes per texel, which this format check backs.
        EXPECT_EQ(out->m_desc.format, RefineFormat::R8G8B8A8_Unorm);
        const std::vector<uint8_t> bytes = Read(*out->m_texture);
        texels.resize(bytes.size() / 4);
        std::memcpy(texels.data(), bytes.data(), bytes.size());
        Cache().UnlockRenderTarget(out);
        return texels;
    }
    static void ExpectEvery(const std::vector<std::array<uint8_t, 4>>& texels, std::array<int, 4> expected,
                            int tolerance = 1)
    {
        // An empty result would pass the loop without comparing anything, so it fails here first.
        // An ASSERT in this helper leaves only the helper; the calling test carries on.
        ASSERT_FALSE(texels.empty());
        for (const auto& texel : texels)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(int(texel[c]), expected[c], tolerance) << "channel " << c;
    }

    // Declared before m_node, so it is destroyed after the node whose filter refers to it.
    RefineFilterCalls m_calls;
    std::unique_ptr<VideoRefineMaskSegmentationNode> m_node;
    // Held by pointer, so a source keeps its address when the vector grows; the node's inputs are
    // linked to that address.
    std::vector<std::unique_ptr<RefineImageSource>> m_sources;
    std::vector<Core::Ref<D3D11::RenderTarget>> m_frames;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
};

TEST_F(VideoRefineMaskSegmentationNodeGLTest, IterationsAndLevelsAreClampedPerFrame)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    LinkFlow();
    struct Case
    {
        int32_t iterations;
        int32_t levels;
        int32_t runs;
        int32_t runLevels;
    };
    D3D11::RenderTarget* frame = Frame(0x80402010u);
    m_node->m_edgeSharpness.m_currentValue = 7.5f;
    // The clamping takes place when a frame is processed, not when the fields are set: 100
    // iterations with 9 levels run as 64 refinements of 7 levels, and -2 iterations still run
    // once.
    for (const Case c : {Case{0, 0, 1, 1}, Case{100, 9, 64, 7}, Case{-2, 3, 1, 3}, Case{8, 4, 8, 4}})
    {
        SCOPED_TRACE(c.iterations);
        // Starts the counts afresh, so the numbers below belong to a single frame.
        m_calls = RefineFilterCalls();
        m_node->m_iterations = c.iterations;
        m_node->m_downsampleLevels = c.levels;
        EXPECT_FALSE(Run(frame).empty());
        EXPECT_EQ(m_calls.refineMask, c.runs);
        EXPECT_EQ(m_calls.refineVelocity, c.runs);
        EXPECT_EQ(m_calls.lastMaskLevels, c.runLevels);
        EXPECT_EQ(m_calls.lastVelocityLevels, c.runLevels);
        EXPECT_EQ(m_calls.lastSharpness, 7.5f);
        // The guide of the velocities is made once.
        EXPECT_EQ(m_calls.outputMask, 1);
        // Only last frame's mask and velocities stay locked.
        EXPECT_EQ(LockedTargets(), 2);
    }
    // Without flow the velocities are not refined.
    m_node->m_opticalFlowInput.ClearNodes();
    m_calls = RefineFilterCalls();
    (void)Run(frame);
    // Neither the velocities nor their guide image are worked on now, so both counters stay at
    // zero.
    EXPECT_EQ(m_calls.refineVelocity, 0);
    EXPECT_EQ(m_calls.outputMask, 0);
}

TEST_F(VideoRefineMaskSegmentationNodeGLTest, TheSecondFrameWithFlowBlendsInTheReprojectedMask)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    m_node->m_iterations = 1;
    // Alpha 0: the rough mask is black, the reprojected one white.
    D3D11::RenderTarget* frame = Frame(0x00ffffffu);
    LinkFlow();
    ExpectEvery(Run(frame), {0, 0, 0, 255});
    // The first frame has no previous mask, so there is nothing to reproject even though flow is
    // linked.
    EXPECT_EQ(m_calls.reproject, 0);
    // 0.98 of white over black.
    ExpectEvery(Run(frame), {250, 250, 250, 255});
    // The blend gives 0.98 x 255 = 249.9, which rounds to the expected 250.
    EXPECT_EQ(m_calls.reproject, 1);
    (void)Run(frame);
    EXPECT_EQ(m_calls.reproject, 2);

    // Without flow nothing is carried along.
    m_node->m_opticalFlowInput.ClearNodes();
    // The previous frame's mask was nearly white, so a black result shows that none of it leaked
    // in.
    ExpectEvery(Run(frame), {0, 0, 0, 255});
    EXPECT_EQ(m_calls.reproject, 2);
}

// The reprojection count tells whether a previous mask was used. It reads 1 after two 8 x 8
// frames, stays 1 on the first 4 x 4 frame, rises to 2 on the second, and stays 2 on the frame
// after ResetState.
TEST_F(VideoRefineMaskSegmentationNodeGLTest, ASizeChangeOrAResetDropsBothPreviousImages)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    LinkFlow();
    (void)Run(Frame(0xff000000u));
    (void)Run(Frame(0xff000000u));
    EXPECT_EQ(m_calls.reproject, 1);
    // A frame of another size starts over: the flow stays 8 x 8, the
    // previous velocities are dropped with the mask.
    ASSERT_FALSE(Run(Frame(0xff000000u, 4)).empty());
    EXPECT_EQ(m_calls.reproject, 1);
    // Asserted before use because the next lines dereference it.
    ASSERT_NE(m_node->m_previousMask.Get(), nullptr);
    EXPECT_EQ(m_node->m_previousMask->m_desc.width, 4u);
    // The velocities kept follow the size of the frame and not that of the linked 8 x 8 flow.
    EXPECT_EQ(m_node->m_previousVelocity->m_desc.width, 4u);
    (void)Run(Frame(0xff000000u, 4));
    EXPECT_EQ(m_calls.reproject, 2);

    EXPECT_EQ(LockedTargets(), 2);
    EXPECT_NE(m_node->m_secondaryTexture, nullptr);
    m_node->ResetState();
    // The reset unlocks both kept targets and clears the secondary texture, so no pointer to a
    // returned target remains.
    EXPECT_EQ(LockedTargets(), 0);
    EXPECT_EQ(m_node->m_secondaryTexture, nullptr);
    (void)Run(Frame(0xff000000u, 4));
    EXPECT_EQ(m_calls.reproject, 2);
}

TEST_F(VideoRefineMaskSegmentationNodeGLTest, OutputModesShowTheMaskTheColourOrTheVelocities)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    // Colour (0x20, 0x40, 0x80) with alpha 0x8c as the rough mask. A flat
    // mask stays flat through the refinement; with the colour its contrast
    // rises 2.5 times about one half: 140 / 255 becomes 190 / 255.
    const uint32_t colour = 0x8c804020u;
    struct Case
    {
        const char* name;
        int32_t mode;
        std::array<int, 4> expected;
    };
    const Case cases[] = {
        {"mask", VideoRefineMaskSegmentationNode::kMaskOutput, {0x8c, 0x8c, 0x8c, 255}},
        {"colour and mask", VideoRefineMaskSegmentationNode::kColourWithMaskAlpha, {0x20, 0x40, 0x80, 190}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_node->m_outputMode = c.mode;
        ExpectEvery(Run(Frame(colour)), c.expected);
    }
    // Without flow the velocities shown are those of a zero image.
    m_node->m_outputMode = VideoRefineMaskSegmentationNode::kVelocityOutput;
    m_calls = RefineFilterCalls();
    const auto velocities = Run(Frame(colour));
    EXPECT_EQ(m_calls.outputVelocity, 1);
    // The node still supplies a two-channel float image when no flow is linked, so the pass never
    // receives a null texture in this case.
    EXPECT_EQ(m_calls.outputVelocityFormat, RefineFormat::R16G16_Float);
    ASSERT_FALSE(velocities.empty());
    // Only red and green are compared, since a velocity has two components.
    for (const auto& texel : velocities)
    {
        EXPECT_EQ(texel[0], 0);
        EXPECT_EQ(texel[1], 0);
    }
    EXPECT_EQ(LockedTargets(), 2);

    // A linked mask image replaces the input's alpha.
    m_node->m_outputMode = VideoRefineMaskSegmentationNode::kMaskOutput;
    // The grey value 0xc0 differs from the frame's alpha of 0x8c, so the result tells which of the
    // two was used as the rough mask.
    const uint32_t grey = 0xffc0c0c0u;
    m_sources.push_back(std::make_unique<RefineImageSource>(FlatTexture(RefineFormat::R8G8B8A8_Unorm, &grey, 4)));
    m_node->m_maskImageInput.AddNode(m_sources.back().get());
    ExpectEvery(Run(Frame(colour)), {0xc0, 0xc0, 0xc0, 255});
    m_node->m_maskImageInput.ClearNodes();
    // Without an input nothing is made or kept.
    EXPECT_TRUE(Run(nullptr).empty());
}

TEST_F(VideoRefineMaskSegmentationNodeGLTest, ImageInputsTakeTheRefinedVelocitiesAsTheSecondImage)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    LinkFlow();
    (void)Run(Frame(0xff000000u));
    ImageNodeInput input("Image", 1);
    input.AddNode(m_node.get());
    // Compares pointers: the input hands out the very texture the node keeps for the next frame
    // and not a copy of it.
    EXPECT_EQ(input.GetSecondaryTexture(m_ctx), m_node->m_previousVelocity->m_texture.Get());
    EXPECT_EQ(m_node->m_previousVelocity->m_desc.format, RefineFormat::R16G16_Float);
    input.ClearNodes();
}

TEST_F(VideoRefineMaskSegmentationNodeGLTest, EachFrameTimesItsRefinementSections)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    D3D11::RenderTarget* frame = Frame(0xff000000u);
    for (const bool flow : {true, false})
    {
        SCOPED_TRACE(flow);
        if (flow)
            LinkFlow();
        else
            m_node->m_opticalFlowInput.ClearNodes();
        // The node refines eight times by default, yet one SegmentMask section is expected, so the
        // section spans the whole loop and not a single iteration.
        const std::map<std::string, int32_t> runs =
            Profiled::SectionRuns(*m_renderDevice, [&] { EXPECT_FALSE(Run(frame).empty()); });
        EXPECT_EQ(Profiled::RunsOf(runs, "RefineMaskSegmentation"), 1);
        EXPECT_EQ(Profiled::RunsOf(runs, "SegmentMask"), 1);
        EXPECT_EQ(Profiled::RunsOf(runs, "SegmentVelocities"), flow ? 1 : 0);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
