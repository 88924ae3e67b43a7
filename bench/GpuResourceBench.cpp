// Resource updates and readbacks the engine makes every frame, through the
// GPU layer and through the same GL calls written directly on the same
// context: 10,000 constant-buffer rewrites (Map with discard, 64 bytes,
// Unmap) and a 64 x 64 target read back through a staging texture.
#include "Base/Ref.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

// Must come before glcorearb.h: that header declares function prototypes only when this macro is
// defined, and the direct benchmarks below call the GL functions by name.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace Halvenmark;
using namespace Halvenmark::Platform::Gpu;

constexpr int kUpdatesPerFrame = 10000;
// Sixteen floats. The value arrays hold kConstantBytes / 4 floats, so the size must stay a
// multiple of 4 for sizeof values to equal the buffer size.
constexpr uint32_t kConstantBytes = 64;
constexpr uint32_t kTarget = 64;

struct Gpu
{
    Core::Ref<Device> device;
    Core::Ref<DeviceContext> context;
};

// One device for the process; its context is current for the direct half.
Gpu& Shared()
{
    // The lambda runs once, on the first call from whichever benchmark starts first, so no
    // benchmark may rely on being the one that makes the device. The result of CreateDevice is not
    // kept; callers test gpu.device and skip when it is null.
    static Gpu gpu = [] {
        Gpu g;
        CreateDevice(nullptr, nullptr, &g.device, nullptr, &g.context);
        return g;
    }();
    return gpu;
}

