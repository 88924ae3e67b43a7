/*
 * Renders with RenderToTextureNode on the test device and compares the texels read back with
 * colours computed on the CPU. The fixture builds manager, context and node, and RunFrame drives
 * the early mode from queueing the resolve to running it. The other two tests go in by the side:
 * one fills a composition buffer and calls ResolveToTexture, the other fills the output target and
 * calls DrawPreview. Expected colours are first rounded to eight bits, as the texture stores them,
 * and colour channels may differ by one step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Scenegraph/Cameras/CameraNode.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kTextureSize = 16;
constexpr uint32_t kOutputSize = 64;

struct Rgba8
{
    int r, g, b, a;
};

// Clamps, scales and rounds halves away from zero: 0.4 gives 102 and 0.5, which is 127.5, gives
// 128. The tolerance of one in the comparisons covers a GPU that rounds such a half down.
int ToByte(float value)
{
    return static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// The texture's colour a background clears to, in eight bits.
Rgba8 Quantised(const float colour[4])
{
    return {ToByte(colour[0]), ToByte(colour[1]), ToByte(colour[2]), ToByte(colour[3])};
}

// The gamma copy of an eight-bit channel, as the GPU computes it from the
// stored value.
int GammaCopied(int byte)
{
    // Starts from the stored byte because the copy reads an already rounded texel. With the
    // exponent 2.2, byte 128 becomes 56 and 64 becomes 12, while 0 and 255 stay as they are.
    return ToByte(std::pow(static_cast<float>(byte) / 255.0f, RenderToTextureNode::kOutputGamma));
}

class RenderToTextureGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Returning here does not end a test whose device is missing, so each test body asks
        // NoDevice() again before it touches m_node.
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_camera.m_endTime = 100000;
        m_ctx.m_camera = &m_camera;
        // Time 1 lies inside the camera's time window, which ends at 100000.
        m_ctx.m_sceneTime = m_ctx.m_time = 1.0f;
        m_node = std::make_unique<RenderToTextureNode>();
        m_node->m_width = kTextureSize;
        m_node->m_height = kTextureSize;
        ASSERT_NE(m_node->GetShader(), nullptr);
    }
    void TearDown() override
    {
        // The node is null when SetUp returned early.
        if (m_node)
        {
            // The targets come from the device's cache, so they are given up before the base class
            // takes its own part down. Node and manager go in between, in the reverse order of
            // SetUp.
            m_node->GetRenderLayer().ReleaseTargets();
            m_node.reset();
        }
        m_manager.reset();
        D3D11GLTest::TearDown();
    }

    // One frame as the scene's loop runs it, up to the pre-render jobs,
    // where the early resolve fills the texture.
    void RunFrame()
    {
        // The order matters: the reset empties the last frame's queues, RenderChildren queues the
        // resolve job, and the last call runs it. Without the reset the node would count as
        // already queued.
        m_manager->ResetFrame();
        m_node->RenderChildren(nullptr, m_ctx, m_manager.get());
        m_manager->PrepareFrame(m_ctx);
        m_manager->RenderPreRenderOperations(m_ctx);
    }

    void SetBackground(float r, float g, float b, float a)
    {
        const float colour[4] = {r, g, b, a};
        std::copy(colour, colour + 4, m_node->m_backgroundColour);
    }

    // Every texel of the node's texture equals the colour within one step.
    void ExpectTexture(Rgba8 expected)
    {
        D3D11::RenderTarget* target = m_node->GetRenderLayer().m_outputTarget;
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(m_node->GetOutputTexture(), target->m_texture.Get());
        ASSERT_EQ(target->m_desc.format, Format::R8G8B8A8_Unorm);
        EXPECT_EQ(target->m_desc.width, kTextureSize);
        // The texture has one sample per texel even when the composition buffer had four.
        EXPECT_EQ(target->m_desc.sampleDesc.count, 1u);
        const std::vector<uint8_t> texels = Read(*target->m_texture);
        ASSERT_EQ(texels.size(), kTextureSize * kTextureSize * 4u);
        const int want[4] = {expected.r, expected.g, expected.b, expected.a};
        // Four bytes make a texel: byte 70 is channel 2 of texel 17.
        for (size_t i = 0; i < texels.size(); ++i)
            ASSERT_NEAR(texels[i], want[i % 4], 1) << "texel " << i / 4 << " channel " << i % 4;
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    Scenegraph::CameraNode m_camera;
    std::unique_ptr<RenderToTextureNode> m_node;
};

// One test for the whole early frame: a frame through the manager costs the
// deferred renderer's effects on every new device.
TEST_F(RenderToTextureGLTest, EarlyModeFillsTheTextureAndKeepsItWhileFrozen)
{
    if (NoDevice())
        GTEST_SKIP();
    // Before any frame the node answers its fallback: one transparent texel.
    D3D11::Texture* fallback = m_node->GetOutputTexture();
    ASSERT_NE(fallback, nullptr);
    const std::vector<uint8_t> texel = Read(*fallback);
    ASSERT_EQ(texel.size(), 4u);
    EXPECT_EQ(texel, std::vector<uint8_t>(4, 0));

    SetBackground(0.2f, 0.4f, 0.6f, 0.8f);
    RunFrame();
    // Kept as the reference for the frozen cases below: bytes 51, 102, 153 and 204.
    const Rgba8 first = Quantised(m_node->m_backgroundColour);
    ExpectTexture(first);
    // Never registered: it takes part in no pass over all layers.
    EXPECT_EQ(m_manager->m_renderLayers.GetCount(), 0);

    struct Case
    {
        const char* name;
        float renderingEnabled;
        int32_t accumulatedFrames;
    };
    // Each case sets just one of the two conditions that freeze the texture, so each is shown to
    // suffice alone.
    for (const Case& c : {Case{"rendering disabled", 0.0f, 0}, Case{"later accumulation sub-frame", 1.0f, 1}})
    {
        SCOPED_TRACE(c.name);
        m_node->m_renderingEnabled.m_currentValue = c.renderingEnabled;
        m_ctx.m_accumulatedFrames = c.accumulatedFrames;
        // Green differs from the first colour, so a frame that rendered after all would show up in
        // the texture.
        SetBackground(0.0f, 1.0f, 0.0f, 1.0f);
        RunFrame();
        ExpectTexture(first);
    }
    // With both conditions lifted and the background still green from the loop, the next frame
    // must at last turn the texture green.
    m_node->m_renderingEnabled.m_currentValue = 1.0f;
    m_ctx.m_accumulatedFrames = 0;
    RunFrame();
    ExpectTexture(Quantised(m_node->m_backgroundColour));
}

TEST_F(RenderToTextureGLTest, LinearColourIsCopiedRaisedToThePowerTwoPointTwo)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        bool linear;
        uint32_t samples;
    };
    const Case cases[] = {
        {"plain copy", false, 1},
        {"gamma copy", true, 1},
        {"plain resolve", false, 4},
        {"gamma resolve", true, 4},
    };
    // Layer mode: the frame's passes leave the composition buffer, the
    // resolve job copies it.
    m_node->m_earlyEvaluation = 0;
    // Covers the upper end, which the gamma copy leaves at 255, and two middle values that it
    // darkens. The alpha of 0.5 would show it if the power were applied there too.
    const float colour[4] = {0.5f, 0.25f, 1.0f, 0.5f};
    const Rgba8 stored = Quantised(colour);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderToTextureRenderLayer& layer = m_node->GetRenderLayer();
        // The buffer is leased and cleared by hand, so the resolve can be called without any pass
        // having run. The sample count decides whether a copy or a multisample resolve is needed.
        layer.m_compositionBuffer = m_renderDevice->m_renderTargetCache->LeaseRenderTarget(
            kTextureSize, kTextureSize, Format::R8G8B8A8_Unorm, c.samples);
        ASSERT_NE(layer.m_compositionBuffer, nullptr);
        layer.m_compositionBuffer->Clear(colour[0], colour[1], colour[2], colour[3]);
        m_manager->m_linearSpaceLighting = c.linear;
        m_node->ResolveToTexture(m_ctx, m_manager.get());
        // Alpha is copied unchanged either way.
        ExpectTexture(c.linear ? Rgba8{GammaCopied(stored.r), GammaCopied(stored.g), GammaCopied(stored.b), stored.a}
                               : stored);
        // Gives up this case's targets before the next one leases a buffer, possibly with another
        // sample count.
        layer.ReleaseTargets();
    }
}

TEST_F(RenderToTextureGLTest, PreviewDrawsTheTextureInTheUpperRightOfTheOutput)
{
    if (NoDevice())
        GTEST_SKIP();
    // The texture as a resolve leaves it.
    const float texture[4] = {0.4f, 0.6f, 0.8f, 0.2f};
    const Rgba8 colour = Quantised(texture);
    // A reference to the layer's own pointer: assigning through it makes the cache's target the
    // node's texture.
    D3D11::RenderTarget*& kept = m_node->GetRenderLayer().m_outputTarget;
    kept = m_renderDevice->m_renderTargetCache->GetRenderTarget(kTextureSize, kTextureSize, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(kept, nullptr);
    kept->Clear(texture[0], texture[1], texture[2], texture[3]);
    D3D11::RenderTarget* output = m_renderDevice->m_renderTargetCache->GetRenderTarget(
        kOutputSize, kOutputSize, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(output, nullptr);
    // Output and texture are both square, so the preview is not squeezed on either axis.
    m_ctx.m_outputWidth = kOutputSize;
    m_ctx.m_outputHeight = kOutputSize;

    struct Case
    {
        const char* name;
        int32_t showAlpha;
        Rgba8 inside;
    };
    // The texture holds bytes 102, 153, 204 and 51. Either way the preview writes an opaque 255,
    // not the texture's alpha; the second case spreads 51 over red, green and blue.
    const Case cases[] = {
        {"colour", 0, {colour.r, colour.g, colour.b, 255}},
        {"alpha as grey", 1, {colour.a, colour.a, colour.a, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        output->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        m_node->m_showTextureAlpha = c.showAlpha;
        // DrawPreview draws into the target on top of the stack. The pop below keeps pushes and
        // pops balanced, so the next case starts from the same stack.
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&output, 1, nullptr, false));
        m_node->DrawPreview(m_ctx);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());

        // Centred at (0.4, 0.4) in clip space with half extents 0.5: clip x
        // and y from -0.1 to 0.9, pixels x 28.8 to 60.8 and y 3.2 to 35.2
        // from the top.
        const std::vector<uint8_t> pixels = Read(*output->m_texture);
        ASSERT_EQ(pixels.size(), kOutputSize * kOutputSize * 4u);
        for (uint32_t y = 0; y < kOutputSize; ++y)
        {
            for (uint32_t x = 0; x < kOutputSize; ++x)
            {
                // Pixels count by their centres: columns 29 to 60 and rows 3 to 34 are inside, a
                // square of 32 by 32. Column 28 has its centre at 28.5, left of the edge.
                const float cx = x + 0.5f, cy = y + 0.5f;
                const bool inside = cx > 28.8f && cx < 60.8f && cy > 3.2f && cy < 35.2f;
                const Rgba8 want = inside ? c.inside : Rgba8{0, 0, 0, 0};
                const uint8_t* p = &pixels[(y * kOutputSize + x) * 4];
                ASSERT_NEAR(p[0], want.r, 1) << x << ", " << y;
                ASSERT_NEAR(p[1], want.g, 1) << x << ", " << y;
                ASSERT_NEAR(p[2], want.b, 1) << x << ", " << y;
                // Alpha is exactly 0 or 255, with no rounding to allow for.
                ASSERT_EQ(p[3], want.a) << x << ", " << y;
            }
        }
    }
    // This target was never handed to the layer, so the test returns it to the cache itself.
    m_renderDevice->m_renderTargetCache->UnlockRenderTarget(output);
}

} // namespace
} // namespace Halvenmark::Fwd
