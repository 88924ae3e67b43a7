// The particle root's "Write Particle Cache" over a node of 10 s: 600 steps
// of 1/60 s and 300 captured frames of 65,536 particles, each read back from
// the GPU, LZF-compressed (both blocks) and written, the file renamed into
// place at the end. The layer's render is stood in for by the system's own
// step (no emitters) followed by a write of the frame's particles into its
// buffers, so that the blocks are known; beside it the steps alone, and a plain loop that lays out the same
// blocks, compresses them and writes them with the header and index through
// stdio. One iteration is one whole recording. Counter: bytes written.
// The recording compresses and writes on a thread of its own while the
// steps go on, so on the software rasteriser, where the steps dominate, it
// takes about as long as the steps alone; its own share is the difference
// between the two.

#include <benchmark/benchmark.h>

#include <lzf.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Property/PropertyNumber.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUCache.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/Particles/Core/FwdParticleGPUNode.h"

namespace {

using namespace Halvenmark;
namespace Format = Fwd::ParticleCacheFormat;

constexpr uint32_t kParticles = 65536;
constexpr uint32_t kFrames = 300;
// "Num Particles" 256: 256 x 256 particles.
constexpr float kNumParticlesValue = 256.0f;
constexpr int32_t kNodeEnd = 1000;

std::string Folder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/hm_bench_record_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

// Frame f of the run: a grid of particles drifting, one in seven dead, the
// colours changing a little every frame.
struct FrameBlocks
{
    std::vector<float> positions = std::vector<float>(size_t(kParticles) * 4);
    std::vector<uint32_t> colours = std::vector<uint32_t>(size_t(kParticles) * 2);

    void Fill(uint32_t f)
    {
        for (uint32_t p = 0; p < kParticles; ++p)
        {
            positions[4 * p] = float(p % 256) * 0.01f + float(f) * 0.001f;
            positions[4 * p + 1] = float(p / 256) * 0.01f;
            positions[4 * p + 2] = float((p * 7919u) % 1000u) * 0.001f;
            positions[4 * p + 3] = p % 7 == 0 ? 0.0f : 2.0f;
            colours[2 * p] = 0x3C003800u | (f & 0xFFu);
            colours[2 * p + 1] = 0x3C003C00u;
        }
    }
};

struct Recorder
{
    std::unique_ptr<FwdFX::FwdParticleGPUNode> wrapper;
    FrameBlocks blocks;
    Platform::Gpu::DeviceContext* context = nullptr;

    bool Open()
    {
        Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
        if (!setup.device)
            return false;
        context = setup.context.Get();
        wrapper = std::make_unique<FwdFX::FwdParticleGPUNode>();
        auto* number = static_cast<FXBase::PropertyNumber*>(wrapper->FindProperty("Attributes", "Num Particles"));
        if (!number)
            return false;
        number->SetChannelValue(kNumParticlesValue, 0);
        wrapper->OnPropertyChanged(number);
        if (!wrapper->Initialise())
            return false;
        auto* segment = new FXBase::TimeSegment();
        segment->SetRange(0, kNodeEnd);
        wrapper->GetTime().AddSegment(segment);
        Fwd::ParticleGPUNode& root = wrapper->GetNode();
        root.SetEndTime(100000);
        // One step makes the system's buffers.
        Fwd::RenderContext ctx;
        ctx.m_timeStep = 1.0f / 60.0f;
        root.m_preRenderJob->m_updateShader = root.GetUpdateShader();
        root.m_preRenderJob->Execute(ctx, nullptr);
        return root.m_preRenderJob->m_buffers.m_capacity == kParticles;
    }