void BM_LayerConstantUpdates(benchmark::State& state)
{
    Gpu& gpu = Shared();
    if (!gpu.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    BufferDesc desc{kConstantBytes, Usage::Dynamic, BindFlag::ConstantBuffer, CpuAccess::Write, 0, 0};
    Core::Ref<Buffer> buffer;
    gpu.device->CreateBuffer(desc, nullptr, &buffer);
    float values[kConstantBytes / 4] = {};
    for (auto _ : state)
    {
        for (int i = 0; i < kUpdatesPerFrame; ++i)
        {
            // Changing one float makes each upload differ from the one before.
            values[0] = float(i);
            MappedSubresource mapped;
            // A discarding map gives no promise about the old contents, so the copy has to fill
            // all 64 bytes. Unmap belongs to a successful Map only, hence both sit inside the
            // test.
            if (Succeeded(gpu.context->Map(buffer.Get(), 0, MapType::WriteDiscard, 0, &mapped)))
            {
                std::memcpy(mapped.data, values, sizeof values);
                gpu.context->Unmap(buffer.Get(), 0);
            }
        }
        gpu.context->Flush();
    }
    // The rate flag divides the total by the elapsed time and the invert flag turns that over,
    // giving seconds per update. With 5 iterations in 0.1 s: 50,000 / 0.1 = 500,000 per second,
    // shown as 2 microseconds.
    state.counters["per_update"] = benchmark::Counter(double(state.iterations()) * kUpdatesPerFrame,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LayerConstantUpdates)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_DirectGlConstantUpdates(benchmark::State& state)
{
    // Shared() is needed here even though the layer is not used for the updates: creating the
    // device is what provides the current context for the gl calls.
    Gpu& gpu = Shared();
    if (!gpu.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferData(buffer, kConstantBytes, nullptr, GL_DYNAMIC_DRAW);
    float values[kConstantBytes / 4] = {};
    for (auto _ : state)
    {
        for (int i = 0; i < kUpdatesPerFrame; ++i)
        {
            values[0] = float(i);
            // Respecifying the whole store at the same size lets the driver supply fresh memory
            // instead of waiting for earlier uses, which makes it the counterpart of a discarding
            // map.
            glNamedBufferData(buffer, kConstantBytes, values, GL_DYNAMIC_DRAW);
        }
        // glFlush submits the commands but does not wait for them to finish.
        glFlush();
    }
    glDeleteBuffers(1, &buffer);
    state.counters["per_update"] = benchmark::Counter(double(state.iterations()) * kUpdatesPerFrame,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DirectGlConstantUpdates)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_LayerTargetReadback(benchmark::State& state)
{
    Gpu& gpu = Shared();
    if (!gpu.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    Texture2DDesc desc;
    desc.width = kTarget;
    desc.height = kTarget;
    desc.format = Format::R8G8B8A8_Unorm;
    desc.bindFlags = BindFlag::RenderTarget;
    Core::Ref<Texture2D> target, staging;
    gpu.device->CreateTexture2D(desc, nullptr, &target);
    // The same description is reused for the staging copy, so width, height and format stay equal
    // to the target's, as a whole-resource copy requires.
    desc.bindFlags = 0;
    desc.usage = Usage::Staging;
    desc.cpuAccessFlags = CpuAccess::Read;
    gpu.device->CreateTexture2D(desc, nullptr, &staging);
    Core::Ref<RenderTargetView> view;
    gpu.device->CreateRenderTargetView(target.Get(), nullptr, &view);
    std::vector<uint8_t> pixels(kTarget * kTarget * 4);
    float colour[4] = {0, 0, 0, 1};
    for (auto _ : state)
    {
        // Red flips between 1 and 0, starting with 1, so consecutive frames never clear to the
        // same colour.
        colour[0] = colour[0] > 0.5f ? 0.0f : 1.0f;
        gpu.context->ClearRenderTargetView(view.Get(), colour);
        gpu.context->CopyResource(staging.Get(), target.Get());
        MappedSubresource mapped;
        if (Succeeded(gpu.context->Map(staging.Get(), 0, MapType::Read, 0, &mapped)))
        {
            // Rows are copied one at a time because rowPitch may be larger than the 256 bytes (64
            // x 4) that a row holds in the packed destination.
            for (uint32_t y = 0; y < kTarget; ++y)
                std::memcpy(&pixels[y * kTarget * 4], static_cast<const uint8_t*>(mapped.data) + y * mapped.rowPitch,
                            kTarget * 4);
            gpu.context->Unmap(staging.Get(), 0);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_LayerTargetReadback)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_DirectGlTargetReadback(benchmark::State& state)
{
    Gpu& gpu = Shared();
    if (!gpu.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    GLuint texture = 0, framebuffer = 0, pixelBuffer = 0;
    glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &texture);
    glTextureStorage3D(texture, 1, GL_RGBA8, kTarget, kTarget, 1);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTextureLayer(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0, 0);
    glCreateBuffers(1, &pixelBuffer);
    glNamedBufferData(pixelBuffer, kTarget * kTarget * 4, nullptr, GL_STREAM_READ);
    std::vector<uint8_t> pixels(kTarget * kTarget * 4);
    float colour[4] = {0, 0, 0, 1};
    for (auto _ : state)
    {
        colour[0] = colour[0] > 0.5f ? 0.0f : 1.0f;
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, colour);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, pixelBuffer);
        // While a pixel pack buffer is bound, the last argument is an offset into it, so nullptr
        // means its first byte. Without the binding above it would be taken as a client memory
        // address.
        glGetTextureSubImage(texture, 0, 0, 0, 0, kTarget, kTarget, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                             kTarget * kTarget * 4, nullptr);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        // Mapped without the unsynchronised flag, so the call waits until the texture copy has
        // reached the buffer and the time includes the clear and the copy.
        const void* data = glMapNamedBufferRange(pixelBuffer, 0, kTarget * kTarget * 4, GL_MAP_READ_BIT);
        // One copy is enough here: 256-byte rows already meet the default pack alignment of 4, so
        // the buffer has no padding.
        if (data)
            std::memcpy(pixels.data(), data, pixels.size());
        glUnmapNamedBuffer(pixelBuffer);
        benchmark::DoNotOptimize(pixels.data());
    }
    // The context is shared by the whole process, so objects left here would live on through the
    // later benchmarks.
    glDeleteBuffers(1, &pixelBuffer);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}
BENCHMARK(BM_DirectGlTargetReadback)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace
