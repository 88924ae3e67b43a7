#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Fwd/Video/VideoNodeGLTest.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr int32_t kChainEndTime = 1000000;
// Texels are written with alpha in the top byte and red in the lowest: 0xFF00FF00 is alpha 255,
// blue 0, green 255, red 0.
constexpr uint32_t kChainGreen = 0xFF00FF00u;
constexpr uint32_t kChainRed = 0xFF0000FFu;
constexpr uint32_t kChainBlue = 0xFFFF0000u;

// A video node whose Process fills a new target of its size with one
// colour, or passes its input through when it has none.
class ChainFillNode : public VideoProcessingBaseNode
{
public:
    // Colour 0 means no colour, so this node cannot fill with transparent black; a default-built
    // one passes its input through.
    ChainFillNode(uint32_t width = 4, uint32_t height = 2, uint32_t abgr = 0) : m_width(width), m_height(height)
    {
        m_abgr = abgr;
        SetEndTime(kChainEndTime);
    }
    // Leaving out untouched is how a node says that it made nothing. A target it does make comes
    // from the cache and is not unlocked here: that falls to the chain, or to the caller if it is
    // the result.
    void Process(RenderContext& ctx, D3D11::RenderTarget*& out, D3D11::RenderTarget* in) override
    {
        // Counted before the early return, so a pass-through run shows up as processed while a
        // skipped node stays at 0.
        ++m_processed;
        m_input = in;
        if (!m_abgr)
            return;
        out = ctx.Services()->Cache()->GetRenderTarget(m_width, m_height, Format::R8G8B8A8_Unorm, 1);
        // Takes one byte and scales it to 0..1. The shifts 0, 8, 16 and 24 give red, green, blue
        // and alpha, so kChainGreen clears to 0, 1, 0, 1.
        auto channel = [this](int shift) { return float((m_abgr >> shift) & 0xFF) / 255.0f; };
        out->Clear(channel(0), channel(8), channel(16), channel(24));
    }
    uint32_t m_width, m_height;
    uint32_t m_abgr = 0;
    int32_t m_processed = 0;
    // A bare pointer that stays after the call and keeps no lock on the target.
    D3D11::RenderTarget* m_input = nullptr;
};

// A post effect that paints the image it is given red.
class ChainPaintEffect : public BasePostProcessNode
{
public:
    ChainPaintEffect() { SetEndTime(kChainEndTime); }
    using BasePostProcessNode::Render;
    // Paints in place and leaves the image pointer alone. The whole image turns red, so any other
    // colour in a result was put back by a later step.
    void Render(D3D11::RenderTarget*& image, RenderContext&) override
    {
        ++m_renders;
        if (image)
            image->Clear(1, 0, 0, 1);
    }
    int32_t m_renders = 0;
};

// A generator that paints the right half of what it is given with its
// paint texture.
class ChainHalfGenerator : public BaseGeneratorNode
{
public:
    explicit ChainHalfGenerator(D3D11::Texture* paint) : m_paint(paint) { SetEndTime(kChainEndTime); }
    // For a 4 x 2 target the destination is x 2 to 4 and the source is x 0 to 2 of the paint
    // texture, both over the full height. The left half is not touched, which shows that the
    // generator draws on the existing image.
    void Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target) override
    {
        ++m_draws;
        const int32_t width = int32_t(target->m_desc.width);
        const int32_t height = int32_t(target->m_desc.height);
        m_visionUtils.CopyRegion(target, m_paint, VisionRect{width / 2, 0, width, height},
                                 VisionRect{0, 0, width / 2, height}, ctx);
    }
    // Not owned; the fixture's texture list keeps it alive.
    D3D11::Texture* m_paint;
    int32_t m_draws = 0;
};

