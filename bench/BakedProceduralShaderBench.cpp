// Keeping a compiled generated shader in the project, on the CPU: writing
// the blob of a 200 KB compiled effect with its 40 KB source text, and the
// loader's check of a stored blob, beside a plain C++ copy of the same bytes
// into a buffer of the same size. Counter: bytes handled per second.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FwdFX/Meshing/BakedProceduralShader.h"

namespace {

using Halvenmark::FwdFX::BakedProceduralShader;

constexpr size_t kCompiledBytes = 200 * 1024;
constexpr size_t kTextBytes = 40 * 1024;

struct StoredShader
{
    StoredShader() : text(kTextBytes, 'x'), bytes(kCompiledBytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 31u);
        // Blocks of this size come from the heap and stay there: left to
        // itself the allocator maps fresh pages for them until it has freed
        // its first one, which favours whichever benchmark runs second.
        mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        blob = BakedProceduralShader::MakeBlob(text, bytes.data(), uint32_t(bytes.size()));
    }
    std::string text;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> blob;
};

const StoredShader& Shader()
{
    static const StoredShader shader;
    return shader;
}

void BM_WriteBlob(benchmark::State& state)
{
    const StoredShader& shader = Shader();
    for (auto _ : state)
    {
        std::vector<uint8_t> blob =
            BakedProceduralShader::MakeBlob(shader.text, shader.bytes.data(), uint32_t(shader.bytes.size()));
        benchmark::DoNotOptimize(blob.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(shader.blob.size()));
}
BENCHMARK(BM_WriteBlob);

// The same bytes laid out by hand: header, text, bytes.
void BM_WritePlainCopy(benchmark::State& state)
{
    const StoredShader& shader = Shader();
    for (auto _ : state)
    {
        std::vector<uint8_t> out(shader.blob.size());
        const uint32_t header[2] = {uint32_t(shader.text.size() + 1), uint32_t(shader.bytes.size())};
        std::memcpy(out.data(), header, sizeof header);
        std::memcpy(out.data() + 8, shader.text.c_str(), shader.text.size() + 1);
        std::memcpy(out.data() + 8 + shader.text.size() + 1, shader.bytes.data(), shader.bytes.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(shader.blob.size()));
}
BENCHMARK(BM_WritePlainCopy);

// The check, and the copy of the checked bytes the engine's effect takes.
void BM_CheckAndCopyBlob(benchmark::State& state)
{
    const StoredShader& shader = Shader();
    std::vector<uint8_t> target(kCompiledBytes);
    for (auto _ : state)
    {
        BakedProceduralShader::BlobView view;
        if (!BakedProceduralShader::ReadBlob(shader.blob.data(), shader.blob.size(), view))
            state.SkipWithError("blob refused");
        std::memcpy(target.data(), view.m_bytes, view.m_byteCount);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCompiledBytes));
}
BENCHMARK(BM_CheckAndCopyBlob);

void BM_PlainCopy(benchmark::State& state)
{
    const StoredShader& shader = Shader();
    std::vector<uint8_t> target(kCompiledBytes);
    for (auto _ : state)
    {
        std::memcpy(target.data(), shader.blob.data() + 8 + kTextBytes + 1, kCompiledBytes);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCompiledBytes));
}
BENCHMARK(BM_PlainCopy);

} // namespace
