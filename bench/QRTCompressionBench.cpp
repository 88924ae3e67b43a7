// Two-channel block compression of a 1080p frame on the software
// rasteriser: the compressor node's corner pass and block dispatch, with
// its scratch planes from the render-target cache, against plain GL making
// the same two passes on a target and a buffer made once. Each frame is
// waited for; the plain half checks that it wrote the node's blocks.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/ImageCompression/QRTCompressionPostProcess.h"
#include "Fwd/Render/RenderContext.h"

namespace {

using namespace Halvenmark;
using Fwd::QRTCompressionPostProcess;
using Platform::Gpu::Format;

// Both benchmarks use this one frame size. In blocks of 8 x 8 texels it divides exactly into 240 x
// 135, so no block hangs over the right or bottom edge.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// Smooth red and green with empty bands, so some corners search their
// neighbourhood.
std::vector<uint8_t> FrameBytes()
{
    std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            uint8_t* p = &bytes[(size_t(y) * kWidth + x) * 4];
            // Integer division cuts the frame into cells of 40 x 24 texels, and each diagonal
            // whose cell sum is a multiple of 5 is empty. At y = 0 the texels x = 0 to 39 and x =
            // 200 to 239 are zero. A corner at x = 200 finds colour one texel to its left, while
            // the corner at (0, 0) has none within its 7 texels and stays zero.
            const bool empty = (x / 40 + y / 24) % 5 == 0;
            // The sine keeps red between 1 and 255 outside the empty cells. Even 1/255, about
            // 0.0039, is above the 0.001 threshold of the corner pass, so only texels of an empty
            // cell start a search.
            p[0] = empty ? 0 : uint8_t(128 + 127 * std::sin(x * 0.01f + y * 0.003f));
            // Green wraps at 256, which gives hard steps beside the smooth red: at y = 0 it is 255
            // at x = 85 and 2 at x = 86.
            p[1] = empty ? 0 : uint8_t((x * 3 + y * 5) & 0xFF);
            // Blue and alpha are constant, as the plain shaders below use only red and green.
            p[2] = 90;
            p[3] = 255;
        }
    return bytes;
}

// Compresses one frame through the node and returns the block bytes from the staging buffer. An
// empty vector means that the compression or the lock failed; the caller does not test for it, so
// it surfaces as blocks_match = 0.
std::vector<uint8_t> EngineBlocks(QRTCompressionPostProcess& node, D3D11::Texture* source, Fwd::RenderContext& ctx)
{
    Core::Ref<D3D11::Texture> stagingTexture;
    Core::Ref<D3D11::StructuredBuffer> stagingBuffer;
    if (!node.CompressQRTBlocksToStaging(stagingTexture, stagingBuffer, source, ctx))
        return {};
    const void* words = stagingBuffer->LockRead(true);
    if (!words)
        return {};
    // The bytes are copied out while the lock is held, because the mapped pointer is not to be
    // used after Unlock.
    std::vector<uint8_t> out(size_t(stagingBuffer->m_elementCount) * stagingBuffer->m_elementSize);
    std::memcpy(out.data(), words, out.size());
    stagingBuffer->Unlock();
    return out;
}

void BM_QRTCompression1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    const std::vector<uint8_t> bytes = FrameBytes();
    auto source = Core::MakeRefAdopted(new D3D11::Texture);
    if (!source->Create(kWidth, kHeight, 1, Format::R8G8B8A8_Unorm, false, bytes.data(), kWidth * 4))
        return state.SkipWithError("source not made");
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    {
        // This scope ends the node's life before the cache is asked to release its entries below.
        QRTCompressionPostProcess node;
        Fwd::RenderContext ctx;
        // One frame of the node. On success the corner target and the block buffer come back
        // locked, and both are unlocked here so that the next frame can take the same entries
        // again. Keeping them locked would make the cache supply others, which the object counter
        // below would show.
        auto frame = [&] {
            D3D11::RenderTarget* corners = nullptr;
            D3D11::StructuredBuffer* blocks = nullptr;
            const bool made = node.CompressQRTBlocks(corners, blocks, source.Get(), ctx);
            if (made)
            {
                cache.UnlockRenderTarget(corners);
                cache.UnlockEntry(cache.m_structuredBuffers, blocks);
            }
            // The wait belongs to the timed work: without it the loop would mostly measure how
            // fast commands are queued.
            glFinish();
            return made;
        };
        // Two warm-up frames link the programs and fill the cache: no GL
        // object is made from the third frame on.
        for (int i = 0; i < 2; ++i)
            if (!frame())
                return state.SkipWithError("compression failed");
        // Taken after the warm-up, so the difference after the loop counts just the objects made
        // by timed frames. It is a total over the run, not a figure per frame.
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        for (auto _ : state)
            frame();
        state.counters["gpu_objects_made_after_frame_2"] =
            double(setup.device->GetCreatedObjectCount() - createdBefore);
        // The context still binds the shared quad's buffers, which go with
        // the last post-process node.
        setup.context->ClearState();
    }
    cache.ReleaseUnlocked();
}
// Wall-clock time is used because the software rasteriser works on threads of its own, which the
// default CPU time of the benchmark thread would leave out.
BENCHMARK(BM_QRTCompression1080p)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// One oversized triangle covers the viewport without a vertex buffer. Its long edge from (3, -1)
// to (-1, 3) passes through (1, 1), so the whole square from -1 to 1 lies inside.
const char* const kQuadVertex = R"(#version 450
void main()
{
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0);
}
)";

// Each output pixel is the corner of one block: pixel 3 has gl_FragCoord 3.5, truncates to 3 and
// reads source texel 24. If both channels there are under 0.001, the 15 x 15 neighbourhood is
// searched for the nearest texel with colour. The strict comparison keeps the first of equally
// near ones in row order. Texels outside the source read as zero and so are never chosen, and a
// search that finds nothing writes zero.
const char* const kDownsampleFragment = R"(#version 450
layout(binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 result;
vec4 Source(ivec2 p)
{
    const ivec2 size = textureSize(source, 0);
    if (any(lessThan(p, ivec2(0))) || any(greaterThanEqual(p, size)))
        return vec4(0.0);
    return texelFetch(source, p, 0);
}
void main()
{
    const ivec2 centre = ivec2(gl_FragCoord.xy) * 8;
    const vec4 s = Source(centre);
    if (s.r >= 0.001 || s.g >= 0.001)
    {
        result = vec4(s.rg, 0.0, 0.0);
        return;
    }
    float best = 10000000.0;
    vec2 found = vec2(0.0);
    for (int dy = -7; dy <= 7; ++dy)
        for (int dx = -7; dx <= 7; ++dx)
        {
            const vec4 t = Source(centre + ivec2(dx, dy));
            const float distance = sqrt(float(dx * dx + dy * dy));
            if ((t.r > 0.001 || t.g > 0.001) && distance < best)
            {
                best = distance;
                found = t.rg;
            }
        }
    result = vec4(found, 0.0, 0.0);
}
)";

// One work group packs one block, a byte a texel with red's index in the low four bits. Shared
// memory starts undefined, so lanes 0 to 15 zero it before the first barrier. Four lanes share a
// word, hence atomicOr: texel (5, 2) is p = 21, byte 1 of word 5. The second barrier lets every
// lane finish before the words are stored. A texel equal to its prediction, or a channel whose
// four corners agree, gives q = 0.5 and index 8; the clamp to 0.999 keeps the largest index at 15.
const char* const kBlocksCompute = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D corners;
layout(std430, binding = 0) buffer Blocks { uint words[]; };
shared uint blockWords[16];
vec2 Corner(ivec2 p)
{
    const ivec2 size = textureSize(corners, 0);
    if (any(lessThan(p, ivec2(0))) || any(greaterThanEqual(p, size)))
        return vec2(0.0);
    return texelFetch(corners, p, 0).rg;
}
vec2 Source(ivec2 p)
{
    const ivec2 size = textureSize(source, 0);
    if (any(lessThan(p, ivec2(0))) || any(greaterThanEqual(p, size)))
        return vec2(0.0);
    return texelFetch(source, p, 0).rg;
}
void main()
{
    const uint lane = gl_LocalInvocationIndex;
    if (lane < 16u)
        blockWords[lane] = 0u;
    barrier();
    const ivec2 b = ivec2(gl_WorkGroupID.xy);
    const uvec2 l = gl_LocalInvocationID.xy;
    const vec2 c00 = Corner(b), c10 = Corner(b + ivec2(1, 0));
    const vec2 c01 = Corner(b + ivec2(0, 1)), c11 = Corner(b + ivec2(1, 1));
    const float fx = float(l.x) * 0.125, fy = float(l.y) * 0.125;
    const vec2 prediction = mix(mix(c00, c10, fx), mix(c01, c11, fx), fy);
    const vec2 range = max(max(c00, c10), max(c01, c11)) - min(min(c00, c10), min(c01, c11));
    const vec2 inv = vec2(range.x > 0.0 ? 1.0 / range.x : 0.0, range.y > 0.0 ? 1.0 / range.y : 0.0);
    const vec2 q = clamp((Source(b * 8 + ivec2(l)) - prediction) * inv * 0.5 + 0.5, 0.0, 0.999);
    const uvec2 index = uvec2(floor(q * 16.0));
    const uint p = l.y * 8u + l.x;
    atomicOr(blockWords[p / 4u], ((index.x | (index.y << 4)) & 0xFFu) << (8u * (p % 4u)));
    barrier();
    if (lane < 16u)
        words[(gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x) * 16u + lane] = blockWords[lane];
}
)";

