#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Ref.h"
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
// A buffer's content as values of T (a trailing partial value dropped).
template <typename T>
std::vector<T> ReadBufferAs(Device* device, DeviceContext* context, Buffer* buffer)
{
    const std::vector<uint8_t> bytes = ReadBuffer(device, context, buffer);
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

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

// A machine where no GL 4.5 device opens fails every GPU test, so that a
// build machine whose driver broke cannot pass them by skipping. A
// developer's machine without one sets this variable to 1 to skip them.
#define HM_ALLOW_NO_GPU_VARIABLE "HM_ALLOW_NO_GPU"

inline bool NoGpuAllowed()
{
    const char* value = std::getenv(HM_ALLOW_NO_GPU_VARIABLE);
    return value && std::string(value) == "1";
}

// Ends the current test or set-up for want of a device: skipped where
// HM_ALLOW_NO_GPU=1 allows it, failed everywhere else.
#define HM_END_WITHOUT_GPU(what)                                                                                  \
    do                                                                                                            \
    {                                                                                                             \
        if (::Halvenmark::Platform::Gpu::Test::NoGpuAllowed())                                                    \
            GTEST_SKIP() << what << " (skipped: " HM_ALLOW_NO_GPU_VARIABLE "=1)";                                 \
        FAIL() << what << "; set " HM_ALLOW_NO_GPU_VARIABLE "=1 to skip the GPU tests on a machine without one";  \
    } while (false)

class GpuGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_gpu = GpuTestDevice::Get();
        if (!m_gpu)
            HM_END_WITHOUT_GPU("no GL 4.5 device on this machine");
        m_device = m_gpu->GetDevice();
        m_context = m_gpu->GetContext();
        m_glErrors = std::make_unique<GlErrorWatch>();
    }
    // For the set-ups of derived fixtures: true when this one found no
    // device (the test is then skipped or has failed already).
    bool NoDevice() const { return m_device == nullptr; }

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
