/*
 * Tests five video nodes, partly through their lists, links and flags alone and partly by drawing
 * small images and reading them back as floats. In the device tests a source's image becomes
 * available to a node only after Produce has run the source's Update, and the source then holds a
 * locked copy until ResetState. Expected pixels are either worked out by hand or drawn by calling
 * the same operation through m_utils. Targets go back to the cache through Take or GiveBack, so
 * LockedTargets can show at the end that a node kept nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Colour.h"
#include "Core/Math/Vector.h"
#include "Core/Renderer/ProfilerCapture.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoSegmentationNodes.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Objects/Region2DNode.h"

// The segmentation, aggregate by segment, fit to colour bounds, region mask
// and key colour mask video nodes: their lists and links, and their images
// drawn on the software rasteriser and read back.

namespace Halvenmark::Fwd {
namespace {

// An end time of 100 lasts one second in these tests, so this value keeps a node active for 10000
// seconds.
constexpr int32_t kSegmentEndTime = 1000000;
using SegmentPixel = std::array<float, 4>;

// A video node whose Process hands on a copy of its image.
class SegmentTestSource : public VideoProcessingBaseNode
{
public:
    // Without an image the source is a valid, active video node that never yields a picture. The
    // texture is not owned and must outlive the source.
    explicit SegmentTestSource(D3D11::Texture* image = nullptr) : m_image(image) { SetEndTime(kSegmentEndTime); }
    // Hands out a copy because the caller gives the output back to the cache, while the image
    // itself belongs to the test. Without an image the output is left as it was.
    void Process(RenderContext& ctx, D3D11::RenderTarget*& out, D3D11::RenderTarget*) override
    {
        if (m_image)
            out = m_visionUtils.CopyTexture(m_image, ctx);
    }
    D3D11::Texture* m_image;
};

std::vector<std::string> SegmentInputNames(Scenegraph::BaseNode& node)
{
    Core::NodeInput* inputs[16] = {};
    const int32_t count = node.GetInputs(inputs, 16);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(inputs[i]->GetName());
    return names;
}

std::vector<std::string> SegmentEnvelopeNames(Scenegraph::BaseNode& node)
{
    Core::Envelope* envelopes[32] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 32);
    std::vector<std::string> names;
    // An envelope may have no name. It is listed as an empty string, since building a string from
    // a null pointer is not allowed.
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(envelopes[i]->m_name ? envelopes[i]->m_name : "");
    return names;
}

// A region in screen coordinates (y up) over the left half of the image.
void MakeLeftHalf(Scenegraph::Region2DNode& region)
{
    // In these coordinates x runs from -1 to 1, so -1 to 0 is the left half. The points follow the
    // outline; another order could make the edges cross.
    for (const Core::Vector2 p :
         {Core::Vector2(-1, -1), Core::Vector2(-1, 1), Core::Vector2(0, 1), Core::Vector2(0, -1)})
        region.AddPoint(p.x, p.y);
}

TEST(VideoSegmentationNodesTest, EachNodeListsItsInputsAndEnvelopes)
{
    struct Case
    {
        const char* name;
        // A factory instead of a node, so that each case builds its node only when its turn comes.
        std::function<std::unique_ptr<VideoProcessingBaseNode>()> make;
        std::vector<std::string> ownInputs;
        std::vector<std::string> ownEnvelopes;
    };
    const Case cases[] = {
        {"segmentation", [] { return std::make_unique<VideoSegmentationNode>(); }, {"Colour Image"},
         {"Edge Threshold"}},
        {"aggregate", [] { return std::make_unique<VideoAggregateBySegmentNode>(); }, {"Segmentation Node"},
         {"Frame Rate", "Motion Blur Amount"}},
        {"fit to bounds", [] { return std::make_unique<VideoFitToColourBoundsNode>(); }, {"Bounds Source Image"},
         {"Threshold"}},
        {"region mask", [] { return std::make_unique<VideoRegionMaskNode>(); }, {"Regions"},
         {"Distance From Mask Edge", "Colour Difference", "Hardness"}},
    };
    VideoProcessingBaseNode plain;
    // The base lists are read from a plain node and not written out, so a change to the base class
    // does not break this test.
    const std::vector<std::string> baseInputs = SegmentInputNames(plain);
    const std::vector<std::string> baseEnvelopes = SegmentEnvelopeNames(plain);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VideoProcessingBaseNode> node = c.make();
        EXPECT_TRUE(node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId));
        // The expected order is the node's own image input, then the base inputs, then its own
        // envelopes, which are offered as inputs as well.
        std::vector<std::string> inputs = c.ownInputs;
        inputs.insert(inputs.end(), baseInputs.begin(), baseInputs.end());
        inputs.insert(inputs.end(), c.ownEnvelopes.begin(), c.ownEnvelopes.end());
        EXPECT_EQ(SegmentInputNames(*node), inputs);
        // Envelopes go the other way round from the image inputs: those of the base come first and
        // the node's own follow.
        std::vector<std::string> envelopes = baseEnvelopes;
        envelopes.insert(envelopes.end(), c.ownEnvelopes.begin(), c.ownEnvelopes.end());
        EXPECT_EQ(SegmentEnvelopeNames(*node), envelopes);
    }
    // The key colour mask lists its two envelopes alone.
    VideoKeyColourMaskNode key;
    EXPECT_EQ(SegmentEnvelopeNames(key), (std::vector<std::string>{"Colour Difference", "Hardness"}));
    // The node has two envelopes but is given room for one, so it must stop at the capacity and
    // report only what it wrote.
    Core::Envelope* one[1] = {};
    EXPECT_EQ(key.GetEnvelopes(one, 1), 1);
}

TEST(VideoSegmentationNodesTest, TypeCodesDefaultsAndAcceptedLinks)
{
    VideoSegmentationNode segmentation;
    EXPECT_EQ(segmentation.GetNodeTypeId(), VideoProcessingBaseNode().GetNodeTypeId() * 1613u);
    // Kinds are tested by the factors of the type id, so the node counts as kind 1613 as well as a
    // video node.
    EXPECT_TRUE(segmentation.IsAKindOf(1613));
    EXPECT_EQ(segmentation.m_iterations, 20);
    EXPECT_FLOAT_EQ(segmentation.m_edgeThreshold.m_currentValue, 0.05f);
    EXPECT_EQ(segmentation.m_colourImageInput.m_connectionLimit, 1000);
    EXPECT_TRUE(segmentation.m_colourImageInput.AllowsNodeType(577));
    EXPECT_FALSE(segmentation.m_colourImageInput.AllowsNodeType(1733));

    VideoAggregateBySegmentNode aggregate;
    // This node adds no factor of its own, so by type id it cannot be told from a plain video
    // node.
    EXPECT_EQ(aggregate.GetNodeTypeId(), VideoProcessingBaseNode().GetNodeTypeId());
    EXPECT_EQ(aggregate.m_segmentationNodeInput.m_connectionLimit, 1);
    // The input wants the factor 1613: the product 577 x 1613 is accepted, while 577 alone, a
    // plain video node, is refused.
    EXPECT_TRUE(aggregate.m_segmentationNodeInput.AllowsNodeType(577 * 1613));
    EXPECT_FALSE(aggregate.m_segmentationNodeInput.AllowsNodeType(577));
    EXPECT_FLOAT_EQ(aggregate.m_frameRate.m_currentValue, 30.0f);
    EXPECT_FLOAT_EQ(aggregate.m_motionBlurAmount.m_currentValue, 1.0f);

    VideoFitToColourBoundsNode fit;
    EXPECT_EQ(fit.m_boundsColour, Core::Colour(0, 0, 0, 0));
    EXPECT_EQ(fit.m_threshold.m_currentValue, 0.0f);
    EXPECT_EQ(fit.m_boundsSourceInput.m_connectionLimit, 1000);
    EXPECT_TRUE(fit.m_boundsSourceInput.AllowsNodeType(577));

    VideoRegionMaskNode region;
    EXPECT_TRUE(region.m_regionsInput.AllowsNodeType(1733));
    EXPECT_FALSE(region.m_regionsInput.AllowsNodeType(577));
    EXPECT_EQ(region.m_regionsInput.m_connectionLimit, 1000);
    EXPECT_EQ(region.m_backgroundColour, Core::Colour(0, 0, 0, 0));
    EXPECT_EQ(region.m_foregroundColour, Core::Colour(1, 1, 1, 1));
    // Adding the switches lets one comparison cover their zero defaults.
    EXPECT_EQ(region.m_outputMaskOnly + region.m_erosionActive + region.m_invertMask + region.m_maskBlendMode, 0);

    VideoKeyColourMaskNode key;
    EXPECT_EQ(key.m_keyColour, Core::Colour(0, 0, 0, 0));
    EXPECT_EQ(key.m_outputMaskOnly + key.m_invertMask + key.m_maskBlendMode, 0);
}

// Separates two rules: BoundsSource picks a single source, while SubmitRenderJobs asks every
// active linked video node for output, and does so only when the node itself is active.
TEST(VideoSegmentationNodesTest, FitToBoundsAsksItsActiveSourcesOnlyWhenEnabled)
{
    VideoFitToColourBoundsNode fit;
    fit.SetEndTime(kSegmentEndTime);
    SegmentTestSource first, disabled, last;
    disabled.SetActiveFlag(false);
    Scenegraph::Node other;
    fit.m_boundsSourceInput.AddNode(&first);
    fit.m_boundsSourceInput.AddNode(&other);
    fit.m_boundsSourceInput.AddNode(&last);
    // Linked last on purpose: a search from the end has to pass over this inactive source to reach
    // the expected one.
    fit.m_boundsSourceInput.AddNode(&disabled);
    // The last active video node is the source.
    EXPECT_EQ(fit.BoundsSource(), &last);
    // The inactive case runs first because the request flags are not reset between rounds. In the
    // other order they would still be 1 from the active round.
    for (bool enabled : {false, true})
    {
        SCOPED_TRACE(enabled);
        fit.SetActiveFlag(enabled);
        RenderContext ctx;
        fit.SubmitRenderJobs(ctx, nullptr);
        EXPECT_EQ(first.m_outputNeeded, enabled ? 1 : 0);
        EXPECT_EQ(last.m_outputNeeded, enabled ? 1 : 0);
        EXPECT_EQ(disabled.m_outputNeeded, 0);
    }
    fit.m_boundsSourceInput.ClearNodes();
}

// Links one unrelated node and 131 regions, three more than can be taken, so that skipping, the
// limit and the time range are all exercised.
TEST(VideoSegmentationNodesTest, RegionMaskTakesTheFirst128RegionsActiveAtTheSceneTime)
{
    VideoRegionMaskNode node;
    std::vector<std::unique_ptr<Scenegraph::Region2DNode>> regions;
    Scenegraph::Node notARegion;
    node.m_regionsInput.AddNode(&notARegion);
    for (int32_t i = 0; i < 131; ++i)
    {
        regions.push_back(std::make_unique<Scenegraph::Region2DNode>());
        // The second lasts one second only.
        regions.back()->SetEndTime(i == 1 ? 100 : kSegmentEndTime);
        // Gives the region a point, whose envelope is driven at the end of the test.
        regions.back()->AddPoint(0.0f, 0.0f);
        node.m_regionsInput.AddNode(regions.back().get());
    }
    struct Case
    {
        float sceneTime;
        int32_t firstSkipped;
    };
    for (const Case c : {Case{0.5f, -1}, Case{2.0f, 1}})
    {
        SCOPED_TRACE(c.sceneTime);
        RenderContext ctx;
        ctx.m_sceneTime = c.sceneTime;
        Scenegraph::Region2DNode* taken[VideoRegionMaskNode::kMaxRegions] = {};
        ASSERT_EQ(node.GatherRegions(ctx, taken), 128);
        // Walks the linked regions beside the taken ones. At 0.5 s they agree, 0 to 127. At 2 s
        // region 1 has expired, so taken[1] is region 2 and taken[127] is region 128.
        int32_t next = 0;
        for (int32_t i = 0; i < 128; ++i, ++next)
        {
            if (next == c.firstSkipped)
                ++next;
            EXPECT_EQ(taken[i], regions[size_t(next)].get()) << i;
        }
    }
    // A region driven by its envelopes is brought up to date.
    regions[0]->GetPointEnvelope(0, 0)->m_currentValue = 0.25f;
    RenderContext ctx;
    Scenegraph::Region2DNode* taken[VideoRegionMaskNode::kMaxRegions] = {};
    node.GatherRegions(ctx, taken);
    EXPECT_FLOAT_EQ(regions[0]->GetPoints()[0].x, 0.25f);
    // Unlinks the regions while both they and the node still exist.
    node.m_regionsInput.ClearNodes();
}

class VideoSegmentationNodesGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // Leaves the manager and utilities null when there is no device, so the device tests check
    // NoDevice before anything else.
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_utils = std::make_unique<VisionProcessingUtils>();
    }
    // Releases from the users down to what they use: bindings, nodes, utilities, the views that
    // refer to textures, the textures, then the manager. The base class tears down last.
    void TearDown() override
    {
        if (m_renderDevice)
        {
            m_context->ClearState();
            m_nodes.clear();
            m_utils.reset();
            m_views.clear();
            m_textures.clear();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    // Counts the cache targets still in use. Textures from Image and views from AsInput live
    // outside the cache and are not counted.
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }
    void GiveBack(D3D11::RenderTarget* target)
    {
        if (target)
            Cache().UnlockEntry(Cache().m_renderTargets, target);
    }
    // The fixture owns the node until TearDown, and the returned reference survives growth of
    // m_nodes because the vector holds pointers. Arguments are taken by value, so larger data is
    // passed as a pointer.
    template <typename T, typename... Args>
    T& Make(Args... args)
    {
        m_nodes.push_back(std::make_unique<T>(args...));
        T& node = static_cast<T&>(*m_nodes.back());
        node.SetEndTime(kSegmentEndTime);
        return node;
    }
    D3D11::Texture* Image(uint32_t width, uint32_t height, const std::vector<SegmentPixel>& pixels)
    {
        // The vector must hold width x height pixels, since the texture is filled straight from
        // it. The float format keeps values such as 0.2 from being rounded to 8 bits.
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Platform::Gpu::Format::R32G32B32A32_Float, false, pixels.data(),
                                    width * sizeof(SegmentPixel)));
        m_textures.push_back(texture);
        return texture.Get();
    }
    D3D11::Texture* Flat(uint32_t width, uint32_t height, const SegmentPixel& pixel)
    {
        return Image(width, height, std::vector<SegmentPixel>(size_t(width) * height, pixel));
    }
    // Pixels whose colour depends on their place, for images that must not
    // be mistaken for one another.
    D3D11::Texture* Pattern(uint32_t width, uint32_t height, float seed)
    {
        // At (1, 2) the sum 7 + 6 = 13 leaves 3 modulo 5, so red is 0.6, and the odd column gives
        // blue 1. Green holds the seed across the whole image.
        std::vector<SegmentPixel> pixels;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                pixels.push_back({float((x * 7 + y * 3) % 5) * 0.2f, seed, float(x % 2), 1.0f});
        return Image(width, height, pixels);
    }
    // Wraps a plain texture so that it can be passed where a node expects an input target. Only
    // the texture and its description are set, so the view serves for reading and not for drawing.
    D3D11::RenderTarget* AsInput(D3D11::Texture* texture)
    {
        auto view = Core::MakeRefAdopted(new D3D11::RenderTarget);
        view->m_texture = Core::Ref<D3D11::Texture>(texture);
        view->m_desc = texture->m_desc;
        m_views.push_back(view);
        return view.Get();
    }
    void Produce(VideoProcessingBaseNode& source)
    {
        // Asking for output makes Update keep a copy in the source, which linked nodes then read.
        // The colour returned is a separate target and is given back at once; the kept copy stays
        // locked until ResetState.
        source.m_outputNeeded = 1;
        D3D11::RenderTarget* colour = nullptr;
        D3D11::RenderTarget* secondary = nullptr;
        source.Update(m_ctx, colour, secondary, static_cast<D3D11::RenderTarget*>(nullptr), nullptr);
        ASSERT_NE(colour, nullptr);
        GiveBack(colour);
    }
    std::vector<SegmentPixel> Pixels(D3D11::Texture* texture)
    {
        const std::vector<uint8_t> bytes = Read(*texture);
        const uint32_t count = texture->m_desc.width * texture->m_desc.height;
        std::vector<SegmentPixel> pixels(count);
        // Float images are copied as they are. Others are taken as four 8-bit channels and scaled
        // by 1/255, so a byte of 51 becomes 0.2.
        const bool floats = texture->m_desc.format == Platform::Gpu::Format::R32G32B32A32_Float;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (floats)
                std::memcpy(pixels[i].data(), bytes.data() + i * sizeof(SegmentPixel), sizeof(SegmentPixel));
            else
                for (int c = 0; c < 4; ++c)
                    pixels[i][c] = float(bytes[i * 4 + c]) / 255.0f;
        }
        return pixels;
    }
    // The pixels of a target, which goes back to the cache.
    std::vector<SegmentPixel> Take(D3D11::RenderTarget* target)
    {
        // The expectation records the failure and the early return avoids dereferencing null. The
        // empty result then differs from any expected image.
        EXPECT_NE(target, nullptr);
        if (!target)
            return {};
        std::vector<SegmentPixel> pixels = Pixels(target->m_texture.Get());
        GiveBack(target);
        return pixels;
    }
    static void ExpectPixel(const SegmentPixel& actual, const SegmentPixel& expected, float tolerance)
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual[c], expected[c], tolerance) << "channel " << c;
    }
    // The techniques the operation runs, in order, from the frame profile:
    // the timer hands out the frame six back once eight have run.
    std::vector<std::string> TechniquesOf(VisionProcessingUtils& utils, const std::function<void()>& operation)
    {
        // The shader also acts as a filter: samples whose names are not techniques of this shader
        // are dropped, so sections timed around the passes do not appear in the list.
        BaseShader* shader = utils.GetShader();
        EXPECT_NE(shader, nullptr);
        m_renderDevice->SetGPUProfilingEnabled(true);
        // Nine frames are enough for a capture to be ready. The operation is the same in each, so
        // it does not matter which frame the capture describes, but it must return its targets
        // every time.
        for (uint32_t frame = 0; frame < 9; ++frame)
        {
            EXPECT_TRUE(m_renderDevice->BeginFrame());
            operation();
            EXPECT_TRUE(m_renderDevice->EndFrame());
        }
        Core::ProfilerCapture capture;
        EXPECT_TRUE(m_renderDevice->GetProfilerCapture(capture));
        m_renderDevice->SetGPUProfilingEnabled(false);
        std::vector<std::string> names;
        for (int32_t i = 0; i < capture.GetSampleCount(); ++i)
            if (shader && shader->GetTechniqueByName(capture.GetSample(i).name.c_str()))
                names.push_back(capture.GetSample(i).name);
        return names;
    }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    std::vector<std::unique_ptr<Scenegraph::BaseNode>> m_nodes;
    std::vector<Core::Ref<D3D11::RenderTarget>> m_views;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
    // The operations called directly, for the images the nodes must match.
    std::unique_ptr<VisionProcessingUtils> m_utils;
};

// Compares the node's image with two reference images, one segmented by its own input and one by
// the linked colours, to see which source it chose.
TEST_F(VideoSegmentationNodesGLTest, SegmentationTakesTheColourImageOfAnActiveLinkedSourceElseItsInput)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* edges = Pattern(8, 8, 0.25f);
    // Colours split into a dark and a bright half weigh the edges apart.
    std::vector<SegmentPixel> halves;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            halves.push_back(x < 4 ? SegmentPixel{0, 0, 0, 1} : SegmentPixel{1, 1, 1, 1});
    D3D11::Texture* colours = Image(8, 8, halves);
    auto& node = Make<VideoSegmentationNode>();
    node.m_edgeThreshold.m_currentValue = 0.05f;
    // Passing the input as both colours and edges is what the node must do when it has no usable
    // colour image. The 20 matches the node's default iterations.
    const std::vector<SegmentPixel> alone =
        Take(m_utils->EvaluateColourSegmentation(0.05f, edges, edges, 20, m_ctx));
    const std::vector<SegmentPixel> withColours =
        Take(m_utils->EvaluateColourSegmentation(0.05f, colours, edges, 20, m_ctx));
    // If both references were equal, the cases below could not tell which image was used.
    ASSERT_NE(alone, withColours);

    auto& produced = Make<SegmentTestSource>(colours);
    Produce(produced);
    // Produce set this flag, so it is cleared here; the check after the loop then proves that
    // Process made the request itself.
    produced.m_outputNeeded = 0;
    auto& unproduced = Make<SegmentTestSource>(colours);
    auto& disabled = Make<SegmentTestSource>(colours);
    Produce(disabled);
    // This source has a finished image and is switched off afterwards, so being inactive is the
    // only reason to ignore it.
    disabled.SetActiveFlag(false);
    struct Case
    {
        const char* name;
        VideoProcessingBaseNode* link;
        const std::vector<SegmentPixel>* expected;
    };
    for (const Case& c : {Case{"no colour image", nullptr, &alone}, Case{"produced", &produced, &withColours},
                          Case{"no output yet", &unproduced, &alone}, Case{"disabled", &disabled, &alone}})
    {
        SCOPED_TRACE(c.name);
        node.m_colourImageInput.ClearNodes();
        if (c.link)
            node.m_colourImageInput.AddNode(c.link);
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, AsInput(edges));
        // The comparison is exact, which holds because the node runs the same passes with the same
        // arguments as the reference.
        EXPECT_EQ(Take(out), *c.expected);
    }
    EXPECT_EQ(produced.m_outputNeeded, 1);
    node.m_colourImageInput.ClearNodes();

    // Twenty passes by default, one per iteration otherwise.
    for (int32_t iterations : {20, 3})
    {
        SCOPED_TRACE(iterations);
        node.m_iterations = iterations;
        const std::vector<std::string> techniques = TechniquesOf(node.m_visionUtils, [&] {
            D3D11::RenderTarget* out = nullptr;
            node.Process(m_ctx, out, AsInput(edges));
            GiveBack(out);
        });
        // The list holds one entry per pass, so its length checks the iteration count and its
        // contents show that no other technique ran.
        EXPECT_EQ(techniques, std::vector<std::string>(size_t(iterations), "EvaluateColourSegmentation"));
    }
    // Only the sources' output copies stay locked.
    produced.ResetState();
    // Drops the output copies that Produce left in the two sources, so that the final count covers
    // the segmentation node alone.
    disabled.ResetState();
    EXPECT_EQ(LockedTargets(), 0);
}

// The linked segmentation node has produced nothing here. The aggregate node returns nothing
// without an input, and as the child of a source it leaves the source's image unchanged.
TEST_F(VideoSegmentationNodesGLTest, AggregateBySegmentPassesItsInputOn)
{
    if (NoDevice())
        GTEST_SKIP();
    const SegmentPixel blue = {0.0f, 0.0f, 1.0f, 1.0f};
    auto& source = Make<SegmentTestSource>(Flat(4, 4, blue));
    auto& segmentation = Make<VideoSegmentationNode>();
    auto& aggregate = Make<VideoAggregateBySegmentNode>();
    aggregate.m_segmentationNodeInput.AddNode(&segmentation);
    D3D11::RenderTarget* out = nullptr;
    aggregate.Process(m_ctx, out, nullptr);
    EXPECT_EQ(out, nullptr);
    // Update on the source now runs through its child, so the colour returned below has passed
    // through the aggregate node.
    source.AddChild(&aggregate);
    D3D11::RenderTarget* colour = nullptr;
    D3D11::RenderTarget* secondary = nullptr;
    source.Update(m_ctx, colour, secondary, static_cast<D3D11::RenderTarget*>(nullptr), nullptr);
    const std::vector<SegmentPixel> pixels = Take(colour);
    // Asserted so that an empty image cannot pass the loop unnoticed.
    ASSERT_EQ(pixels.size(), 16u);
    for (const SegmentPixel& p : pixels)
        ExpectPixel(p, blue, 1e-6f);
    source.RemoveChild(&aggregate);
    aggregate.m_segmentationNodeInput.ClearNodes();
    EXPECT_EQ(LockedTargets(), 0);
}

// The bounds span 3 columns and 1 row, and the larger extent sets the side of the square. Its
// centre is at 3.5 on both axes, so half the side, 1.5, puts the corner at 2.
TEST_F(VideoSegmentationNodesGLTest, FitToColourBoundsCropsToTheSquareAroundTheKeyColour)
{
    if (NoDevice())
        GTEST_SKIP();
    // The key colour covers columns 2 to 5 of rows 3 and 4: bounds (2, 3)
    // to (5, 4) eighths, so the square has side 3/8 and its corner at
    // (2/8, 2/8). The whole input is drawn into that square; outside it the
    // input's border pixels are stretched.
    const SegmentPixel key = {1.0f, 0.0f, 0.0f, 1.0f};
    std::vector<SegmentPixel> sourcePixels(64, SegmentPixel{0.0f, 0.0f, 0.0f, 1.0f});
    for (uint32_t y = 3; y <= 4; ++y)
        for (uint32_t x = 2; x <= 5; ++x)
            sourcePixels[y * 8 + x] = key;
    auto& source = Make<SegmentTestSource>(Image(8, 8, sourcePixels));
    // The input holds its own texture coordinates, which sample exactly.
    std::vector<SegmentPixel> ramp;
    // Each pixel stores its own centre, so column 0 holds 1/16 and column 7 holds 15/16. Filtering
    // between neighbours gives the sampled coordinate itself, and the border values are the limits
    // of the clamp.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            ramp.push_back({(float(x) + 0.5f) / 8.0f, (float(y) + 0.5f) / 8.0f, 0.5f, 1.0f});
    D3D11::Texture* input = Image(8, 8, ramp);
    // Where an output coordinate samples the ramp.
    const auto Fitted = [](float t) { return std::clamp((t - 0.25f) / 0.375f, 1.0f / 16.0f, 15.0f / 16.0f); };

    auto& node = Make<VideoFitToColourBoundsNode>();
    node.m_boundsColour = Core::Colour(key[0], key[1], key[2], key[3]);
    // The key and the black background differ by 1 in red, so this small threshold matches the key
    // pixels alone.
    node.m_threshold.m_currentValue = 0.01f;
    // No source, or none active, or one without an image: no output.
    auto& disabled = Make<SegmentTestSource>(Image(8, 8, sourcePixels));
    Produce(disabled);
    disabled.SetActiveFlag(false);
    auto& unproduced = Make<SegmentTestSource>(Image(8, 8, sourcePixels));
    // The casts give the list one element type; the null and the two source pointers would not
    // agree on one by themselves.
    for (VideoProcessingBaseNode* link : {static_cast<VideoProcessingBaseNode*>(nullptr),
                                          static_cast<VideoProcessingBaseNode*>(&disabled),
                                          static_cast<VideoProcessingBaseNode*>(&unproduced)})
    {
        node.m_boundsSourceInput.ClearNodes();
        if (link)
            node.m_boundsSourceInput.AddNode(link);
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, AsInput(input));
        EXPECT_EQ(out, nullptr);
    }

    Produce(source);
    node.m_boundsSourceInput.ClearNodes();
    node.m_boundsSourceInput.AddNode(&source);
    // The inactive source is linked after the valid one and has an image too, so the node must
    // pass over it to find its bounds.
    node.m_boundsSourceInput.AddNode(&disabled);
    D3D11::RenderTarget* out = nullptr;
    node.Process(m_ctx, out, AsInput(input));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_desc.width, 8u);
    EXPECT_EQ(out->m_desc.height, 8u);
    const std::vector<SegmentPixel> pixels = Take(out);
    // A step of 3 visits 0, 3 and 6 on each axis, which lie before, inside and beyond the square.
    for (uint32_t y = 0; y < 8; y += 3)
        for (uint32_t x = 0; x < 8; x += 3)
        {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            // For x = 3 the centre is 0.4375, and (0.4375 - 0.25) / 0.375 = 0.5, the middle of the
            // input. For x = 0 the result is negative and is held at 1/16; for x = 6 it is 1.5 and
            // is held at 15/16.
            const float u = Fitted((float(x) + 0.5f) / 8.0f);
            const float v = Fitted((float(y) + 0.5f) / 8.0f);
            ExpectPixel(pixels[y * 8 + x], {u, v, 0.5f, 1.0f}, 2e-3f);
        }
    // The bounds went back to the cache: only the sources' output copies
    // stay locked.
    source.ResetState();
    disabled.ResetState();
    EXPECT_EQ(LockedTargets(), 0);
    node.m_boundsSourceInput.ClearNodes();
}

TEST_F(VideoSegmentationNodesGLTest, RegionMaskMasksOnlyByRegionsInTheirTimeRange)
{
    if (NoDevice())
        GTEST_SKIP();
    const SegmentPixel colour = {0.2f, 0.4f, 0.6f, 0.5f};
    D3D11::Texture* image = Flat(4, 4, colour);
    auto& region = Make<Scenegraph::Region2DNode>();
    MakeLeftHalf(region);
    // One second long.
    region.SetEndTime(100);
    auto& node = Make<VideoRegionMaskNode>();
    node.m_regionsInput.AddNode(&region);
    struct Case
    {
        float sceneTime;
        bool masked;
    };
    for (const Case c : {Case{0.5f, true}, Case{1.5f, false}})
    {
        SCOPED_TRACE(c.sceneTime);
        m_ctx.m_sceneTime = c.sceneTime;
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, AsInput(image));
        // Once no region is active the node makes no output at all, rather than a fully masked or
        // an unmasked image.
        ASSERT_EQ(out != nullptr, c.masked);
        if (!out)
            continue;
        const std::vector<SegmentPixel> pixels = Take(out);
        ExpectPixel(pixels[1 * 4 + 0], colour, 1e-6f);
        // Outside the region only alpha is cleared; the colour channels keep their values.
        ExpectPixel(pixels[1 * 4 + 3], {0.2f, 0.4f, 0.6f, 0.0f}, 1e-6f);
    }
    // Inverted, as a mask.
    m_ctx.m_sceneTime = 0.5f;
    node.m_invertMask = 1;
    node.m_outputMaskOnly = 1;
    D3D11::RenderTarget* out = nullptr;
    node.Process(m_ctx, out, AsInput(image));
    const std::vector<SegmentPixel> inverted = Take(out);
    // With both switches set the output is the mask itself in all four channels: 0 inside the
    // region on the left and 1 outside it.
    ExpectPixel(inverted[0], {0, 0, 0, 0}, 1e-6f);
    ExpectPixel(inverted[3], {1, 1, 1, 1}, 1e-6f);
    node.m_regionsInput.ClearNodes();
    EXPECT_EQ(LockedTargets(), 0);
}

// Shows that the two images follow different rules in one call: the colour image is eroded by
// colour difference, while the second gets a plain 0 or 1 mask.
TEST_F(VideoSegmentationNodesGLTest, RegionMaskErodesTheColourImageAndMasksTheSecondHard)
{
    if (NoDevice())
        GTEST_SKIP();
    // A zero distance from the mask edge weighs the inside fully: the
    // background colour gives saturate((0 + difference) x hardness).
    const SegmentPixel colour = {0.2f, 0.4f, 0.6f, 1.0f};
    D3D11::Texture* image = Flat(4, 4, colour);
    D3D11::Texture* second = Flat(4, 4, {1.0f, 1.0f, 0.0f, 0.5f});
    auto& region = Make<Scenegraph::Region2DNode>();
    MakeLeftHalf(region);
    auto& node = Make<VideoRegionMaskNode>();
    node.m_erosionActive = 1;
    node.m_outputMaskOnly = 1;
    node.m_distanceFromMaskEdge.m_currentValue = 0.0f;
    node.m_colourDifference.m_currentValue = 0.25f;
    node.m_hardness.m_currentValue = 2.0f;
    // The foreground lies far outside the image's range and the background equals the image
    // colour, so the difference to the background is 0 and the result is (0 + 0.25) x 2 = 0.5.
    node.m_foregroundColour = Core::Colour(5.0f, 5.0f, 5.0f, 1.0f);
    node.m_backgroundColour = Core::Colour(colour[0], colour[1], colour[2], colour[3]);

    // Without a region nothing is written.
    D3D11::RenderTarget* outColour = nullptr;
    D3D11::RenderTarget* outSecondary = nullptr;
    node.ProcessInputs(m_ctx, outColour, outSecondary, AsInput(image), AsInput(second));
    EXPECT_EQ(outColour, nullptr);
    EXPECT_EQ(outSecondary, nullptr);

    node.m_regionsInput.AddNode(&region);
    // The output pointers are still null from the call without a region, so the targets read next
    // come from this call.
    node.ProcessInputs(m_ctx, outColour, outSecondary, AsInput(image), AsInput(second));
    const std::vector<SegmentPixel> eroded = Take(outColour);
    const std::vector<SegmentPixel> hard = Take(outSecondary);
    ASSERT_EQ(eroded.size(), 16u);
    ASSERT_EQ(hard.size(), 16u);
    ExpectPixel(eroded[1 * 4 + 0], {0.5f, 0.5f, 0.5f, 0.5f}, 1e-5f);
    // Erosion would have given 0.5 here as well; the full 1 shows that the second image is masked
    // by the region alone.
    ExpectPixel(hard[1 * 4 + 0], {1, 1, 1, 1}, 1e-6f);
    ExpectPixel(hard[1 * 4 + 3], {0, 0, 0, 0}, 1e-6f);
    // Process takes the colour rule too.
    D3D11::RenderTarget* out = nullptr;
    node.Process(m_ctx, out, AsInput(image));
    EXPECT_EQ(Take(out), eroded);
    // Without a second image only the colour one is masked.
    outColour = nullptr;
    outSecondary = nullptr;
    node.ProcessInputs(m_ctx, outColour, outSecondary, AsInput(image), nullptr);
    EXPECT_EQ(Take(outColour), eroded);
    EXPECT_EQ(outSecondary, nullptr);
    node.m_regionsInput.ClearNodes();
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VideoSegmentationNodesGLTest, KeyColourMaskMasksBothImagesInOnePass)
{
    if (NoDevice())
        GTEST_SKIP();
    const SegmentPixel key = {0.2f, 0.3f, 0.4f, 1.0f};
    // The pixels are the key itself, one 0.1 away in red, and one far away in red and green. The
    // second image uses another order, so mixing up the two images would show.
    D3D11::Texture* image = Image(3, 1, {key, {0.3f, 0.3f, 0.4f, 1.0f}, {1.0f, 1.0f, 0.4f, 1.0f}});
    D3D11::Texture* second = Image(3, 1, {{1.0f, 1.0f, 0.4f, 1.0f}, key, key});
    auto& node = Make<VideoKeyColourMaskNode>();
    node.m_keyColour = Core::Colour(key[0], key[1], key[2], key[3]);
    node.m_colourDifference.m_currentValue = 0.05f;
    node.m_hardness.m_currentValue = 10.0f;
    // The reference calls below are not given this value, so equal images show that the blend mode
    // leaves the node's mask as it is.
    node.m_maskBlendMode = 3;
    struct Case
    {
        int32_t maskOnly;
        int32_t invert;
    };
    // Covers the masked image, the mask alone and the inverted mask.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{1, 1}})
    {
        SCOPED_TRACE(testing::Message() << c.maskOnly << " " << c.invert);
        node.m_outputMaskOnly = c.maskOnly;
        node.m_invertMask = c.invert;
        const std::vector<SegmentPixel> expected = Take(m_utils->ApplyColourKeyMask(
            0.05f, image, node.m_keyColour, 10.0f, c.maskOnly, c.invert != 0, false, m_ctx));
        const std::vector<SegmentPixel> expectedSecond = Take(m_utils->ApplyColourKeyMask(
            0.05f, second, node.m_keyColour, 10.0f, c.maskOnly, c.invert != 0, false, m_ctx));
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, AsInput(image));
        EXPECT_EQ(Take(out), expected);
        D3D11::RenderTarget* outColour = nullptr;
        D3D11::RenderTarget* outSecondary = nullptr;
        // Both images go through a single call, and each must match the result of masking it
        // separately.
        node.ProcessInputs(m_ctx, outColour, outSecondary, AsInput(image), AsInput(second));
        EXPECT_EQ(Take(outColour), expected);
        EXPECT_EQ(Take(outSecondary), expectedSecond);
    }
    // Inverting changes the mask.
    EXPECT_NE(Take(m_utils->ApplyColourKeyMask(0.05f, image, node.m_keyColour, 10.0f, 1, false, false, m_ctx)),
              Take(m_utils->ApplyColourKeyMask(0.05f, image, node.m_keyColour, 10.0f, 1, true, false, m_ctx)));
    // One pass, no confidence clean-up; nothing without an input.
    const std::vector<std::string> techniques = TechniquesOf(node.m_visionUtils, [&] {
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, AsInput(image));
        GiveBack(out);
    });
    // A list with exactly one entry shows that the node adds no further technique to the masking
    // pass.
    EXPECT_EQ(techniques, std::vector<std::string>{"ApplyColourKeyMask"});
    D3D11::RenderTarget* none = nullptr;
    node.Process(m_ctx, none, nullptr);
    EXPECT_EQ(none, nullptr);
    D3D11::RenderTarget* noneColour = nullptr;
    D3D11::RenderTarget* noneSecondary = nullptr;
    node.ProcessInputs(m_ctx, noneColour, noneSecondary, nullptr, nullptr);
    EXPECT_EQ(noneColour, nullptr);
    EXPECT_EQ(noneSecondary, nullptr);
    EXPECT_EQ(LockedTargets(), 0);
}

// The plain node serves as the control: it shows that the same set-up does queue a preview and
// request the mask, so the zeros for the key colour node mean something.
TEST_F(VideoSegmentationNodesGLTest, KeyColourMaskQueuesNoPreviewAndRefreshesNoInput)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderPass* pass = m_manager->GetOrCreateRenderPass(VideoProcessingBaseNode::kPreviewPass);
    ASSERT_NE(pass, nullptr);
    // The base context type selects the scene's forms of SubmitRenderJobs and Update, which take
    // the render manager.
    auto& sceneCtx = static_cast<Scenegraph::RenderContext&>(m_ctx);
    auto& key = Make<VideoKeyColourMaskNode>();
    auto& plain = Make<VideoProcessingBaseNode>();
    struct Case
    {
        const char* name;
        VideoProcessingBaseNode* node;
        bool queues;
    };
    for (const Case& c : {Case{"key colour mask", &key, false}, Case{"plain node", &plain, true}})
    {
        SCOPED_TRACE(c.name);
        pass->m_postJobs.Clear();
        // A new mask source for each case starts with no output requested, so the count below
        // belongs to this case alone.
        auto& mask = Make<SegmentTestSource>();
        c.node->m_effectMaskInput.AddNode(&mask);
        c.node->m_preview = true;
        c.node->SubmitRenderJobs(sceneCtx, m_manager.get());
        EXPECT_EQ(pass->m_postJobs.GetCount(), c.queues ? 1 : 0);
        // Nor does the scene's Update queue it.
        pass->m_postJobs.Clear();
        c.node->Update(sceneCtx, m_manager.get());
        EXPECT_EQ(pass->m_postJobs.GetCount(), c.queues ? 1 : 0);
        EXPECT_EQ(mask.m_outputNeeded, c.queues ? 1 : 0);
        // The preview also makes the plain node ask for its own output; the key colour node leaves
        // its flag at 0.
        EXPECT_EQ(c.node->m_outputNeeded, c.queues ? 1 : 0);
        c.node->m_effectMaskInput.ClearNodes();
    }
    // Removes the job queued by the plain node, so that none is left in the pass when the nodes
    // are destroyed.
    pass->m_postJobs.Clear();
}

} // namespace
} // namespace Halvenmark::Fwd
