#pragma once

// What the vision and video benchmarks share: the engine-frame loop that
// watches the render-target cache and the heap once the chain has settled,
// the warm-up before the paired turns, and the read-backs of a four-byte
// texture into packed texels and of a buffer's first word.

#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "Base/Ref.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Bench {

// Runs one engine frame per iteration. From the third frame on (the frames
// before it make what the chain keeps) it counts the frames after which
// `countEntries` differs from its third-frame value, and the heap blocks
// allocated, as "frames_growing_after_3" and "heap_blocks_after_3". The
// engine has `Frame()` and a `frame` count of the frames it ran.
template <typename Engine, typename CountEntries>
void RunEngineFramesWatchingGrowth(benchmark::State& state, Engine& engine, CountEntries&& countEntries)
{
    int32_t entriesAtThirdFrame = -1;
    int64_t growth = 0;
    int64_t blocksAtThirdFrame = 0;
    for (auto _ : state)
    {
        engine.Frame();
        const int32_t entries = countEntries();
        if (engine.frame == 3)
        {
            entriesAtThirdFrame = entries;
            blocksAtThirdFrame = HeapAllocationCount();
        }
        else if (engine.frame > 3 && entries != entriesAtThirdFrame)
            ++growth;
    }
    // Read before the counters are set: setting them allocates.
    const int64_t blocksAfterThird = engine.frame > 3 ? HeapAllocationCount() - blocksAtThirdFrame : 0;
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["heap_blocks_after_3"] = double(blocksAfterThird);
}

// Warms both sides by `warmFrames` frames each, the plain program first in
// the direct context (current when this is called), then the engine in its
// own, and runs the paired turns; answers the cache entries the engine made
// across the turns. The direct context is current when it returns.
template <typename Engine, typename Plain, typename CountEntries>
double WarmedPairedTurnsCountingEntries(benchmark::State& state, std::vector<double>& ours,
                                        std::vector<double>& peers, const DirectContext& direct, Engine& engine,
                                        Plain& plain, int warmFrames, CountEntries&& countEntries)
{
    for (int i = 0; i < warmFrames; ++i)
        plain.Frame();
    direct.MakeEngineCurrent();
    for (int i = 0; i < warmFrames; ++i)
        engine.Frame();
    return PairedContextTurnsCountingEntries(
        state, ours, peers, direct, countEntries, [&] { engine.Frame(); }, [&] { plain.Frame(); });
}

// The texels of a texture with four bytes a texel, row after row without
// padding, copied through a staging texture; empty when anything is missing
// or the copy cannot be made.
inline std::vector<uint32_t> ReadPackedTexels(Platform::Gpu::Device* gpu, Platform::Gpu::DeviceContext* context,
                                              Platform::Gpu::Texture2D* texture)
{
    std::vector<uint32_t> texels;
    if (!texture || !gpu || !context)
        return texels;
    Platform::Gpu::Texture2DDesc desc;
    texture->GetDesc(&desc);
    desc.usage = Platform::Gpu::Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = Platform::Gpu::CpuAccess::Read;
    desc.miscFlags = 0;
    Core::Ref<Platform::Gpu::Texture2D> staging;
    if (Platform::Gpu::Failed(gpu->CreateTexture2D(desc, nullptr, &staging)))
        return texels;
    context->CopyResource(staging.Get(), texture);
    Platform::Gpu::MappedSubresource mapped;
    if (context->Map(staging.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) < 0)
        return texels;
    texels.resize(size_t(desc.width) * desc.height);
    for (uint32_t y = 0; y < desc.height; ++y)
        std::memcpy(texels.data() + size_t(y) * desc.width,
                    static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch, size_t(desc.width) * 4);
    context->Unmap(staging.Get(), 0);
    return texels;
}

// The first 32-bit word of a buffer, copied through a staging buffer; 0
// when anything is missing or the copy cannot be made.
inline uint32_t ReadFirstBufferWord(Platform::Gpu::Device* gpu, Platform::Gpu::DeviceContext* context,
                                    Platform::Gpu::Buffer* buffer)
{
    if (!gpu || !context || !buffer)
        return 0;
    Platform::Gpu::BufferDesc desc;
    buffer->GetDesc(&desc);
    desc.usage = Platform::Gpu::Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = Platform::Gpu::CpuAccess::Read;
    desc.miscFlags = 0;
    Core::Ref<Platform::Gpu::Buffer> staging;
    if (Platform::Gpu::Failed(gpu->CreateBuffer(desc, nullptr, &staging)))
        return 0;
    context->CopyResource(staging.Get(), buffer);
    Platform::Gpu::MappedSubresource mapped;
    if (context->Map(staging.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) < 0)
        return 0;
    uint32_t word = 0;
    std::memcpy(&word, mapped.data, sizeof(word));
    context->Unmap(staging.Get(), 0);
    return word;
}

} // namespace Halvenmark::Bench