class VideoProcessingChainGLTest : public VideoNodeGLTest
{
protected:
    // Nodes go before textures because they hold bare pointers to them.
    void ReleaseKept() override
    {
        m_nodes.clear();
        m_textures.clear();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    // A count of 0 after a chain has run shows that every target it borrowed went back.
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }
    // The returned reference stays valid when the list grows, since the list moves the owning
    // pointers and not the nodes. The node lives until ReleaseKept.
    template <typename T, typename... Args>
    T& Make(Args... args)
    {
        m_nodes.push_back(std::make_unique<T>(args...));
        return static_cast<T&>(*m_nodes.back());
    }
    // A node showing a 4 x 2 texture: left half white, right half black,
    // both opaque.
    VideoProcessingBaseNode& HalfWhiteSource()
    {
        std::vector<uint32_t> texels(8);
        // With four texels in a row, i % 4 is the column: 0, 1, 4 and 5 are white. The row pitch
        // of 16 passed below is 4 texels of 4 bytes.
        for (uint32_t i = 0; i < 8; ++i)
            texels[i] = (i % 4) < 2 ? 0xFFFFFFFFu : 0xFF000000u;
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(4, 2, 1, Format::R8G8B8A8_Unorm, false, texels.data(), 16));
        m_textures.push_back(texture);
        auto& node = Make<ChainFillNode>();
        // The node serves this texture as its output without having run, so it can act as mask or
        // alpha image outside the chain. The pointer is bare, hence the reference kept in
        // m_textures.
        node.m_outputTexture = texture.Get();
        return node;
    }
    D3D11::Texture* BlueTexture()
    {
        std::vector<uint32_t> texels(8, kChainBlue);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(4, 2, 1, Format::R8G8B8A8_Unorm, false, texels.data(), 16));
        m_textures.push_back(texture);
        return texture.Get();
    }
    uint32_t At(D3D11::Texture* texture, uint32_t x, uint32_t y)
    {
        return Platform::Gpu::Test::TexelRGBA8(Read(*texture), texture->m_desc.width, x, y);
    }
    // Runs the chain from the source and gives its result back.
    std::vector<uint32_t> RunChain(VideoProcessingBaseNode& source, D3D11::RenderTarget* input = nullptr)
    {
        D3D11::RenderTarget* colour = nullptr;
        D3D11::RenderTarget* secondary = nullptr;
        source.Update(m_ctx, colour, secondary, input, nullptr);
        std::vector<uint32_t> texels;
        if (colour)
        {
            // Pixels are read before the target is unlocked, because an unlocked one may be lent
            // out again and overwritten.
            const std::vector<uint8_t> pixels = Read(*colour->m_texture);
            for (uint32_t y = 0; y < colour->m_desc.height; ++y)
                for (uint32_t x = 0; x < colour->m_desc.width; ++x)
                    texels.push_back(Platform::Gpu::Test::TexelRGBA8(pixels, colour->m_desc.width, x, y));
        }
        m_result = colour;
        // A pass-through chain returns the input itself. Its lock belongs to whoever lent it, so
        // unlocking it here would release it under the caller.
        if (colour && colour != input)
            Cache().UnlockEntry(Cache().m_renderTargets, colour);
        EXPECT_EQ(secondary, nullptr);
        return texels;
    }

    std::vector<std::unique_ptr<Scenegraph::BaseNode>> m_nodes;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
    // The last chain's result, for comparing addresses; its lock may already be gone.
    D3D11::RenderTarget* m_result = nullptr;
};

TEST_F(VideoProcessingChainGLTest, DisabledAndEmptyNodesPassTheirInputOn)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& source = Make<ChainFillNode>(4, 2, kChainGreen);
    auto& middle = Make<ChainFillNode>(4, 2, kChainRed);
    auto& last = Make<ChainFillNode>();
    source.AddChild(&middle);
    middle.AddChild(&last);
    middle.SetActiveFlag(false);
    // A marker value: 7 matches no image here, so finding it afterwards proves that the width was
    // not written.
    last.m_imageWidth.m_value = 7.0f;
    EXPECT_EQ(RunChain(source), std::vector<uint32_t>(8, kChainGreen));
    EXPECT_EQ(middle.m_processed, 0);
    ASSERT_EQ(last.m_processed, 1);
    // The source's image reached the last node across the inactive one, whose red appears nowhere
    // in the result.
    EXPECT_NE(last.m_input, nullptr);
    // A node that made nothing keeps its previous size; the source has its own.
    EXPECT_EQ(last.m_imageWidth.m_value, 7.0f);
    EXPECT_EQ(source.m_imageWidth.m_value, 4.0f);
    EXPECT_EQ(source.m_imageHeight.m_currentValue, 2.0f);
    EXPECT_EQ(source.m_outputWidth, 4);
    EXPECT_EQ(source.m_outputUpdated, 1);
    EXPECT_EQ(LockedTargets(), 0);
    // Links are taken apart while both nodes exist, since the fixture later destroys its nodes
    // without regard to who is whose child.
    middle.RemoveChild(&last);
    source.RemoveChild(&middle);
}

