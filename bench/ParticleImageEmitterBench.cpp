// One particle system of 262,144 particles emitted each frame from a
// 1920 x 1080 image by the image emitter (every particle lives less than a
// step, so every slot is emitted again each frame): the update, the pixel
// counts, the pyramid of 2 x 2 sums and the emission walk. Beside it a plain
// GL compute program runs the same passes (counts, eleven pyramid levels
// written straight into the mips of one texture, the walk) on resources of
// the same sizes. Each iteration ends by reading one word back, so the time
// includes the GPU's work. Counters: the bytes the emitter's scratch
// textures hold per particle and the cache's textures made after the third
// frame (0 when every frame reuses them).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "DirectGl.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUImageEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/RenderContext.h"

namespace {

using namespace Halvenmark;

// A multiple of 64, as the plain GL half dispatches kCapacity / 64 = 4096 groups without rounding
// up.
constexpr uint32_t kCapacity = 1u << 18;
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// The particles' life is set to half of this, 0.05, in both halves, so a particle emitted in one
// frame is dead in the next.
constexpr float kStep = 0.1f;

// A disc of opaque pixels on a transparent ground, so that about two thirds
// of the pixels qualify.
std::vector<uint32_t> Picture()
{
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const float dx = float(x) - kWidth * 0.5f, dy = float(y) - kHeight * 0.5f;
            // The limit is 960 squared, 921,600. That radius exceeds the half height of 540, so
            // the disc is cut off above and below and the transparent pixels lie in the corners.
            const bool inside = dx * dx + dy * dy < 0.25f * kWidth * kWidth;
            // On a little-endian machine the low byte is red, so red carries y, green carries x
            // and alpha marks the disc. Pixel (300, 10) becomes 0xFF002C0A: red 10, green 300 &
            // 255 = 44.
            pixels[size_t(y) * kWidth + x] = (inside ? 0xFF000000u : 0u) | ((x & 255) << 8) | (y & 255);
        }
    return pixels;
}

// Copies the first four bytes into the staging buffer and maps it. The map for reading blocks
// until the copy is done, and the copy comes after the work already queued on `source`. Unmapping
// is tied to a successful map; the value itself is not used.
void WaitForGpu(Platform::Gpu::Resource* source, Platform::Gpu::Resource* staging)
{
    Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
    Platform::Gpu::Box box;
    box.right = 4;
    box.bottom = 1;
    context->CopySubresourceRegion(staging, 0, 0, 0, 0, source, 0, &box);
    Platform::Gpu::MappedSubresource mapped;
    if (context->Map(staging, 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
        context->Unmap(staging, 0);
}

// Runs a whole particle system's pre-render job by hand, with no scene or renderer round it. The
// argument switches the emitter on or off.
void BM_ImageEmitterFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const std::vector<uint32_t> pixels = Picture();
    auto image = Core::MakeRefAdopted(new D3D11::Texture);
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!image->Create(kWidth, kHeight, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, pixels.data(), kWidth * 4) ||
        !staging->CreateStaging(1, 4))
    {
        state.SkipWithError("resources not made");
        return;
    }
    // `root` is declared first, so the emitter is destroyed before it. That is why the child is
    // removed explicitly at the end.
    auto root = std::make_unique<Fwd::ParticleGPUNode>();
    auto emitter = std::make_unique<Fwd::ParticleGPUImageEmitterNode>();
    root->SetEndTime(100000);
    emitter->SetEndTime(100000);
    root->AddChild(emitter.get());
    root->BuildTransformPaths(nullptr);
    // The job that the next line and the frame lambda use is made here, so this call has to come
    // first.
    root->CreateRenderJobs(kCapacity);
    root->m_preRenderJob->m_updateShader = root->GetUpdateShader();
    emitter->SetImageTexture(image.Get(), false);
    emitter->m_maxParticleCount.m_currentValue = float(kCapacity);
    emitter->m_emissionRate.m_currentValue = 20.0f;
    // 0.05 is less than the 0.1 step, and zero randomness keeps each particle at exactly that
    // life, so the amount of emission does not vary between frames.
    emitter->m_life.m_currentValue = kStep * 0.5f;
    emitter->m_lifeRandomness.m_currentValue = 0.0f;
    // Argument 0: the same step with the emitter switched off, which is the
    // part of the frame that is not the emitter's.
    emitter->m_emitterActive.m_currentValue = state.range(0) != 0 ? 1.0f : 0.0f;

    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    Fwd::RenderContext ctx;
    ctx.m_timeStep = kStep;
    auto frame = [&] {
        // Nothing else advances the clock here, so the lambda moves the job's local time by the
        // same step that the context carries.
        root->m_preRenderJob->m_localTime += kStep;
        root->m_preRenderJob->Execute(ctx, nullptr);
        WaitForGpu(root->m_preRenderJob->m_buffers.m_positionLife->m_buffer.Get(), staging->m_buffer.Get());
    };
    // The reset is requested before the warm-up, so it falls outside the timed frames.
    root->RequestReset();
    for (int i = 0; i < 3; ++i)
        frame();
    // Taken after three frames, so textures made while the cache fills are not counted.
    const int32_t poolAfterThirdFrame = cache.m_textures.GetCount();
    for (auto _ : state)
        frame();
    const Fwd::HistopyramidShape shape = Fwd::HistopyramidShape::Of(kWidth, kHeight);
    double pyramidTexels = 0.0;
    for (uint32_t level = 0; level < shape.m_levels; ++level)
        pyramidTexels += double(shape.LevelWidth(level)) * shape.LevelHeight(level);
    // Counter, counts and pyramid, 4 bytes a texel.
    const double bytes = (2.0 * kWidth * kHeight + pyramidTexels) * 4.0;
    // This figure is worked out from the sizes, not measured. The two image-sized textures alone
    // take 2 x 1920 x 1080 x 4 = 16,588,800 bytes, about 63 a particle; the pyramid's levels add
    // to that.
    state.counters["emitter_bytes_per_particle"] = bytes / kCapacity;
    state.counters["textures_made_after_frame3"] = cache.m_textures.GetCount() - poolAfterThirdFrame;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
    // Takes the emitter out while both nodes exist, so that `root` is not left with a pointer to a
    // destroyed child.
    root->RemoveChild(emitter.get());
}
// The row for 1 less the row for 0 is the emitter's own cost.
BENCHMARK(BM_ImageEmitterFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

const char* const kUpdateSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) buffer Velocities { vec4 velocities[]; };
layout(std430, binding = 2) buffer Respawn { uint respawnCount; uint respawn[]; };
layout(location = 0) uniform uint count;
layout(location = 1) uniform float dt;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count)
        return;
    vec4 p = positions[i];
    float life = p.w - dt;
    positions[i] = vec4(p.xyz + velocities[i].xyz * dt, life);
    if (life <= 0.0)
        respawn[atomicAdd(respawnCount, 1u)] = i;
}
)";

