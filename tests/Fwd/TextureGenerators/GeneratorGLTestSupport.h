#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/HalfToFloat.h"
#include "Scenegraph/TestNodes.h"

// What the generator tests share: a device with a render manager and a
// context stepping 1/25 s, the test consumer (an image input that asks for a
// generator's output and reads it back), read-backs of half-float targets
// and volumes, and CPU images to compare with.
namespace Halvenmark::Fwd::GeneratorTesting {

using Pixel = std::array<float, 4>;

struct Image
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    std::vector<Pixel> pixels;

    Pixel& At(uint32_t x, uint32_t y, uint32_t z = 0) { return pixels[(size_t(z) * height + y) * width + x]; }
    const Pixel& At(uint32_t x, uint32_t y, uint32_t z = 0) const
    {
        return pixels[(size_t(z) * height + y) * width + x];
    }
};

inline constexpr float kByteTolerance = 2.0f / 255.0f;
inline constexpr double kFrameStep = 0.04;

// A generator node that is active through every test's times.
template <typename T>
struct LiveGenerator : T
{
    LiveGenerator() { this->m_endTime = Scenegraph::Testing::kLongTime; }
};

// An image input linked to one generator: each frame it asks for the
// output, as a drawing node's input does, and reads it back.
struct TestConsumer
{
    explicit TestConsumer(BaseGeneratorNode& generator) { m_input.AddNode(&generator); }
    void Ask() { m_input.UpdateConnectedNodes(); }

    ImageNodeInput m_input{"Image", 1};
};

class GeneratorGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_timeStep = float(kFrameStep);
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            // The context still binds the shared quad's buffers from the
            // last draw; they go before the geometry does.
            m_context->ClearState();
            ReleaseNodes();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }
    // The test's nodes, released before the device goes.
    virtual void ReleaseNodes() = 0;

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // One frame of the scene's update for the node, then the time moves on.
    void Frame(BaseGeneratorNode& node)
    {
        node.Update(m_ctx, m_manager.get());
        m_ctx.m_time += float(kFrameStep);
        m_ctx.m_sceneTime = m_ctx.m_time;
    }

    static std::vector<Pixel> HalfPixels(const std::vector<uint8_t>& bytes)
    {
        std::vector<Pixel> pixels(bytes.size() / 8);
        for (size_t i = 0; i < pixels.size(); ++i)
            for (int c = 0; c < 4; ++c)
            {
                uint16_t half = 0;
                std::memcpy(&half, &bytes[i * 8 + size_t(c) * 2], 2);
                pixels[i][c] = HalvenmarkResource::HalfToFloat(half);
            }
        return pixels;
    }

    Image ReadTarget(D3D11::RenderTarget& target)
    {
        Image image;
        image.width = target.m_desc.width;
        image.height = target.m_desc.height;
        image.pixels = HalfPixels(Read(*target.m_texture));
        EXPECT_EQ(image.pixels.size(), size_t(image.width) * image.height);
        return image;
    }

    Image ReadVolume(D3D11::VolumeTexture& volume)
    {
        Image image;
        image.width = volume.m_desc.width;
        image.height = volume.m_desc.height;
        image.depth = volume.m_desc.depth;
        image.pixels = HalfPixels(Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume.m_texture.Get(), 0));
        EXPECT_EQ(image.pixels.size(), size_t(image.width) * image.height * image.depth);
        return image;
    }

    // A cleared half-float target of the cache, given back by the lease.
    D3D11::RenderTargetLease ClearedTarget(uint32_t width, uint32_t height)
    {
        D3D11::RenderTargetLease target =
            Cache().LeaseRenderTarget(width, height, Platform::Gpu::Format::R16G16B16A16_Float, 1);
        EXPECT_TRUE(target);
        if (target)
            target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        return target;
    }

    // A cleared half-float volume that takes draws into all its slices.
    D3D11::VolumeTextureLease ClearedVolume(uint32_t width, uint32_t height, uint32_t depth)
    {
        const auto format = Platform::Gpu::Format::R16G16B16A16_Float;
        D3D11::VolumeTextureLease volume = Cache().LeaseVolumeTexture(width, height, depth, format, format, 1, false, true);
        EXPECT_TRUE(volume && volume->m_renderTarget);
        if (volume && volume->m_renderTarget)
            volume->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        return volume;
    }

    int32_t LockedTargets() const
    {
        const D3D11::RenderTargetCache::CacheEntryList& pool = m_renderDevice->m_renderTargetCache->m_renderTargets;
        int32_t locked = 0;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            locked += pool[i]->IsLocked() ? 1 : 0;
        return locked;
    }

    // Every pixel the expectation decides (it answers false for pixels too
    // near an edge to be certain) is within the tolerance; the first eight
    // that are not are reported.
    static void ExpectImage(const Image& got, const std::function<bool(uint32_t, uint32_t, uint32_t, Pixel&)>& want,
                            float tolerance)
    {
        int32_t reported = 0, checked = 0;
        for (uint32_t z = 0; z < got.depth; ++z)
            for (uint32_t y = 0; y < got.height; ++y)
                for (uint32_t x = 0; x < got.width; ++x)
                {
                    Pixel expected{};
                    if (!want(x, y, z, expected))
                        continue;
                    ++checked;
                    for (int c = 0; c < 4; ++c)
                        if (!(std::fabs(got.At(x, y, z)[c] - expected[c]) <= tolerance) && reported++ < 8)
                            ADD_FAILURE() << "(" << x << ", " << y << ", " << z << ") channel " << c << ": "
                                          << got.At(x, y, z)[c] << " against " << expected[c];
                }
        EXPECT_GT(checked, 0);
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
};

// The texture coordinate of a pixel centre as the 2D vertex stage gives
// it: u from the left, v from the top row.
inline float PixelU(uint32_t x, uint32_t width) { return (float(x) + 0.5f) / float(width); }
inline float PixelV(uint32_t y, uint32_t height) { return (float(y) + 0.5f) / float(height); }

} // namespace Halvenmark::Fwd::GeneratorTesting