TEST_F(VideoProcessingChainGLTest, TheFirstBranchIsReturnedAndTheOthersGoBackAtOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& source = Make<ChainFillNode>(4, 2, kChainGreen);
    auto& first = Make<ChainFillNode>(4, 2, kChainRed);
    auto& second = Make<ChainFillNode>(4, 2, kChainBlue);
    source.AddChild(&first);
    source.AddChild(&second);
    D3D11::RenderTarget* colour = nullptr;
    D3D11::RenderTarget* secondary = nullptr;
    // Called directly because RunChain unlocks the result, and the lock count has to be taken
    // while the result is still held.
    source.Update(m_ctx, colour, secondary, nullptr, nullptr);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(At(colour->m_texture.Get(), 0, 0), kChainRed);
    // The second branch does run; its blue image is dropped because the first branch already gave
    // the result.
    EXPECT_EQ(second.m_processed, 1);
    // Only the returned image is still locked.
    EXPECT_EQ(LockedTargets(), 1);
    Cache().UnlockEntry(Cache().m_renderTargets, colour);
    source.RemoveChild(&second);
    source.RemoveChild(&first);
}

TEST_F(VideoProcessingChainGLTest, TheRequestedOutputIsACopyThatOutlivesTheCall)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& source = Make<ChainFillNode>(4, 2, kChainGreen);
    auto& filter = Make<ChainFillNode>(4, 2, kChainRed);
    source.AddChild(&filter);
    source.m_outputNeeded = 1;
    D3D11::RenderTarget* colour = nullptr;
    D3D11::RenderTarget* secondary = nullptr;
    source.Update(m_ctx, colour, secondary, nullptr, nullptr);
    ASSERT_NE(colour, nullptr);
    // Wiping the returned image and giving it back would spoil the kept output if both shared one
    // target. Green read afterwards proves that they do not.
    colour->Clear(0, 0, 0, 0);
    Cache().UnlockEntry(Cache().m_renderTargets, colour);
    ASSERT_NE(source.GetOutputTexture(), nullptr);
    EXPECT_EQ(At(source.GetOutputTexture(), 3, 1), kChainGreen);
    EXPECT_EQ(filter.GetOutputTexture(), nullptr);
    // The copy alone stays locked, until the next frame or a reset.
    EXPECT_EQ(LockedTargets(), 1);
    (void)RunChain(source);
    // Still one after a second run: the new copy replaces the old one instead of adding to it.
    EXPECT_EQ(LockedTargets(), 1);
    source.ResetState();
    EXPECT_EQ(source.GetOutputTexture(), nullptr);
    EXPECT_EQ(LockedTargets(), 0);
    source.RemoveChild(&filter);
}

TEST_F(VideoProcessingChainGLTest, AMaskCutsBackOnlyWhatTheEffectsChanged)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoProcessingBaseNode& mask = HalfWhiteSource();
    auto& source = Make<ChainFillNode>(4, 2, kChainGreen);
    source.m_effectMaskInput.AddNode(&mask);
    // Without an effect child the mask changes nothing.
    EXPECT_EQ(RunChain(source), std::vector<uint32_t>(8, kChainGreen));

    auto& paint = Make<ChainPaintEffect>();
    source.AddChild(&paint);
    const std::vector<uint32_t> texels = RunChain(source);
    ASSERT_EQ(texels.size(), 8u);
    // White keeps the effect's red and black brings back the green from before the effect. Both
    // halves of the mask are opaque, so its colour decides and not its alpha.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(texels[i], (i % 4) < 2 ? kChainRed : kChainGreen) << i;
    EXPECT_EQ(paint.m_renders, 1);
    EXPECT_EQ(LockedTargets(), 0);
    // The mask's source is asked to keep its output.
    source.Update(static_cast<Scenegraph::RenderContext&>(m_ctx), m_manager.get());
    EXPECT_EQ(mask.m_outputNeeded, 1);
    source.RemoveChild(&paint);
    source.m_effectMaskInput.RemoveNode(&mask);
}