// A pixel counts when its alpha is above 0.1: with 8-bit alpha, 26 / 255 qualifies and 25 / 255
// does not. The count is written for each pixel, zeros included, so nothing from the last frame
// survives and the texture needs no clear. The emitted value is reset just where the pixel does
// not qualify.
const char* const kCountSource = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D image;
layout(r32ui, binding = 0) uniform uimage2D counts;
layout(r32ui, binding = 1) uniform uimage2D emitted;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = textureSize(image, 0);
    if (p.x >= size.x || p.y >= size.y)
        return;
    vec4 c = texelFetch(image, p, 0);
    uint count = c.a - 0.1 > 0.0 ? 1u : 0u;
    if (count == 0u)
        imageStore(emitted, p, uvec4(0u));
    imageStore(counts, p, uvec4(count));
}
)";

// Each cell is the sum of the 2 x 2 cells beneath it, so four qualifying pixels give 4 and the
// single top cell holds the picture's total. Reads past the edge of the level below give 0, which
// lets a level be larger than half of the one beneath it.
const char* const kLevelSource = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(r32ui, binding = 0) readonly uniform uimage2D below;
layout(r32ui, binding = 1) writeonly uniform uimage2D level;
layout(location = 0) uniform ivec2 belowSize;
layout(location = 1) uniform ivec2 levelSize;
uint at(ivec2 p) { return p.x < belowSize.x && p.y < belowSize.y ? imageLoad(below, p).x : 0u; }
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= levelSize.x || p.y >= levelSize.y)
        return;
    ivec2 q = p * 2;
    imageStore(level, p, uvec4(at(q) + at(q + ivec2(1, 0)) + at(q + ivec2(0, 1)) + at(q + ivec2(1, 1))));
}
)";

// Picks a pixel by descending from the total. r is kept below the sum of the current cell, so one
// of its four children is sure to be taken: with children 1, 0, 3, 4 and r = 2, the first leaves r
// = 1, the second leaves it unchanged, and the third is chosen as 3 > 1. Level -1 stands for the
// counts themselves. A total of zero returns early, which also avoids a modulo by zero. irand
// masks the sign bit, so its conversion to uint is exact.
const char* const kEmitSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) buffer Velocities { vec4 velocities[]; };
layout(std430, binding = 2) readonly buffer Respawn { uint respawnCount; uint respawn[]; };
layout(std430, binding = 3) buffer Colours { uvec2 colours[]; };
layout(binding = 0) uniform usampler2D pyramid;
layout(binding = 1) uniform usampler2D counts;
layout(binding = 2) uniform sampler2D image;
layout(location = 0) uniform int levels;
layout(location = 1) uniform float life;
int irand(int n)
{
    n = (n << 13) ^ n;
    return (n * (n * n * 15731 + 789221) + 1376312589) & 0x7fffffff;
}
uint cell(ivec2 p, int level)
{
    ivec2 size = textureSize(pyramid, level);
    return p.x < size.x && p.y < size.y ? texelFetch(pyramid, p, level).x : 0u;
}
uint count(ivec2 p)
{
    ivec2 size = textureSize(counts, 0);
    return p.x < size.x && p.y < size.y ? texelFetch(counts, p, 0).x : 0u;
}
void main()
{
    uint t = gl_GlobalInvocationID.x;
    if (t >= respawnCount)
        return;
    uint slot = respawn[t];
    uint total = cell(ivec2(0), levels - 1);
    if (total == 0u)
        return;
    uint r = (uint(float(t) / float(respawnCount + 1u) * float(total)) + uint(irand(int(t)))) % total;
    ivec2 p = ivec2(0);
    const ivec2 offsets[4] = ivec2[4](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(1, 1));
    for (int level = levels - 2; level >= -1; --level)
    {
        ivec2 base = p * 2;
        p = base;
        for (int k = 0; k < 4; ++k)
        {
            uint c = level >= 0 ? cell(base + offsets[k], level) : count(base + offsets[k]);
            if (c > r)
            {
                p = base + offsets[k];
                break;
            }
            r -= c;
        }
    }
    vec2 size = vec2(textureSize(image, 0));
    vec4 c = texelFetch(image, p, 0);
    positions[slot] = vec4(2.0 * vec2(p) / size - 1.0, 0.0, life);
    velocities[slot] = vec4(0.0, 0.0, 0.0, life);
    colours[slot] = uvec2(packHalf2x16(c.rb), packHalf2x16(c.ga));
}
)";

