/*
 * Drives two video source nodes, one that picks among connected nodes and one that picks a stored
 * frame of a frame delay effect, and checks the image each hands down its chain. RunFrame plays
 * one frame in a fixed order: update, submit, run the pre-render list, end the frame. The tests
 * then read the output texture, a recording child node and the number of cache targets still
 * locked, which shows whether leases were returned. The fixture owns the nodes and textures, so
 * the references its helpers return last until TearDown.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/ImageProcessing/FrameDelayPostProcessNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/FrameDelayFrameNode.h"
#include "Fwd/Video/VideoMultiplexSourceNode.h"
#include "Fwd/Video/VideoSourceProcessing.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr int32_t kSourcesEndTime = 1000000;

// A video node showing a texture of its own (and a second image when
// given), or one below a source that records what its chain handed it.
class SourcesTestNode : public VideoProcessingBaseNode
{
public:
    SourcesTestNode() { SetEndTime(kSourcesEndTime); }
    void ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget*& outSecondary,
                       D3D11::RenderTarget* inColour, D3D11::RenderTarget* inSecondary) override
    {
        // Recorded before the base runs, so the values are what the chain passed in. m_runs adds
        // up over all frames and is not cleared between them.
        ++m_runs;
        m_inColour = inColour;
        m_inSecondary = inSecondary;
        VideoProcessingBaseNode::ProcessInputs(ctx, outColour, outSecondary, inColour, inSecondary);
    }
    int32_t m_runs = 0;
    D3D11::RenderTarget* m_inColour = nullptr;
    // Not owned. The chain's second image goes back to the cache after the run, so later checks
    // use this pointer only for its identity and description, not for its pixels.
    D3D11::RenderTarget* m_inSecondary = nullptr;
};

class VideoFrameSourcesGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Without a device m_manager stays null. The test bodies still start after this return, so
        // they make the same check themselves.
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            m_context->ClearState();
            // Nodes give their leased targets back first, while the cache is still there. The
            // manager goes before the nodes whose jobs it was given, and the nodes go before the
            // textures they show.
            for (auto& node : m_nodes)
                node->ResetState();
            m_manager.reset();
            m_nodes.clear();
            m_textures.clear();
        }
        D3D11GLTest::TearDown();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    Scenegraph::RenderContext& SceneContext() { return m_ctx; }

    template <typename T>
    T& Make()
    {
        auto node = std::make_unique<T>();
        // The node lives on the heap, so this reference stays good when m_nodes grows and moves
        // its pointers.
        T& made = *node;
        made.SetEndTime(kSourcesEndTime);
        m_nodes.push_back(std::move(node));
        return made;
    }
    D3D11::Texture* Texture(uint32_t width, uint32_t height, uint32_t abgr)
    {
        std::vector<uint32_t> texels(width * height, abgr);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, texels.data(), width * 4));
        // Holds the texture until TearDown, since the caller gets only a raw pointer.
        m_textures.push_back(texture);
        return texture.Get();
    }
    // A video node whose output shows a flat colour.
    SourcesTestNode& ShowingNode(uint32_t abgr, uint32_t width = 4, uint32_t height = 2)
    {
        auto& node = Make<SourcesTestNode>();
        node.m_outputTexture = Texture(width, height, abgr);
        return node;
    }
    // One frame as the scene gives it: the traversal submits, the
    // pre-render list runs, the frame ends.
    int32_t RunFrame(VideoProcessingBaseNode& source)
    {
        // The update comes first because a node whose output is requested may already submit its
        // job there. The traversal then submits as well, and the two must not queue the job twice.
        source.Update(SceneContext(), m_manager.get());
        source.SubmitRenderJobs(SceneContext(), m_manager.get());
        // Read before the list runs and the frame is reset, so it is the number of jobs this one
        // frame queued. A chain counts once: its children run inside the source's job.
        const int32_t queued = m_manager->m_preRenderJobs.GetCount();
        m_manager->RenderPreRenderOperations(m_ctx);
        m_manager->ResetFrame();
        return queued;
    }
    uint32_t FirstTexel(D3D11::Texture* texture)
    {
        return Platform::Gpu::Test::TexelRGBA8(Read(*texture), texture->m_desc.width, 0, 0);
    }
    // Counts over the whole cache, including targets a test leased for itself, so an expected
    // count must allow for those too.
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }
    // The two overloads let NamesOf read inputs and envelopes with the same loop.
    static std::string NameOf(Core::NodeInput* input) { return input->GetName(); }
    static std::string NameOf(Core::Envelope* envelope) { return envelope->m_name; }
    template <typename Item, typename List>
    std::vector<std::string> NamesOf(List list)
    {
        // Room for 16 items; the callable gets this limit, fills the array and returns how many it
        // wrote.
        Item* items[16] = {};
        std::vector<std::string> names;
        const int32_t count = list(items, 16);
        for (int32_t i = 0; i < count; ++i)
            names.push_back(NameOf(items[i]));
        return names;
    }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    std::vector<std::unique_ptr<Scenegraph::BaseNode>> m_nodes;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
};

TEST_F(VideoFrameSourcesGLTest, MultiplexSourceIndexPicksAConnectionClampedAtZero)
{
    if (NoDevice())
        GTEST_SKIP();
    // The words read as ABGR, alpha in the top byte: 0xFF0000FF is opaque red, 0xFF00FF00 green
    // and 0xFFFF0000 blue.
    const uint32_t colours[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    auto& multiplex = Make<VideoMultiplexSourceNode>();
    for (uint32_t colour : colours)
        multiplex.m_sources.AddNode(&ShowingNode(colour, 6, 3));
    multiplex.m_outputNeeded = 1;
    struct Case
    {
        float index;
        int32_t connection;
    };
    // The index loses its fraction, 1.7 to 1 and 0.99 to 0, and a negative one becomes 0. The
    // cases jump between connections, so an image left from the previous case would have the wrong
    // colour.
    for (const Case& c : {Case{1.7f, 1}, Case{-3.0f, 0}, Case{2.0f, 2}, Case{0.99f, 0}})
    {
        SCOPED_TRACE(c.index);
        multiplex.m_sourceIndex.m_currentValue = c.index;
        EXPECT_EQ(RunFrame(multiplex), 1);
        D3D11::Texture* output = multiplex.GetOutputTexture();
        ASSERT_NE(output, nullptr);
        // A copy of the chosen image, of its size and format.
        EXPECT_EQ(output->m_desc.width, 6u);
        EXPECT_EQ(output->m_desc.height, 3u);
        EXPECT_EQ(FirstTexel(output), colours[c.connection]);
        // The node writes the size of the chosen image back into its own envelope.
        EXPECT_EQ(multiplex.m_imageWidth.m_currentValue, 6.0f);
    }
    // The kind, the job and the lists a wrapper and the scene read; the
    // envelopes' own inputs follow the node's.
    EXPECT_TRUE(multiplex.IsAKindOf(577));
    EXPECT_TRUE(multiplex.IsAKindOf(2137));
    EXPECT_EQ(multiplex.m_job->GetOrder(), 1);
    EXPECT_EQ(NamesOf<Core::NodeInput>([&](Core::NodeInput** out, int32_t n) { return multiplex.GetInputs(out, n); }),
              (std::vector<std::string>{"Sources", "Effect Mask", "Alpha Image", "Image Width", "Image Height",
                                        "Source Index"}));
    EXPECT_EQ(NamesOf<Core::Envelope>([&](Core::Envelope** out, int32_t n) { return multiplex.GetEnvelopes(out, n); }),
              (std::vector<std::string>{"Image Width", "Image Height", "Source Index"}));
    // The reset must return what the node kept over the four frames, leaving nothing locked.
    multiplex.ResetState();
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VideoFrameSourcesGLTest, MultiplexWithoutAnImageStartsFromATransparentFourByFour)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& multiplex = Make<VideoMultiplexSourceNode>();
    auto& child = Make<SourcesTestNode>();
    multiplex.AddChild(&child);
    // Asks the child to keep a copy of its output, which is read below. That copy is one of the
    // two targets counted after the loop.
    child.m_outputNeeded = 1;
    struct Case
    {
        int32_t connections;
        float index;
    };
    // No connection at all, and an index past the connections.
    for (const Case& c : {Case{0, 0.0f}, Case{0, 0.0f}, Case{1, 3.0f}})
    {
        SCOPED_TRACE(testing::Message() << c.connections << " connections, index " << c.index);
        // The connection is added only for the third case. It shows opaque white at 4 x 2, so an
        // index of 3 that was held to the last connection would fail both the size and the pixel
        // check.
        if (c.connections && multiplex.m_sources.GetNumNodes() == 0)
            multiplex.m_sources.AddNode(&ShowingNode(0xFFFFFFFFu));
        multiplex.m_sourceIndex.m_currentValue = c.index;
        // Cleared before each frame, so that a 1 afterwards can only come from this frame.
        child.m_outputUpdated = 0;
        EXPECT_EQ(RunFrame(multiplex), 1);
        // Always queued and marked updated, down the chain.
        EXPECT_EQ(child.m_outputUpdated, 1);
        EXPECT_EQ(child.m_chainSource, &multiplex);
        D3D11::Texture* output = child.GetOutputTexture();
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->m_desc.width, 4u);
        EXPECT_EQ(output->m_desc.height, 4u);
        EXPECT_EQ(output->m_desc.format, Format::R8G8B8A8_Unorm);
        const std::vector<uint8_t> pixels = Read(*output);
        // 4 x 4 texels of 4 bytes: all 64 bytes must be zero, alpha included.
        EXPECT_EQ(pixels, std::vector<uint8_t>(4 * 4 * 4, 0));
        EXPECT_EQ(child.m_inSecondary, nullptr);
    }
    // The kept chain result and the child's copy; a reset gives both back.
    EXPECT_EQ(LockedTargets(), 2);
    // The count above was still two after three frames, so leases do not pile up from frame to
    // frame. Both nodes are reset, as each holds one of the two.
    multiplex.ResetState();
    child.ResetState();
    EXPECT_EQ(LockedTargets(), 0);
    // Unlinked while both nodes are alive; TearDown destroys them together without undoing links.
    multiplex.RemoveChild(&child);
}

TEST_F(VideoFrameSourcesGLTest, MultiplexHandsOnTheChosenVideoNodesSecondImage)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& chosen = ShowingNode(0xFF0000FFu);
    // A size and format unlike the 4 x 2 RGBA8 colour image, so the checks below can tell the two
    // apart.
    chosen.m_secondaryOutputTarget = Cache().LeaseRenderTarget(2, 2, Format::R16G16_Float, 1);
    chosen.m_secondaryOutputTarget->Clear(0.5f, 0.25f, 0.0f, 0.0f);
    // The lease keeps the target locked, while this pointer is what shows its texture as the
    // node's second image. Both have to be set.
    chosen.m_secondOutputTexture = chosen.m_secondaryOutputTarget->m_texture.Get();
    auto& multiplex = Make<VideoMultiplexSourceNode>();
    multiplex.m_sources.AddNode(&chosen);
    auto& child = Make<SourcesTestNode>();
    multiplex.AddChild(&child);
    (void)RunFrame(multiplex);
    ASSERT_EQ(child.m_runs, 1);
    ASSERT_NE(child.m_inSecondary, nullptr);
    // The child must get a copy and not the chosen node's own target, which stays locked by its
    // owner.
    EXPECT_NE(child.m_inSecondary, chosen.m_secondaryOutputTarget.Get());
    EXPECT_EQ(child.m_inSecondary->m_desc.format, Format::R16G16_Float);
    EXPECT_EQ(child.m_inSecondary->m_desc.width, 2u);
    // Only the chosen node's own copy and the kept colour stay locked: the
    // second image went back after the run.
    EXPECT_EQ(LockedTargets(), 2);
    multiplex.RemoveChild(&child);
    // The pointer is cleared before the lease ends, so the node does not go on showing a texture
    // that is back in the cache.
    chosen.m_secondOutputTexture = nullptr;
    chosen.m_secondaryOutputTarget.Reset();
}

class FrameDelayFrameGLTest : public VideoFrameSourcesGLTest
{
protected:
    // A frame delay holding `count` frames, frame i a flat RGBA8 image of
    // green i x 40.
    FrameDelayPostProcessNode& FilledDelay(uint32_t count)
    {
        auto& delay = Make<FrameDelayPostProcessNode>();
        for (uint32_t i = 0; i < count; ++i)
        {
            // Frames are 8 x 2, so their width sets them apart from the transparent 4 x 4 image.
            // The green steps of 40 fit in a byte up to frame 6, which is 240.
            delay.m_delayFrames[i].target = Cache().LeaseRenderTarget(8, 2, Format::R8G8B8A8_Unorm, 1);
            delay.m_delayFrames[i].target->Clear(0.0f, float(i * 40) / 255.0f, 0.0f, 1.0f);
        }
        delay.m_delayFrameCount = count;
        return delay;
    }
    // The colour a stored frame reads back as: frame 3 has green 120, or 0x78, which gives
    // 0xFF007800.
    static uint32_t FrameColour(uint32_t i) { return 0xFF000000u | ((i * 40) << 8); }
};

TEST_F(FrameDelayFrameGLTest, FrameIndexPicksAStoredFrameOrATransparentImage)
{
    if (NoDevice())
        GTEST_SKIP();
    FrameDelayPostProcessNode& delay = FilledDelay(5);
    // Leaves a hole at frame 1 while the count stays at 5, so an index can be in range and still
    // find no image.
    delay.ReleaseDelayFrame(1);
    auto& source = Make<FrameDelayFrameNode>();
    source.m_frameDelayInput.AddNode(&delay);
    source.m_outputNeeded = 1;
    struct Case
    {
        float index;
        int32_t frame; // -1: the transparent 4 x 4 image
    };
    // 2.9995 picks frame 3, so a value just below a whole number is not cut down to 2. Below zero
    // the index is held at 0, but past the end it is not held at the last frame: 5 gives the
    // transparent image, as does the emptied slot 1.
    for (const Case& c : {Case{2.9995f, 3}, Case{-1.0f, 0}, Case{4.0f, 4}, Case{5.0f, -1}, Case{1.0f, -1}})
    {
        SCOPED_TRACE(c.index);
        source.m_frameIndex.m_currentValue = c.index;
        EXPECT_EQ(RunFrame(source), 1);
        D3D11::Texture* output = source.GetOutputTexture();
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->m_desc.format, Format::R8G8B8A8_Unorm);
        if (c.frame < 0)
        {
            EXPECT_EQ(output->m_desc.width, 4u);
            EXPECT_EQ(Read(*output), std::vector<uint8_t>(4 * 4 * 4, 0));
        }
        else
        {
            EXPECT_EQ(output->m_desc.width, 8u);
            EXPECT_EQ(FirstTexel(output), FrameColour(uint32_t(c.frame)));
        }
    }
    EXPECT_EQ(NamesOf<Core::NodeInput>([&](Core::NodeInput** out, int32_t n) { return source.GetInputs(out, n); }),
              (std::vector<std::string>{"Frame Delay", "Effect Mask", "Alpha Image", "Frame Index"}));
    EXPECT_EQ(NamesOf<Core::Envelope>([&](Core::Envelope** out, int32_t n) { return source.GetEnvelopes(out, n); }),
              (std::vector<std::string>{"Frame Index"}));
    EXPECT_EQ(source.GetNodeTypeId(), VideoProcessingBaseNode().GetNodeTypeId());
    EXPECT_TRUE(source.m_frameDelayInput.AllowsNodeType(delay.GetNodeTypeId()));
    // The source has the same type code as the base, so this also means that a frame delay source
    // cannot be linked to another one.
    EXPECT_FALSE(source.m_frameDelayInput.AllowsNodeType(VideoProcessingBaseNode().GetNodeTypeId()));
}

TEST_F(FrameDelayFrameGLTest, GreyscaleStorageExpandsToGreyRGBA)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& delay = Make<FrameDelayPostProcessNode>();
    // The format has to match the R8 target stored below, which has only a red channel to read
    // from.
    delay.m_bufferFormat = FrameDelayPostProcessNode::kStoreGreyscale;
    delay.m_delayFrames[0].target = Cache().LeaseRenderTarget(6, 4, Format::R8_Unorm, 1);
    delay.m_delayFrames[0].target->Clear(0.4f, 0.0f, 0.0f, 0.0f);
    auto& source = Make<FrameDelayFrameNode>();
    source.m_frameDelayInput.AddNode(&delay);
    source.m_outputNeeded = 1;
    (void)RunFrame(source);
    D3D11::Texture* output = source.GetOutputTexture();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->m_desc.format, Format::R8G8B8A8_Unorm);
    EXPECT_EQ(output->m_desc.width, 6u);
    // 0.4 x 255 = 102, or 0x66. Red is copied to green and blue, and alpha is opaque although the
    // frame was cleared with alpha 0.
    EXPECT_EQ(FirstTexel(output), 0xFF666666u);
    // The effect's reset gives its frames back.
    delay.ResetState();
    EXPECT_EQ(delay.GetDelayFrameTexture(0), nullptr);
}

TEST_F(FrameDelayFrameGLTest, WithoutAFrameDelayNothingRunsAndTheChainIsNotUpdated)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& source = Make<FrameDelayFrameNode>();
    auto& child = Make<SourcesTestNode>();
    source.AddChild(&child);
    auto& other = Make<SourcesTestNode>();
    // The first pass has no link at all; the second offers a plain video node, a kind the input
    // does not allow.
    for (bool linkOther : {false, true})
    {
        SCOPED_TRACE(linkOther ? "linked to another kind" : "unlinked");
        if (linkOther)
            source.m_frameDelayInput.AddNode(&other);
        // Set to 1 beforehand, so the 0 below shows that the source clears the mark down its chain
        // even though no job is queued.
        child.m_outputUpdated = 1;
        EXPECT_EQ(RunFrame(source), 0);
        EXPECT_EQ(child.m_outputUpdated, 0);
        EXPECT_EQ(child.m_runs, 0);
    }
    // Linked, the job is queued once a frame although both the per-frame
    // update of a requested node and the traversal submit it.
    source.m_frameDelayInput.ClearNodes();
    // The other node was cleared first, so the frame delay is the only link when the source looks
    // for one.
    source.m_frameDelayInput.AddNode(&FilledDelay(1));
    // With this flag the update submits the job as well as the traversal, which is the double
    // submit that must still count as one.
    source.m_flags |= uint32_t(VideoProcessingBaseNode::kOutputRequestedFlag);
    EXPECT_EQ(RunFrame(source), 1);
    EXPECT_EQ(child.m_runs, 1);
    EXPECT_EQ(child.m_outputUpdated, 1);
    source.RemoveChild(&child);
}

} // namespace
} // namespace Halvenmark::Fwd