TEST_F(VideoProcessingChainGLTest, AnAlphaImageGivesAlphaAndKeepsColour)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoProcessingBaseNode& alpha = HalfWhiteSource();
    auto& source = Make<ChainFillNode>(4, 2, kChainRed);
    source.m_alphaImageInput.AddNode(&alpha);
    const std::vector<uint32_t> texels = RunChain(source);
    ASSERT_EQ(texels.size(), 8u);
    // On the right, 0xFF0000FF becomes 0x000000FF: alpha falls to 0 while red stays at 255. The
    // alpha image is opaque throughout, so the value is taken from its colour.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(texels[i], (i % 4) < 2 ? kChainRed : (kChainRed & 0xFFFFFFu)) << i;
    EXPECT_EQ(LockedTargets(), 0);
    source.m_alphaImageInput.RemoveNode(&alpha);
}

TEST_F(VideoProcessingChainGLTest, APassThroughNodeWithMaskAlphaAndEffectReturnsItsInput)
{
    if (NoDevice())
        GTEST_SKIP();
    // Mask, alpha image and effect are all connected, yet none may touch the image: the node made
    // nothing, and what it passes on belongs to the caller.
    VideoProcessingBaseNode& mask = HalfWhiteSource();
    auto& node = Make<ChainFillNode>();
    auto& paint = Make<ChainPaintEffect>();
    node.AddChild(&paint);
    node.m_effectMaskInput.AddNode(&mask);
    node.m_alphaImageInput.AddNode(&mask);
    D3D11::RenderTargetLease input = Cache().LeaseRenderTarget(4, 2, Format::R8G8B8A8_Unorm, 1);
    input->Clear(0, 1, 0, 1);
    EXPECT_EQ(RunChain(node, input), std::vector<uint32_t>(8, kChainGreen));
    EXPECT_EQ(m_result, input.Get());
    EXPECT_EQ(paint.m_renders, 0);
    // The lease has to end before the count, as its own lock would otherwise be included.
    input.Reset();
    EXPECT_EQ(LockedTargets(), 0);

    // Callers holding a texture get nothing back for a pass-through chain,
    // and the node's image when it makes one.
    D3D11::RenderTarget* colour = nullptr;
    D3D11::RenderTarget* secondary = nullptr;
    node.Update(m_ctx, colour, secondary, mask.GetOutputTexture(), 0);
    EXPECT_EQ(colour, nullptr);
    // The target made to wrap the caller's texture can still be reached after the call, but it no
    // longer holds that texture.
    EXPECT_EQ(node.m_input->m_texture.Get(), nullptr);
    // With a colour set, the same node makes its own image, so a result comes back and has to be
    // unlocked by hand.
    node.m_abgr = kChainBlue;
    node.Update(m_ctx, colour, secondary, mask.GetOutputTexture(), 0);
    ASSERT_NE(colour, nullptr);
    Cache().UnlockEntry(Cache().m_renderTargets, colour);
    node.RemoveChild(&paint);
    node.m_effectMaskInput.RemoveNode(&mask);
    node.m_alphaImageInput.RemoveNode(&mask);
}

TEST_F(VideoProcessingChainGLTest, GeneratorChildrenDrawOnTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& source = Make<ChainFillNode>(4, 2, kChainGreen);
    auto& generator = Make<ChainHalfGenerator>(BlueTexture());
    source.AddChild(&generator);
    const std::vector<uint32_t> texels = RunChain(source);
    ASSERT_EQ(texels.size(), 8u);
    // Columns 0 and 1 keep the source's green and columns 2 and 3 take the blue, so the drawing
    // lands on the image that the source made.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(texels[i], (i % 4) < 2 ? kChainGreen : kChainBlue) << i;
    EXPECT_EQ(generator.m_draws, 1);
    EXPECT_EQ(LockedTargets(), 0);
    source.RemoveChild(&generator);
}

