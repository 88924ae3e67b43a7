/*
 * Plays a short synthetic movie through the foreground mask node and checks its background, masks,
 * segments and G-buffer drawing. ShowFrame sets the picture, and Frame then resets the manager,
 * makes the passes, lets the node submit and runs the queued pre-jobs at once. The node carries
 * its background, masks and segments from one frame to the next, so the tests depend on the order
 * and times of these calls. A grey first frame acts as the background against which a white box
 * later stands out.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/Video.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTargetStack.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Video/VideoForegroundMaskNode.h"
#include "Fwd/Video/VideoNodeGLTest.h"
#include "Platform/Gpu/GpuTypes.h"

// The foreground mask node on the software rasteriser, driven frame by
// frame through its G-buffer pre-job with a movie of test textures.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kSide = 64;
constexpr uint32_t kGrey = 0xFF808080u;
// Times in the tests advance in steps of this, so each call to Frame shows the movie one frame
// further on.
constexpr float kFrameTime = 1.0f / 25.0f;

// A movie whose frame number follows the time asked for, unless paused.
class TestMovie : public Core::Video
{
public:
    bool SetFrame(float frame, float, float, bool) override
    {
        // Adding a half rounds to the nearest frame, so 26.9999 counts as 27. While paused the
        // number stands still whatever time is asked for, and the call still succeeds.
        if (!m_paused)
            m_currentFrame = int32_t(frame + 0.5f);
        return true;
    }
    // There is no pixel data and no previous texture, so the node gets its picture from GetTexture
    // alone.
    const void* GetFrameData(int32_t) override { return nullptr; }
    D3D11::Texture* GetTexture() override { return m_texture.Get(); }
    D3D11::Texture* GetPreviousTexture() override { return nullptr; }

    Core::Ref<D3D11::Texture> m_texture;
    bool m_paused = false;
};

class VideoForegroundMaskNodeGLTest : public VideoNodeGLTest
{
protected:
    void SetUp() override
    {
        VideoNodeGLTest::SetUp();
        // Without a usable device m_node stays null, so nothing below may run.
        if (!VideoNodeReady())
            return;
        m_node = std::make_unique<VideoForegroundMaskNode>();
        ASSERT_NE(m_node->m_sharedEffect.Get(), nullptr);
        // The node is pointed at the fixture's own movie, which is declared before m_node and so
        // is destroyed after it.
        m_node->m_video = &m_movie;
        ShowFrame({});
    }
    void ReleaseKept() override
    {
        // The node goes first because it refers to the movie, then the texture the movie holds.
        m_node.reset();
        m_movie.m_texture = nullptr;
    }
    // The movie's frame: grey with white boxes (left, top, right, bottom
    // inclusive).
    void ShowFrame(const std::vector<std::array<int32_t, 4>>& boxes)
    {
        // Boxes are inclusive on both ends: {24, 26, 39, 41} covers 16 x 16 pixels.
        std::vector<uint32_t> texels(size_t(kSide) * kSide, kGrey);
        for (const auto& b : boxes)
            for (int32_t y = b[1]; y <= b[3]; ++y)
                for (int32_t x = b[0]; x <= b[2]; ++x)
                    texels[size_t(y) * kSide + x] = 0xFFFFFFFFu;
        // Every picture is a new texture; the movie lets go of the old one when the new one is
        // assigned. If creation fails, the ASSERT leaves this helper only and the movie keeps its
        // old picture.
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        ASSERT_TRUE(texture->Create(kSide, kSide, 1, Format::R8G8B8A8_Unorm, false, texels.data(), kSide * 4));
        m_movie.m_texture = texture;
    }
    // One frame at the time given: the frame's passes, the node's
    // submission and then the G-buffer pass's pre-jobs. False when the node
    // queued nothing.
    bool Frame(float time, bool withGBufferPass = true)
    {
        // Clears the last frame's jobs and elements first, so the counts the tests read are those
        // of one frame.
        m_manager->ResetFrame();
        // The pass has to be there before the node submits, as the node queues its job on it. The
        // other branch makes a different pass, so the manager isn't empty but lacks the one the
        // node needs.
        RenderPass* gbuffer = withGBufferPass ? m_manager->GetOrCreateRenderPass(VideoForegroundMaskNode::kGBufferPass)
                                              : m_manager->GetOrCreateRenderPass(1);
        m_ctx.m_time = time;
        m_ctx.m_timeStep = kFrameTime;
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        // With withGBufferPass false the result is false in any case, so a test of that path must
        // look at the job's use count and the element lists too.
        if (!withGBufferPass || gbuffer->m_preJobs.GetCount() == 0)
            return false;
        // Runs the jobs in the order they were queued, so the node's results are ready when Frame
        // returns.
        for (int32_t i = 0; i < gbuffer->m_preJobs.GetCount(); ++i)
            static_cast<RenderJob*>(gbuffer->m_preJobs[i])->Execute(m_ctx, m_manager.get());
        return true;
    }
    // For a texture array with one mip level the subresource index is the slice index, which is
    // how the first test reads each slot.
    std::vector<uint32_t> Texels(Platform::Gpu::Resource* resource, uint32_t subresource)
    {
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(m_device, m_context, resource, subresource);
        std::vector<uint32_t> texels(bytes.size() / 4);
        std::memcpy(texels.data(), bytes.data(), texels.size() * 4);
        return texels;
    }

    TestMovie m_movie;
    std::unique_ptr<VideoForegroundMaskNode> m_node;
};

TEST_F(VideoForegroundMaskNodeGLTest, FirstFrameFillsEverySlotAndCopiesTheBackground)
{
    ASSERT_TRUE(Frame(1.0f));
    // One sample has been taken, although its picture is written to every slot, so that the slots
    // not yet sampled already hold a usable background.
    EXPECT_EQ(m_node->m_slotsFilled, 1u);
    ASSERT_NE(m_node->m_backgroundTechnique, nullptr);
    EXPECT_EQ(std::string(m_node->m_backgroundTechnique), "CopyBackground");
    ASSERT_TRUE(m_node->m_backgroundArray && m_node->m_halfBackgroundArray);
    EXPECT_EQ(m_node->m_halfBackgroundArray->m_desc.width, kSide / 2);
    for (uint32_t slot = 0; slot < VideoForegroundMaskNode::kBackgroundSlots; ++slot)
    {
        SCOPED_TRACE(slot);
        for (D3D11::TextureArray* array : {m_node->m_backgroundArray.Get(), m_node->m_halfBackgroundArray.Get()})
        {
            const std::vector<uint32_t> texels = Texels(array->m_texture.Get(), slot);
            ASSERT_FALSE(texels.empty());
            // A texel from the middle row, column 3: index 2051 in the 64 x 64 array and 515 in
            // the 32 x 32 one.
            EXPECT_EQ(texels[texels.size() / 2 + 3], kGrey);
        }
    }
    ASSERT_TRUE(m_node->m_background);
    EXPECT_EQ(Texels(m_node->m_background->m_texture->m_texture.Get(), 0).at(kSide * 20 + 20), kGrey);
    // An unchanging frame has no foreground.
    ASSERT_TRUE(m_node->GetSegments().m_countBuffer);
    EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                          m_node->GetSegments().m_countBuffer->m_buffer.Get())
                  .at(0),
              0u);
}

TEST_F(VideoForegroundMaskNodeGLTest, UpdateRuleFollowsTheFramesSinceTheLastSample)
{
    struct Case
    {
        uint32_t frames, slots;
        float time;
        bool due;
    };
    // With 40 slots filled more than 30 frames must have passed: 30 is too few, 31 is due. With 31
    // slots three frames are enough, but with 32 they no longer are. Close to time 0 a sample is
    // due even after no frames at all.
    const Case cases[] = {{30, 40, 1.0f, false}, {31, 40, 1.0f, true},  {3, 31, 1.0f, true},
                          {2, 31, 1.0f, false},  {3, 32, 1.0f, false}, {0, 40, 0.005f, true}};
    for (const Case& c : cases)
        EXPECT_EQ(VideoForegroundMaskNode::BackgroundUpdateDue(c.frames, c.slots, c.time), c.due)
            << c.frames << " frames, " << c.slots << " slots, time " << c.time;
}

TEST_F(VideoForegroundMaskNodeGLTest, BackgroundIsSampledOnTheFourthSeventhAndTenthFrame)
{
    std::vector<int32_t> sampled;
    std::vector<std::string> techniques;
    for (int32_t frame = 1; frame <= 11; ++frame)
    {
        ASSERT_TRUE(Frame(1.0f + float(frame) * kFrameTime));
        // The first frame fills all the slots and isn't one of the refreshes counted here. Three
        // frames then lie between samples: 4, 7 and 10, with frame 11 showing that no early one
        // follows.
        if (frame > 1 && m_node->m_backgroundSampled)
        {
            sampled.push_back(frame);
            // A null technique is turned into an empty name, since a std::string can't be built
            // from a null pointer.
            techniques.push_back(m_node->m_backgroundTechnique ? m_node->m_backgroundTechnique : "");
        }
    }
    EXPECT_EQ(sampled, (std::vector<int32_t>{4, 7, 10}));
    // The first refresh has no older background to blend with yet.
    EXPECT_EQ(techniques, (std::vector<std::string>{"CopyBackground", "UpdateBackground", "UpdateBackground"}));
    // One from the first frame and three from the refreshes.
    EXPECT_EQ(m_node->m_slotsFilled, 4u);
}

TEST_F(VideoForegroundMaskNodeGLTest, PausedVideoKeepsThePreviousMask)
{
    ASSERT_TRUE(Frame(1.0f));
    // It takes a second frame before there is a previous mask to compare.
    ASSERT_TRUE(Frame(1.0f + kFrameTime));
    D3D11::RenderTarget* before = m_node->m_previousMask;
    ASSERT_NE(before, nullptr);
    m_movie.m_paused = true;
    ASSERT_TRUE(Frame(1.0f + 2.0f * kFrameTime));
    EXPECT_EQ(m_node->m_previousMask.Get(), before);
    // Read after the paused frame, which rewrote the current mask and left the previous one alone.
    // Once the video plays again, this mask becomes the previous one.
    D3D11::RenderTarget* paused = m_node->m_currentMask;
    m_movie.m_paused = false;
    ASSERT_TRUE(Frame(1.0f + 3.0f * kFrameTime));
    EXPECT_EQ(m_node->m_previousMask.Get(), paused);
}

TEST_F(VideoForegroundMaskNodeGLTest, NothingIsQueuedWithoutTheGBufferPassOrAVideo)
{
    EXPECT_FALSE(Frame(1.0f, false));
    // A job that was never queued has no users; a count left above zero would mean that the node
    // took a use it never gave back.
    EXPECT_EQ(m_node->GetRenderJob()->m_usageRefCount, 0);
    EXPECT_EQ(m_manager->m_effectElements.GetCount() + m_manager->m_elements.GetCount(), 0);
    EXPECT_EQ(m_node->m_slotsFilled, 0u);

    // Now the pass is there but the video isn't, so this is the other reason to queue nothing. The
    // background arrays checked at the end were not made in either case.
    m_node->m_video = nullptr;
    EXPECT_FALSE(Frame(1.0f));
    EXPECT_EQ(m_node->GetRenderJob()->m_usageRefCount, 0);
    EXPECT_FALSE(m_node->m_backgroundArray);
}

TEST_F(VideoForegroundMaskNodeGLTest, MovingBoxBecomesASegmentWithAStaticBody)
{
    // The plain grey frame becomes the background, so the box in the next frame is the only
    // difference.
    ASSERT_TRUE(Frame(1.0f));
    ShowFrame({{24, 26, 39, 41}});
    ASSERT_TRUE(Frame(1.0f + kFrameTime));
    const VisionProcessingUtils::SegmentationResult& segments = m_node->GetSegments();
    ASSERT_TRUE(segments.m_countBuffer && segments.m_boundsBuffer && segments.m_staticBodyBuffer);
    EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, segments.m_countBuffer->m_buffer.Get())
                  .at(0),
              1u);
    // The first two words, left and top, are stored as complements, so ~ gives them back: 24 is
    // stored as 0xFFFFFFE7. Right and bottom are stored as they are.
    const std::vector<uint32_t> bounds =
        Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, segments.m_boundsBuffer->m_buffer.Get());
    // The box, give or take the blur at its edges.
    EXPECT_NEAR(double(~bounds.at(0)), 24.0, 2.0);
    EXPECT_NEAR(double(~bounds.at(1)), 26.0, 2.0);
    EXPECT_NEAR(double(bounds.at(2)), 39.0, 2.0);
    EXPECT_NEAR(double(bounds.at(3)), 41.0, 2.0);
    const auto bodies = Platform::Gpu::Test::ReadBufferAs<ShaderStructures::GPUStaticRigidBody>(
        m_device, m_context, segments.m_staticBodyBuffer->m_buffer.Get());
    // The buffer has a fixed number of bodies whatever the number of segments; with one segment
    // only the first is of interest.
    ASSERT_EQ(bodies.size(), VideoForegroundMaskNode::kStaticBodies);
    EXPECT_FLOAT_EQ(bodies[0].m_boundsCentre.y, 0.3f);
    // A segment seen for the first time has no body in the frame before; one frame later the index
    // is 0, the place this body had.
    EXPECT_EQ(bodies[0].m_previousIndex, VisionProcessingUtils::kNoSegment);
    EXPECT_TRUE(m_node->m_segmentDepth);

    // The same box a frame later follows its body.
    ASSERT_TRUE(Frame(1.0f + 2.0f * kFrameTime));
    const auto followed = Platform::Gpu::Test::ReadBufferAs<ShaderStructures::GPUStaticRigidBody>(
        m_device, m_context, m_node->GetSegments().m_staticBodyBuffer->m_buffer.Get());
    EXPECT_EQ(followed[0].m_previousIndex, 0u);

    // Everything the node carried between frames must go, so a single buffer, texture or mask left
    // over makes the condition true.
    m_node->ResetState();
    EXPECT_FALSE(m_node->GetSegments().m_countBuffer || m_node->m_backgroundArray || m_node->m_background ||
                 m_node->m_currentMask || m_node->m_segmentDepth);
}

TEST_F(VideoForegroundMaskNodeGLTest, GBufferDrawWritesTheSegmentsPixelsOnly)
{
    // A camera below the ground looking along +z sees the ground above it
    // in front, so every segment of the small frame has a positive depth.
    m_ctx.m_view.SetTranslation(0.0f, 1.0f, 0.0f);
    // View, inverse view and camera position describe one camera at y = -1: the view moves the
    // world up by 1 and the inverse moves it back down. They have to be changed together.
    m_ctx.m_inverseView.SetTranslation(0.0f, -1.0f, 0.0f);
    m_ctx.m_cameraPosition = Core::Vector3(0.0f, -1.0f, 0.0f);
    const float nearClip = 0.1f;
    const float farClip = 100.0f;
    // Depth for row vectors with w = z: z = 0.1 gives 0 and z = 100 gives 1.
    m_ctx.m_projection = Core::Matrix(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      farClip / (farClip - nearClip), 1.0f, 0.0f, 0.0f,
                                      -nearClip * farClip / (farClip - nearClip), 0.0f);
    // Must come after the view and projection are set and before the frames that use the combined
    // matrix.
    m_ctx.UpdateViewProjection();
    ASSERT_TRUE(Frame(1.0f));
    ShowFrame({{24, 26, 39, 41}});
    ASSERT_TRUE(Frame(1.0f + kFrameTime));
    // One element and not two, because Frame resets the manager before each submission.
    ASSERT_EQ(m_manager->m_effectElements.GetCount(), 1);
    auto* element = static_cast<EffectRenderElement*>(m_manager->m_effectElements[0]);
    ASSERT_NE(element->m_callback, nullptr);

    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    D3D11::RenderTargetLease targets[3];
    D3D11::RenderTarget* bound[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        targets[i] = cache.LeaseRenderTarget(kSide, kSide, Format::R8G8B8A8_Unorm, 1);
        ASSERT_TRUE(targets[i]);
        // Cleared to zero, so a pixel that reads 0 later was not written by the draw.
        targets[i]->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        // The stack takes plain pointers; the leases in targets keep the cache entries locked
        // until the test ends.
        bound[i] = targets[i];
    }
    D3D11::DepthStencilLease depth = cache.LeaseDepthStencil(kSide, kSide, Format::D32_Float, 1);
    ASSERT_TRUE(depth);
    // 1 is the far plane of the projection above, so nothing in the cleared buffer lies in front
    // of the segments.
    depth->Clear(1.0f);
    D3D11::RenderTargetStack& stack = RenderServices::Current()->TargetStack();
    ASSERT_TRUE(stack.Push(bound, 3, depth, false));
    // Calls the element's callback directly, as the queued element carries its own data pointer.
    // It draws into the targets pushed just above, so Push must come first.
    EXPECT_FALSE(element->m_callback(element->m_callbackData, element, m_ctx, m_manager.get(), 0,
                                     m_node->GetEffect()));
    // Takes the three targets off the stack and applies the earlier binding before their texels
    // are read.
    ASSERT_TRUE(stack.Pop());
    (void)stack.Apply();

    const std::vector<uint32_t> colour = Texels(targets[0]->m_texture->m_texture.Get(), 0);
    ASSERT_EQ(colour.size(), size_t(kSide) * kSide);
    // Inside the box the video's white; far from it (and from the bodies'
    // boxes, which stand on the ground far in front) nothing is written.
    EXPECT_EQ(colour[size_t(33) * kSide + 31] & 0x00FFFFFFu, 0x00FFFFFFu);
    // Compares the whole word, so alpha must be untouched too, while the check inside the box
    // masks alpha out.
    EXPECT_EQ(colour[size_t(4) * kSide + 4], 0u);
    EXPECT_EQ(colour[size_t(60) * kSide + 60], 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
