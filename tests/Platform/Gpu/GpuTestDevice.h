#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Core/System/Ref.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

// The one headless device of a test process (opening one costs about 0.1 s)
// and the readback helpers every GPU test uses. GPU suites derive from
// GpuGLTest; their names end in GLTest so that they run together.
namespace Halvenmark::Platform::Gpu::Test {

class GpuTestDevice
{
public:
    // Opens the device on first use; null when the machine has none.
    static GpuTestDevice* Get();

    Device* GetDevice() const { return m_device.Get(); }
    DeviceContext* GetContext() const { return m_context.Get(); }

private:
    GpuTestDevice() = default;
    Core::Ref<Device> m_device;
    Core::Ref<DeviceContext> m_context;
};

// Copies one subresource of a texture through a staging texture and
// returns its rows tightly packed (blocks rows for compressed formats).
std::vector<uint8_t> ReadSubresource(Device* device, DeviceContext* context, Resource* resource,
                                     uint32_t subresource);
// The same for a buffer's bytes.
std::vector<uint8_t> ReadBuffer(Device* device, DeviceContext* context, Buffer* buffer);

// A render-target texture with its view, for tests that draw or clear.
struct TestTarget
{
    Core::Ref<Texture2D> texture;
    Core::Ref<RenderTargetView> view;
};
TestTarget MakeTarget(Device* device, uint32_t width, uint32_t height, Format format = Format::R8G8B8A8_Unorm,
                      uint32_t sampleCount = 1);

// RGBA8 texel of a readback.
inline uint32_t TexelRGBA8(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y)
{
    const uint8_t* p = &pixels[(y * width + x) * 4];
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

// Counts the GL errors the device reports (the test device runs with GL's
// error reports on) from its construction to its destruction.
class GlErrorWatch
{
public:
    GlErrorWatch();
    ~GlErrorWatch();
    uint32_t Errors() const;
};

class GpuGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_gpu = GpuTestDevice::Get();
        if (!m_gpu)
            GTEST_SKIP() << "no GL 4.5 device on this machine";
        m_device = m_gpu->GetDevice();
        m_context = m_gpu->GetContext();
        m_glErrors = std::make_unique<GlErrorWatch>();
    }
    void TearDown() override
    {
        // Every test leaves the context as it found it, and no call of the
        // layer made GL report an error.
        if (m_context)
            m_context->ClearState();
        if (m_glErrors)
        {
            EXPECT_EQ(m_glErrors->Errors(), 0u) << "GL reported errors (see the GL: reports above)";
        }
        m_glErrors.reset();
    }

    GpuTestDevice* m_gpu = nullptr;
    Device* m_device = nullptr;
    DeviceContext* m_context = nullptr;
    std::unique_ptr<GlErrorWatch> m_glErrors;
};

} // namespace Halvenmark::Platform::Gpu::Test