TEST_F(VideoProcessingChainGLTest, MipChainsStopAtFourAndSmallOutputsKeepTheirTarget)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t width, height;
        bool made;
        uint32_t levels;
    };
    // Halving 1024 x 512 until the longer side is 4 ends at 4 x 2, which is level 8 and so makes 9
    // levels. A 4 x 4 output is already there and gets a texture with one level; 3 x 3 is below
    // the limit and gets none.
    for (const Case& c : {Case{1024, 512, true, 9}, Case{4, 4, true, 1}, Case{3, 3, false, 1}})
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        auto& source = Make<ChainFillNode>(c.width, c.height, kChainGreen);
        source.m_outputNeeded = 1;
        (void)RunChain(source);
        D3D11::Texture* output = source.GetOutputTexture();
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(source.GenerateOutputMips(), c.made);
        // Asking a second time has to give the same answer as the first.
        EXPECT_EQ(source.GenerateOutputMips(), c.made);
        D3D11::Texture* served = source.GetOutputTexture();
        // Where mips were made, GetOutputTexture switches to the new texture; otherwise it goes on
        // serving the kept output.
        EXPECT_EQ(served != output, c.made);
        EXPECT_EQ(served->m_desc.mipLevels, c.levels);
        if (c.made)
        {
            EXPECT_EQ(At(served, c.width - 1, c.height - 1), kChainGreen);
            if (c.levels > 1)
            {
                const std::vector<uint8_t> last = Read(*served, c.levels - 1);
                // The smallest level is 4 x 2 texels of 4 bytes, 32 bytes in all, and its far
                // corner is read next.
                ASSERT_EQ(last.size(), 4u * 2u * 4u);
                EXPECT_EQ(Platform::Gpu::Test::TexelRGBA8(last, 4, 3, 1), kChainGreen);
            }
        }
        source.ResetState();
        EXPECT_EQ(source.GetOutputTexture(), nullptr);
    }
}

TEST_F(VideoProcessingChainGLTest, APreviewQueuesItsJobAndDrawsTheOutput)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderPass* pass = m_manager->GetOrCreateRenderPass(VideoProcessingBaseNode::kPreviewPass);
    ASSERT_NE(pass, nullptr);
    auto& source = Make<ChainFillNode>(4, 2, kChainGreen);
    auto& sceneCtx = static_cast<Scenegraph::RenderContext&>(m_ctx);
    source.Update(sceneCtx, m_manager.get());
    // Without a preview the update leaves the pass empty.
    EXPECT_EQ(pass->m_postJobs.GetCount(), 0);
    source.m_preview = true;
    source.Update(sceneCtx, m_manager.get());
    source.SubmitRenderJobs(sceneCtx, m_manager.get());
    ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_postJobs[0], source.m_previewJob.Get());
    EXPECT_EQ(source.m_outputNeeded, 1);
    source.m_preview = false;
    source.Update(sceneCtx, m_manager.get());
    // An update without the preview does not withdraw the request at once, so the chain run below
    // still keeps an output for the job to draw.
    EXPECT_EQ(source.m_outputNeeded, 1);

    (void)RunChain(source);
    D3D11::RenderTargetLease screen = Cache().LeaseRenderTarget(4, 2, Format::R8G8B8A8_Unorm, 1);
    screen->Clear(0, 0, 0, 0);
    D3D11::RenderTarget* targets[] = {screen.Get()};
    // The job draws to whatever target is on top of the stack, so the screen is pushed first and
    // popped again before its texels are read.
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
    source.m_previewJob->Execute(m_ctx, m_manager.get());
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    EXPECT_EQ(At(screen->m_texture.Get(), 2, 1), kChainGreen);
    // Resetting drops the kept output, so the same job now has nothing to show and the cleared
    // screen has to stay 0.
    source.ResetState();
    // Without output the preview draws nothing.
    screen->Clear(0, 0, 0, 0);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
    source.m_previewJob->Execute(m_ctx, m_manager.get());
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    EXPECT_EQ(At(screen->m_texture.Get(), 2, 1), 0u);
    // The pass belongs to the manager, which outlives the nodes in the tear-down, so its entry for
    // the source's job is removed first.
    pass->m_postJobs.Clear();
}

} // namespace
} // namespace Halvenmark::Fwd