void BM_PlainGlQRTCompression1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    const std::vector<uint8_t> bytes = FrameBytes();
    // The sizes come from the node's own function, so the draw, the dispatch and the buffer below
    // follow any change to its block layout.
    const QRTCompressionPostProcess::PlaneSize planes = QRTCompressionPostProcess::PlanesOf(kWidth, kHeight);
    // The node's blocks of the same frame, for the check that the same work
    // ran.
    std::vector<uint8_t> engineBlocks;
    {
        auto source = Core::MakeRefAdopted(new D3D11::Texture);
        if (!source->Create(kWidth, kHeight, 1, Format::R8G8B8A8_Unorm, false, bytes.data(), kWidth * 4))
            return state.SkipWithError("source not made");
        QRTCompressionPostProcess node;
        Fwd::RenderContext ctx;
        engineBlocks = EngineBlocks(node, source.Get(), ctx);
        setup.context->ClearState();
        setup.renderDevice->m_renderTargetCache->ReleaseUnlocked();
    }

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no plain GL context");
    const GLuint downsample = Bench::GlslProgram(kQuadVertex, kDownsampleFragment);
    const GLuint compress = Bench::GlslComputeProgram(kBlocksCompute);
    if (!downsample || !compress)
        return state.SkipWithError("plain programs not linked");
    GLuint textures[2] = {};
    glCreateTextures(GL_TEXTURE_2D, 2, textures);
    glTextureStorage2D(textures[0], 1, GL_RGBA8, kWidth, kHeight);
    // Rows are tightly packed at 7680 bytes, a multiple of GL's default unpack alignment of 4, so
    // no row padding is assumed.
    glTextureSubImage2D(textures[0], 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glTextureStorage2D(textures[1], 1, GL_RG16F, GLsizei(planes.blocksAcross), GLsizei(planes.blocksDown));
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, textures[1], 0);
    GLuint blocks = 0;
    // The compute shader stores 16 words, or 64 bytes, for each group, so the buffer needs that
    // much per block: 2,073,600 bytes for 240 x 135 blocks.
    const GLsizeiptr blockBytes = GLsizeiptr(planes.BlockCount()) * GLsizeiptr(sizeof(Fwd::QRT2Block));
    glCreateBuffers(1, &blocks);
    glNamedBufferStorage(blocks, blockBytes, nullptr, GL_DYNAMIC_STORAGE_BIT);
    // The vertex shader reads no attributes, but a core-profile draw still needs a vertex array
    // bound. It stays bound for all frames.
    GLuint vertexArray = 0;
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);

    auto frame = [&] {
        const float zero[4] = {};
        const uint32_t zeroWord = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, GLsizei(planes.blocksAcross), GLsizei(planes.blocksDown));
        glClearBufferfv(GL_COLOR, 0, zero);
        glUseProgram(downsample);
        // Unit 0 keeps the source for both passes; the compute pass reads it there too and adds
        // the corners on unit 1.
        glBindTextureUnit(0, textures[0]);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glClearNamedBufferData(blocks, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zeroWord);
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(compress);
        glBindTextureUnit(1, textures[1]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, blocks);
        // One group a block, so the group's ID is the block's position. With 240 blocks across,
        // group (3, 2) writes from word (2 * 240 + 3) * 16 = 7728.
        glDispatchCompute(planes.blocksAcross, planes.blocksDown, 1);
        glFinish();
    };
    for (int i = 0; i < 2; ++i)
        frame();
    for (auto _ : state)
        frame();
    std::vector<uint8_t> plainBlocks(static_cast<size_t>(blockBytes));
    // Shader storage writes need this barrier before a buffer read is sure to see them; glFinish
    // waits for completion but is not a substitute for it.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    glGetNamedBufferSubData(blocks, 0, blockBytes, plainBlocks.data());
    // Compares the last timed frame byte for byte, sizes included. A 0 means the two timings are
    // not of the same work.
    state.counters["blocks_match"] = plainBlocks == engineBlocks ? 1 : 0;

    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(1, &blocks);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(2, textures);
    glDeleteProgram(downsample);
    glDeleteProgram(compress);
}
BENCHMARK(BM_PlainGlQRTCompression1080p)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

// Stands outside the unnamed namespace because main has to be a global function.
BENCHMARK_MAIN();