// Returns 0 when linking fails, and a shader that did not compile fails there too, so callers have
// one value to test. The shader object can be deleted at once: while attached it lives on until
// the program goes.
GLuint ComputeProgram(const char* source)
{
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    glDeleteShader(shader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

// Groups of eight that cover n texels, rounded up: 1080 needs 135 and a level one texel wide still
// gets 1. The shaders drop the invocations beyond the edge.
GLuint Tiles(uint32_t n)
{
    return GLuint((n + 7) / 8);
}

// The frame runs update, counts, pyramid levels and emission in that order. The update leaves a
// list of dead slots in buffer 2, and the emission pairs each entry with a pixel found through the
// pyramid.
void BM_PlainGlPyramidEmission(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const GLuint update = ComputeProgram(kUpdateSource);
    const GLuint countPass = ComputeProgram(kCountSource);
    const GLuint levelPass = ComputeProgram(kLevelSource);
    const GLuint emit = ComputeProgram(kEmitSource);
    if (!update || !countPass || !levelPass || !emit)
    {
        state.SkipWithError("programs not linked");
        return;
    }
    const std::vector<uint32_t> pixels = Picture();
    const Fwd::HistopyramidShape shape = Fwd::HistopyramidShape::Of(kWidth, kHeight);
    GLuint image = 0, counts = 0, emitted = 0, pyramid = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &image);
    glTextureStorage2D(image, 1, GL_RGBA8, kWidth, kHeight);
    glTextureSubImage2D(image, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glCreateTextures(GL_TEXTURE_2D, 1, &counts);
    glTextureStorage2D(counts, 1, GL_R32UI, kWidth, kHeight);
    glCreateTextures(GL_TEXTURE_2D, 1, &emitted);
    glTextureStorage2D(emitted, 1, GL_R32UI, kWidth, kHeight);
    glCreateTextures(GL_TEXTURE_2D, 1, &pyramid);
    glTextureStorage2D(pyramid, GLsizei(shape.m_levels), GL_R32UI, GLsizei(shape.m_width), GLsizei(shape.m_height));
    // Integer textures cannot be filtered linearly, and the shaders fetch single texels at
    // explicit levels. `emitted` is bound as an image alone, so it needs no filter.
    for (GLuint texture : {counts, pyramid})
    {
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    // The index is the binding number in the shaders: positions, velocities, the respawn list and
    // colours. The list has one word more than there are particles, for the count at its head.
    const GLsizeiptr sizes[4] = {GLsizeiptr(kCapacity) * 16, GLsizeiptr(kCapacity) * 16,
                                 GLsizeiptr(kCapacity + 1) * 4, GLsizeiptr(kCapacity) * 8};
    GLuint buffers[4];
    glCreateBuffers(4, buffers);
    for (int i = 0; i < 4; ++i)
    {
        glNamedBufferStorage(buffers[i], sizes[i], nullptr, GL_DYNAMIC_STORAGE_BIT);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(i), buffers[i]);
    }
    const uint32_t zero = 0;
    // Zeroed positions have a life of 0, so the first update takes it to -0.1 and puts each slot
    // on the respawn list. The first frame therefore emits at full load already.
    for (int i : {0, 1})
        glClearNamedBufferData(buffers[i], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    auto frame = [&] {
        // Clears just the count at the head of the list. If it were kept, the next frame's
        // atomicAdd would carry on from 262,144 and index past the end of the buffer.
        glClearNamedBufferSubData(buffers[2], GL_R32UI, 0, 4, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glUseProgram(update);
        glUniform1ui(0, kCapacity);
        glUniform1f(1, kStep);
        glDispatchCompute(kCapacity / 64, 1, 1);
        // No barrier is needed before this pass: the update writes buffers and the counting
        // touches only images.
        glUseProgram(countPass);
        glBindTextureUnit(0, image);
        glBindImageTexture(0, counts, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32UI);
        glBindImageTexture(1, emitted, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
        glDispatchCompute(Tiles(kWidth), Tiles(kHeight), 1);
        glUseProgram(levelPass);
        // A level reads what the dispatch before it wrote, the counts for level 0 and the previous
        // mip after that, hence the barrier at the top of each turn. Reading one mip while writing
        // another of the same texture is fine, as each image unit is bound to a single level.
        for (uint32_t level = 0; level < shape.m_levels; ++level)
        {
            glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
            const GLint belowW = level == 0 ? GLint(kWidth) : GLint(shape.LevelWidth(level - 1));
            const GLint belowH = level == 0 ? GLint(kHeight) : GLint(shape.LevelHeight(level - 1));
            glBindImageTexture(0, level == 0 ? counts : pyramid, level == 0 ? 0 : GLint(level - 1), GL_FALSE, 0,
                               GL_READ_ONLY, GL_R32UI);
            glBindImageTexture(1, pyramid, GLint(level), GL_FALSE, 0, GL_WRITE_ONLY, GL_R32UI);
            glUniform2i(0, belowW, belowH);
            glUniform2i(1, GLint(shape.LevelWidth(level)), GLint(shape.LevelHeight(level)));
            glDispatchCompute(Tiles(shape.LevelWidth(level)), Tiles(shape.LevelHeight(level)), 1);
        }
        // The emission fetches counts and pyramid as textures after they were written as images,
        // and reads the respawn list that the update wrote as storage. Each of these needs its own
        // barrier bit.
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT |
                        GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(emit);
        glBindTextureUnit(0, pyramid);
        glBindTextureUnit(1, counts);
        glBindTextureUnit(2, image);
        glUniform1i(0, GLint(shape.m_levels));
        glUniform1f(1, kStep * 0.5f);
        // The dispatch is sized for the full capacity because the count is known only on the GPU;
        // invocations beyond respawnCount return at once.
        glDispatchCompute(kCapacity / 64, 1, 1);
        // Covers the read-back of the positions that the emission has just written.
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        uint32_t first = 0;
        glGetNamedBufferSubData(buffers[0], 0, 4, &first);
        benchmark::DoNotOptimize(first);
    };
    // One untimed frame, so first-use costs stay out of the loop.
    frame();
    for (auto _ : state)
        frame();
    // The GL objects go while `direct` still holds its context open.
    glDeleteBuffers(4, buffers);
    for (GLuint texture : {image, counts, emitted, pyramid})
        glDeleteTextures(1, &texture);
    for (GLuint program : {update, countPass, levelPass, emit})
        glDeleteProgram(program);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
BENCHMARK(BM_PlainGlPyramidEmission)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