    // The stand-in for the layer's render: the system's step (which makes
    // its buffers again after the recording's reset), then the frame's
    // particles written over them before every step that is captured.
    FwdFX::FwdParticleGPUNode::LayerStep Step()
    {
        return [this](double time, double deltaSeconds, int32_t index) {
            Fwd::ParticleGPUNode& root = wrapper->GetNode();
            Fwd::RenderContext ctx;
            ctx.m_time = float(time * 0.01);
            ctx.m_timeStep = float(deltaSeconds);
            root.m_preRenderJob->m_localTime = ctx.m_time;
            root.m_preRenderJob->m_updateShader = root.GetUpdateShader();
            root.m_preRenderJob->Execute(ctx, nullptr);
            Fwd::ParticleBufferSet& buffers = root.m_preRenderJob->m_buffers;
            if (index % 2 != 0 || !buffers.m_positionLife || !buffers.m_shadedColour)
                return;
            blocks.Fill(uint32_t(index / 2));
            context->UpdateSubresource(buffers.m_positionLife->m_buffer.Get(), 0, nullptr, blocks.positions.data(), 0, 0);
            context->UpdateSubresource(buffers.m_shadedColour->m_buffer.Get(), 0, nullptr, blocks.colours.data(), 0, 0);
        };
    }
};

Recorder& SharedRecorder()
{
    // The device first, so that it outlives the recorder's system.
    (void)Bench::SharedRenderDevice();
    static Recorder recorder;
    static const bool opened = recorder.Open();
    if (!opened)
        recorder.wrapper.reset();
    return recorder;
}

void BM_WriteParticleCache(benchmark::State& state)
{
    Recorder& recorder = SharedRecorder();
    if (!recorder.wrapper)
    {
        state.SkipWithError("no particle system");
        return;
    }
    const std::string path = Folder() + "/run.pcache";
    const FwdFX::FwdParticleGPUNode::LayerStep step = recorder.Step();
    for (auto _ : state)
        if (!recorder.wrapper->WriteParticleCache(path, step))
        {
            state.SkipWithError("not written");
            return;
        }
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(path, error);
    Fwd::ParticleGPUCache cache;
    state.counters["bytes_written"] = double(error ? 0 : bytes);
    state.counters["frames"] = cache.Open(path) ? double(cache.GetFrameCount()) : 0.0;
    std::filesystem::remove(path, error);
}
BENCHMARK(BM_WriteParticleCache)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same 600 steps with nothing captured: the stand-in's own share.
void BM_RecordingStepsAlone(benchmark::State& state)
{
    Recorder& recorder = SharedRecorder();
    if (!recorder.wrapper)
    {
        state.SkipWithError("no particle system");
        return;
    }
    const FwdFX::FwdParticleGPUNode::LayerStep step = recorder.Step();
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!staging->CreateStaging(1, 4))
        return;
    for (auto _ : state)
    {
        for (int32_t i = 0; i < int32_t(kFrames) * 2; ++i)
            step(double(i) * 100.0 / 60.0, 1.0 / 60.0, i);
        // As the recording ends with its reads, wait for the GPU.
        Fwd::ParticleBufferSet& buffers = recorder.wrapper->GetNode().m_preRenderJob->m_buffers;
        Platform::Gpu::Box box;
        box.right = 4;
        box.bottom = 1;
        recorder.context->CopySubresourceRegion(staging->m_buffer.Get(), 0, 0, 0, 0,
                                                buffers.m_positionLife->m_buffer.Get(), 0, &box);
        Platform::Gpu::MappedSubresource mapped;
        if (recorder.context->Map(staging->m_buffer.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
            recorder.context->Unmap(staging->m_buffer.Get(), 0);
    }
}
BENCHMARK(BM_RecordingStepsAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// ---- The plain loop ----------------------------------------------------------

// A block as the file stores it: compressed when that halves it, else raw.
const std::vector<uint8_t>& Store(const void* raw, size_t size, std::vector<uint8_t>& out, bool& compressed)
{
    out.resize(size);
    const unsigned int n = lzf_compress(raw, unsigned(size), out.data(), unsigned(out.size()));
    compressed = n > 0 && n < size / 2;
    if (compressed)
        out.resize(n);
    else
        std::memcpy(out.data(), raw, size);
    return out;
}

void BM_PlainCompressAndWrite(benchmark::State& state)
{
    const std::string path = Folder() + "/plain.pcache";
    const std::string temporary = path + ".part";
    FrameBlocks blocks;
    std::vector<uint8_t> a, b;
    std::vector<Format::IndexEntry> index;
    uint64_t bytes = 0;
    for (auto _ : state)
    {
        std::FILE* file = std::fopen(temporary.c_str(), "wb");
        if (!file || std::fseek(file, long(Format::kFirstFrameOffset), SEEK_SET) != 0)
        {
            state.SkipWithError("not opened");
            return;
        }
        index.clear();
        uint64_t position = Format::kFirstFrameOffset;
        for (uint32_t f = 0; f < kFrames; ++f)
        {
            blocks.Fill(f);
            Format::IndexEntry entry;
            entry.m_offset = position;
            bool packed = false;
            Store(blocks.positions.data(), blocks.positions.size() * 4, a, packed);
            entry.m_flags |= packed ? Format::kBlockACompressed : 0;
            Store(blocks.colours.data(), blocks.colours.size() * 4, b, packed);
            entry.m_flags |= packed ? Format::kBlockBCompressed : 0;
            entry.m_sizeA = a.size();
            entry.m_sizeB = b.size();
            std::fwrite(a.data(), 1, a.size(), file);
            std::fwrite(b.data(), 1, b.size(), file);
            position += a.size() + b.size();
            index.push_back(entry);
        }
        const Format::Header header{Format::kVersion, kParticles, kFrames, 0, Format::kIndexCapacity};
        std::fseek(file, 0, SEEK_SET);
        std::fwrite(&header, sizeof(header), 1, file);
        std::fwrite(index.data(), sizeof(Format::IndexEntry), index.size(), file);
        std::fclose(file);
        std::rename(temporary.c_str(), path.c_str());
        bytes = position;
    }
    state.counters["bytes_written"] = double(bytes);
    std::remove(path.c_str());
}
BENCHMARK(BM_PlainCompressAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
