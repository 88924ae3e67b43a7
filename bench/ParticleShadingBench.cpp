// One particle system of 1,048,576 particles shaded per frame by the life
// colour, keyed colour and density shading nodes (the density node splats
// every particle into its 128-cubed volume and blurs it along x, y and z),
// beside a plain GL program making the same dispatches, splat and blurs on
// buffers and textures of the same sizes. Each iteration ends by reading
// one word back, so the time includes the GPU's work. Counters: the table
// rebuilds and bakes, and the cache entries and device objects made after
// the second frame, in frames without changes (all 0 when nothing is
// rebuilt or made).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/Texture.h"
#include "DirectGl.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Shading/ParticleGPUDensityShadingNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Shading/ParticleGPUImageShadingNode.h"
#include "Fwd/Particles/Shading/ParticleGPUKeyedColourShadingNode.h"
#include "Fwd/Particles/Shading/ParticleGPULifeColourAffectorNode.h"
#include "Fwd/Particles/Shading/ParticleGPULightingShadingNode.h"
#include "Fwd/Particles/Shading/ParticleGPUNoiseShadingNode.h"
#include "Fwd/Particles/Shading/ParticleGPUAttributeShadingNode.h"
#include "Fwd/Particles/Shading/ParticleGPUDistanceShadingNode.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"

namespace {

using namespace Halvenmark;

// Both sides size their buffers, dispatches and item counts from this. The compute shaders work in
// groups of 64, so 1,048,576 / 64 gives exactly 16,384 groups.
constexpr uint32_t kCapacity = 1u << 20;
// Sizes the plain GL volumes, viewport and slice count. The GLSL texts below spell the same size
// as the literals 128 and 64 (half of it), so a change to the node's constant must be carried into
// them by hand.
constexpr uint32_t kGrid = Fwd::ParticleGPUDensityShadingNode::kGridResolution;
// Two half floats of 1.0 in one word. A colour is two such words, so filling a buffer with this
// word sets all four channels to 1, whatever their order.
constexpr uint32_t kHalfOnePair = 0x3C003C00u;

// Live particles inside the density grid, of two emitters, at spread ages.
struct Particles
{
    // Four floats per particle: x, y, z and the life left.
    std::vector<float> positionLife;
    // Four floats per particle: the velocity in x, y and z, which stays at the vector's initial
    // zero, then the total lifetime in w.
    std::vector<float> velocityTime;
    // Four words per particle; the shaders here read the emitter's number from the low eight bits
    // of the first, and the other three stay zero.
    std::vector<uint32_t> properties;

    Particles()
        : positionLife(size_t(kCapacity) * 4), velocityTime(size_t(kCapacity) * 4),
          properties(size_t(kCapacity) * 4)
    {
        for (uint32_t i = 0; i < kCapacity; ++i)
        {
            // Each component has its own seed, i * 3 + c. A random value of 0.5 lands at 0, and
            // the 1.8 scale with the 0.9 offset keeps values from 0 to 1 within -0.9 to 0.9, clear
            // of the grid's faces at -1 and 1.
            for (int c = 0; c < 3; ++c)
                positionLife[4 * i + c] = Fwd::ShaderStructures::NormalisedRand(int32_t(i * 3 + c)) * 1.8f - 0.9f;
            // With the total of 2.0 below, a random value of 0.5 gives a life of 1.0 and so a
            // normalised age of 0.5. The 0.05 keeps the life above zero, since the splat drops
            // particles whose life has run out.
            positionLife[4 * i + 3] = 0.05f + 1.9f * Fwd::ShaderStructures::NormalisedRand(int32_t(i) + 91);
            velocityTime[4 * i + 3] = 2.0f;
            // Even particles get number 1 and odd ones number 2. The benchmarks shade number 1
            // alone, so half of the particles pass the emitter test and the rest leave the shader
            // early.
            properties[4 * i] = 1 + (i & 1);
        }
    }
};

// The library may call a benchmark function several times while it settles the iteration count;
// the function-local static builds the three 16 MiB arrays once, on first use, and every caller
// then reads the same data.
const Particles& SharedParticles()
{
    static const Particles particles;
    return particles;
}

// Copies the first word of the source into the staging buffer and maps that for reading. The map
// cannot complete before the copy has, and the copy comes after the dispatches that write the
// source, so the caller is held until the frame is done.
void WaitForGpu(Platform::Gpu::Resource* source, Platform::Gpu::Resource* staging)
{
    Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
    Platform::Gpu::Box box;
    // Along x a buffer's box counts bytes, so 0 to 4 is one word, the full size of the staging
    // buffer that MakeShadedSystem creates.
    box.right = 4;
    box.bottom = 1;
    context->CopySubresourceRegion(staging, 0, 0, 0, 0, source, 0, &box);
    Platform::Gpu::MappedSubresource mapped;
    // A negative result means that nothing was mapped, so there is nothing to unmap.
    if (context->Map(staging, 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
        context->Unmap(staging, 0);
}

// Sums the sizes of the cache's four pools. An entry that is reused does not change the sum, so a
// difference between two calls shows the net growth.
int32_t CacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_structuredBuffers.GetCount() + cache.m_volumeTextures.GetCount() + cache.m_textures.GetCount() +
           cache.m_renderTargets.GetCount();
}

// The cache entries and device objects after the untimed frames, so that
// the counters tell what the timed ones made; the report also counts the
// particles shaded.
class MadeAfterWarmUp
{
public:
    // Construct this after the warm-up frames and just before the timed loop: the baselines are
    // taken here, and whatever was made earlier is left out of the report. The setup is held by
    // reference and must outlive this object.
    explicit MadeAfterWarmUp(Bench::RenderDeviceSetup& setup)
        : m_setup(setup), m_entries(CacheEntries(*setup.renderDevice->m_renderTargetCache)),
          m_objects(setup.renderDevice->m_listeners.size())
    {
    }

    void Report(benchmark::State& state) const
    {
        state.counters["cache_entries_after_frame2"] =
            CacheEntries(*m_setup.renderDevice->m_renderTargetCache) - m_entries;
        // The listener list stands for the device's objects. Both sizes are unsigned, so they
        // become doubles before the subtraction; going from 10 to 8 then reports -2 instead of
        // wrapping to a huge number.
        state.counters["device_objects_after_frame2"] =
            double(m_setup.renderDevice->m_listeners.size()) - double(m_objects);
        // Counts the full capacity for each iteration, including the particles that the emitter
        // test or a falloff skips.
        state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
    }

private:
    Bench::RenderDeviceSetup& m_setup;
    int32_t m_entries;
    size_t m_objects;
};

// The shared particles in a new system's buffers, and a one-word staging
// copy to wait on; false, the benchmark skipped, without a device.
bool MakeShadedSystem(benchmark::State& state, Fwd::ParticleBufferSet& set,
                      Core::Ref<D3D11::StructuredBuffer>& staging)
{
    // On failure the function has already marked the benchmark as skipped, so callers just return
    // without running the timed loop.
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return false;
    }
    const Particles& particles = SharedParticles();
    staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    // One element of four bytes, to match the box that WaitForGpu copies. If the particle buffers
    // cannot be made, the staging buffer is not tried.
    if (!set.Create(kCapacity) || !staging->CreateStaging(1, 4))
    {
        state.SkipWithError("buffers not made");
        return false;
    }
    Platform::Gpu::DeviceContext& context = *setup.context;
    // With no box, each call fills the whole destination, so each source array has to cover the
    // buffer's full size: kCapacity elements of 16 bytes.
    context.UpdateSubresource(set.m_positionLife->m_buffer.Get(), 0, nullptr, particles.positionLife.data(), 0, 0);
    context.UpdateSubresource(set.m_velocityTime->m_buffer.Get(), 0, nullptr, particles.velocityTime.data(), 0, 0);
    context.UpdateSubresource(set.m_property->m_buffer.Get(), 0, nullptr, particles.properties.data(), 0, 0);
    // Set before UploadMaterials runs, so that the upload sees the raised count.
    set.m_materialCount = Fwd::ParticleBufferSet::kMaxMaterials;
    (void)set.UploadMaterials();
    return true;
}

void BM_ShadingNodes(benchmark::State& state)
{
    // The particle buffers are made anew for every call of the benchmark function and released
    // when it returns; only the CPU arrays are shared.
    Fwd::ParticleBufferSet set;
    Core::Ref<D3D11::StructuredBuffer> staging;
    if (!MakeShadedSystem(state, set, staging))
        return;
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();

    Fwd::ParticleGPUEmitterNode emitter;
    // Matches the number 1 that the even particles carry, and bit 1 of the mask 0x2 that the GL
    // programs are given.
    emitter.m_materialIndex = 1;
    emitter.m_flags = 1u;
    Fwd::ParticleGPULifeColourAffectorNode life;
    Fwd::ParticleGPUKeyedColourShadingNode keyed;
    Fwd::ParticleGPUDensityShadingNode density;
    keyed.m_red.SetValue(0.5f);
    // Baked once here, after the red value is set. The counter below tells whether any timed frame
    // bakes again.
    keyed.BakeKeyTable();
    // The casts give the three pointers one common type, without which the braced list could not
    // be deduced.
    for (Fwd::ParticleGPUShadingNode* node : {static_cast<Fwd::ParticleGPUShadingNode*>(&life),
                                              static_cast<Fwd::ParticleGPUShadingNode*>(&keyed),
                                              static_cast<Fwd::ParticleGPUShadingNode*>(&density)})
        node->m_affectedEmitters.AddNode(&emitter);
    Fwd::RenderContext ctx;
    // The nodes multiply into the colours already there, so each frame first resets them to white;
    // otherwise the results would shrink from one iteration to the next. The nodes then run in the
    // same order as the GL peer's dispatches, and the wait closes the frame.
    auto frame = [&] {
        set.m_shadedColour->ClearUAVUint(kHalfOnePair);
        life.ShadeParticles(ctx, set, 1);
        keyed.ShadeParticles(ctx, set, 1);
        density.ShadeParticles(ctx, set, 1);
        WaitForGpu(set.m_shadedColour->m_buffer.Get(), staging->m_buffer.Get());
    };
    // Two untimed frames link the programs, build the table and fill the cache.
    frame();
    frame();
    // These baselines are read after the warm-up, so the first table build and the explicit bake
    // above do not show up in the counter.
    const uint32_t builds = life.GetTableBuildCount();
    const uint32_t bakes = keyed.GetBakeCount();
    const MadeAfterWarmUp made(setup);
    for (auto _ : state)
        frame();
    // The sum of both growths: with builds staying at 1 and bakes at 2 it is 1 - 1 + 2 - 2 = 0.
    state.counters["table_builds_after_frame2"] =
        double(life.GetTableBuildCount() - builds + keyed.GetBakeCount() - bakes);
    made.Report(state);
}
// Real time is reported because the thread spends much of a frame waiting for the GPU, which its
// own CPU time may not show.
BENCHMARK(BM_ShadingNodes)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

const char* const kCommon = R"(#version 450
layout(std430, binding = 0) readonly buffer PositionLife { vec4 positionLife[]; };
layout(std430, binding = 1) readonly buffer VelocityTime { vec4 velocityTime[]; };
layout(std430, binding = 2) readonly buffer Properties { uvec4 properties[]; };
layout(std430, binding = 3) buffer Shaded { uvec2 shaded[]; };
layout(location = 0) uniform uint count;
layout(location = 1) uniform uint mask;
vec4 Unpack(uvec2 p)
{
    vec2 rb = unpackHalf2x16(p.x), ga = unpackHalf2x16(p.y);
    return vec4(rb.x, ga.x, rb.y, ga.y);
}
uvec2 Pack(vec4 c) { return uvec2(packHalf2x16(c.xz), packHalf2x16(c.yw)); }
bool Affected(uint i) { return ((mask >> ((properties[i].x & 255u) & 31u)) & 1u) != 0u; }
float Age(uint i)
{
    float total = velocityTime[i].w;
    return 1.0 - clamp(total > 0.0 ? positionLife[i].w / total : 0.0, 0.0, 1.0);
}
)";

// Multiplies the colour by a table entry chosen by normalised age. Age * 255 + 0.5 puts age 0 on
// the centre of texel 0 and age 1 on the centre of texel 255, so the ends are not blended with the
// clamped border. The test against count matters when the count is not a multiple of 64, as the
// last group then runs past the end.
const char* const kLifeSource = R"(
layout(local_size_x = 64) in;
layout(binding = 0) uniform sampler2D table;
layout(location = 2) uniform float weight;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || !Affected(i))
        return;
    vec4 entry = textureLod(table, vec2((Age(i) * 255.0 + 0.5) / 256.0, 0.5), 0.0);
    shaded[i] = Pack(Unpack(shaded[i]) * mix(vec4(1.0), entry, weight));
}
)";

// Here the age is the elapsed time, total minus remaining, and not a fraction of the lifetime. It
// is divided by the last key's time and clamped: a particle with 1.0 of 2.0 left and a maxKeyTime
// of 0.001 gets 1000, clamped to 1, and reads the last texel. The 1e-6 floor avoids a division by
// zero.
const char* const kKeyedSource = R"(
layout(local_size_x = 64) in;
layout(binding = 0) uniform sampler2D table;
layout(location = 2) uniform float maxKeyTime;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || !Affected(i))
        return;
    float age = max(velocityTime[i].w - positionLife[i].w, 0.0);
    float position = clamp(age / max(maxKeyTime, 1e-6), 0.0, 1.0);
    vec4 k = textureLod(table, vec2((position * 1023.0 + 0.5) / 1024.0, 0.5), 0.0);
    shaded[i] = Pack(Unpack(shaded[i]) * k);
}
)";

// Maps positions from -1..1 to texels: x = 0.25 gives 0.625 and texel 80. The upper test is strict
// because 1.0 would give texel 128, one past the end; outside the grid the density is 0. Heat
// rises from 0 at no density towards 1 (about 0.63 at a density of 1) and tints from blue to
// orange, leaving alpha alone.
const char* const kDensityShadeSource = R"(
layout(local_size_x = 64) in;
layout(binding = 0) uniform sampler3D density;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || !Affected(i))
        return;
    vec3 uvw = positionLife[i].xyz * 0.5 + 0.5;
    float d = all(greaterThanEqual(uvw, vec3(0.0))) && all(lessThan(uvw, vec3(1.0)))
                  ? texelFetch(density, ivec3(floor(uvw * 128.0)), 0).x : 0.0;
    float heat = 1.0 - exp(-d);
    vec4 s = Unpack(shaded[i]);
    s.rgb *= mix(vec3(0.2, 0.4, 1.0), vec3(1.0, 0.4, 0.1), heat);
    shaded[i] = Pack(s);
}
)";

// Draws without vertex attributes: gl_VertexID indexes the position buffer, which must still be
// bound as storage buffer 0. The output holds the target texel in xyz and a keep flag in w, 0 for
// particles that are dead or outside the grid.
const char* const kSplatVertex = R"(#version 450
layout(std430, binding = 0) readonly buffer PositionLife { vec4 positionLife[]; };
out vec4 texel;
void main()
{
    vec4 p = positionLife[gl_VertexID];
    vec3 uvw = p.xyz * 0.5 + 0.5;
    bool inside = p.w > 0.0 && all(greaterThanEqual(uvw, vec3(0.0))) && all(lessThan(uvw, vec3(1.0)));
    texel = inside ? vec4(floor(uvw * 128.0), 1.0) : vec4(0.0);
}
)";

// Turns each kept point into a quad covering exactly one texel of one slice. Texel 80 spans 80/64
// - 1 = 0.25 to 81/64 - 1 = 0.265625 in clip space, so only that pixel's centre is covered. Points
// with a zero flag emit nothing. gl_Layer is written before every EmitVertex because outputs
// become undefined after it.
const char* const kSplatGeometry = R"(#version 450
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
in vec4 texel[];
void main()
{
    if (texel[0].w < 0.5)
        return;
    for (int c = 0; c < 4; ++c)
    {
        vec2 corner = texel[0].xy + vec2((c & 1) != 0 ? 1.0 : 0.0, (c & 2) != 0 ? 1.0 : 0.0);
        gl_Position = vec4(corner / 64.0 - 1.0, 0.5, 1.0);
        gl_Layer = int(texel[0].z);
        EmitVertex();
    }
    EndPrimitive();
}
)";

// Writes 1 per particle; with additive blending a texel ends up holding the number of particles in
// it. Half floats count exactly up to 2048, far above the average here of less than one particle
// per texel.
const char* const kSplatFragment = R"(#version 450
out vec4 colour;
void main() { colour = vec4(1.0, 0.0, 0.0, 0.0); }
)";

// Makes two full-screen triangles per slice from the vertex number alone. Vertex 13 is corner 13 %
// 6 = 1 of slice 13 / 6 = 2, so 6 * 128 vertices cover the whole volume in one draw.
const char* const kSliceVertex = R"(#version 450
out flat int slice;
void main()
{
    const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(-1, 1), vec2(1, -1), vec2(1, -1), vec2(-1, 1), vec2(1, 1));
    gl_Position = vec4(corners[gl_VertexID % 6], 0.5, 1.0);
    slice = gl_VertexID / 6;
}
)";

// Passes triangles through unchanged and sends each to its slice. This stage exists because core
// GLSL 4.50 lets the geometry shader, but not the vertex shader, write gl_Layer.
const char* const kSliceGeometry = R"(#version 450
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
in flat int slice[];
void main()
{
    for (int k = 0; k < 3; ++k)
    {
        gl_Position = gl_in[k].gl_Position;
        gl_Layer = slice[k];
        EmitVertex();
    }
    EndPrimitive();
}
)";

// One axis of a separable five-tap blur; running it along x, y and z gives the full 3D kernel with
// 15 fetches instead of 125. The weights add up to 1, but taps outside the volume are dropped
// without rescaling, so at an edge texel of an evenly filled volume 6 + 4 + 1 = 11 sixteenths
// remain.
const char* const kBlurFragment = R"(#version 450
layout(binding = 0) uniform sampler3D density;
layout(location = 0) uniform ivec3 axis;
out vec4 colour;
void main()
{
    const float kernel[5] = float[](1.0 / 16.0, 4.0 / 16.0, 6.0 / 16.0, 4.0 / 16.0, 1.0 / 16.0);
    ivec3 centre = ivec3(ivec2(gl_FragCoord.xy), gl_Layer);
    float sum = 0.0;
    for (int k = -2; k <= 2; ++k)
    {
        ivec3 t = centre + axis * k;
        if (all(greaterThanEqual(t, ivec3(0))) && all(lessThan(t, ivec3(128))))
            sum += texelFetch(density, t, 0).x * kernel[k + 2];
    }
    colour = vec4(sum, 0.0, 0.0, 0.0);
}
)";

// The compile status is not read here: a shader that failed to compile makes the link fail, and
// Link reports that as 0. The null length array means that every text must be null-terminated.
GLuint Stage(GLenum type, const char* const* texts, GLsizei count)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, count, texts, nullptr);
    glCompileShader(shader);
    return shader;
}

// Takes over the shaders it is given and returns the linked program, or 0 when linking fails; the
// benchmarks test for 0 before they draw or dispatch.
GLuint Link(std::initializer_list<GLuint> shaders)
{
    const GLuint program = glCreateProgram();
    for (GLuint shader : shaders)
        glAttachShader(program, shader);
    glLinkProgram(program);
    // Deleting an attached shader only marks it; it goes away together with the program, so nobody
    // has to keep the shader names.
    for (GLuint shader : shaders)
        glDeleteShader(shader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

GLuint ComputeProgram(const char* body)
{
    // The common text comes first because it opens with the #version line, which must precede all
    // other GLSL. It also declares the buffers, the count and mask uniforms at locations 0 and 1,
    // and the packing helpers that the bodies rely on.
    const char* texts[2] = {kCommon, body};
    return Link({Stage(GL_COMPUTE_SHADER, texts, 2)});
}

GLuint DrawProgram(const char* vertex, const char* geometry, const char* fragment)
{
    // The addresses of the parameters serve as one-element text arrays; each of these sources
    // carries its own #version line.
    return Link({Stage(GL_VERTEX_SHADER, &vertex, 1), Stage(GL_GEOMETRY_SHADER, &geometry, 1),
                 Stage(GL_FRAGMENT_SHADER, &fragment, 1)});
}

GLuint Volume()
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_3D, 1, &texture);
    // Immutable storage with a single level makes the texture complete without any filter
    // settings, and the shaders read it with texelFetch. One half-float channel is enough for the
    // density.
    glTextureStorage3D(texture, 1, GL_R16F, kGrid, kGrid, kGrid);
    return texture;
}

// The particles' position/life, velocity/time and property buffers and
// the shading colours, bound as storage buffers 0 to 3.
template <size_t N>
void MakeGlParticleBuffers(const Particles& particles, GLuint (&buffers)[N])
{
    // The array size is deduced, so callers can keep extra buffers of their own after the first
    // four; only entries 0 to 3 are created and bound here.
    static_assert(N >= 4);
    glCreateBuffers(4, buffers);
    // 16 bytes per particle, copied from the CPU arrays at creation. No flags are needed, since
    // the CPU does not update these buffers afterwards.
    glNamedBufferStorage(buffers[0], GLsizeiptr(kCapacity) * 16, particles.positionLife.data(), 0);
    glNamedBufferStorage(buffers[1], GLsizeiptr(kCapacity) * 16, particles.velocityTime.data(), 0);
    glNamedBufferStorage(buffers[2], GLsizeiptr(kCapacity) * 16, particles.properties.data(), 0);
    // Two words of packed half floats per particle. The contents start undefined, which is fine
    // because every frame clears the buffer before shading.
    glNamedBufferStorage(buffers[3], GLsizeiptr(kCapacity) * 8, nullptr, GL_DYNAMIC_STORAGE_BIT);
    // These indexed bindings belong to the context, not to a program, so they are set once and
    // hold for every dispatch and for the splat draw.
    for (GLuint b = 0; b < 4; ++b)
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, b, buffers[b]);
}

// Linear filtering, clamped at the edges.
void SampleLinearClamped(GLuint texture)
{
    // The default minifying filter expects mipmaps; the textures passed here have one level, so
    // both filters are set to plain linear.
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// A one-row table filled with ones. Multiplying by it leaves the colours unchanged, while the
// lookup, filtering and arithmetic are still carried out.
GLuint Table(GLsizei width)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA32F, width, 1);
    const std::vector<float> white(size_t(width) * 4, 1.0f);
    glTextureSubImage2D(texture, 0, 0, 0, width, 1, GL_RGBA, GL_FLOAT, white.data());
    SampleLinearClamped(texture);
    return texture;
}

void BM_PlainGlShading(benchmark::State& state)
{
    // Owns the GL context that all the calls below need, so it is declared first and outlives
    // every GL object made in this function.
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no direct GL context");
        return;
    }
    const Particles& particles = SharedParticles();
    {
        const GLuint life = ComputeProgram(kLifeSource);
        const GLuint keyed = ComputeProgram(kKeyedSource);
        const GLuint shade = ComputeProgram(kDensityShadeSource);
        const GLuint splat = DrawProgram(kSplatVertex, kSplatGeometry, kSplatFragment);
        const GLuint blur = DrawProgram(kSliceVertex, kSliceGeometry, kBlurFragment);
        // Link returned 0 for a program that failed, and running the frame without it would time
        // less work than the node side does.
        if (!life || !keyed || !shade || !splat || !blur)
        {
            state.SkipWithError("a program did not link");
            return;
        }
        GLuint buffers[4] = {};
        MakeGlParticleBuffers(particles, buffers);
        // 256 and 1024 texels, to match the widths written into the two table shaders.
        const GLuint lifeTable = Table(256);
        const GLuint keyTable = Table(1024);
        GLuint volumes[2] = {Volume(), Volume()};
        GLuint framebuffers[2] = {};
        glCreateFramebuffers(2, framebuffers);
        // Attaching a whole 3D level makes the framebuffer layered: gl_Layer selects the slice,
        // and one clear covers all 128 slices.
        for (int v = 0; v < 2; ++v)
            glNamedFramebufferTexture(framebuffers[v], GL_COLOR_ATTACHMENT0, volumes[v], 0);
        GLuint vertexArray = 0;
        // The draws use no vertex attributes, but a core profile still demands a bound vertex
        // array object.
        glCreateVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        // Rounds up, so that a capacity that is not a multiple of 64 would still reach its last
        // particles; the shaders discard the surplus invocations.
        const GLuint groups = (kCapacity + 63) / 64;
        // Runs one compute pass over all particles. The value goes to location 2, which is the
        // weight in the life shader and maxKeyTime in the keyed one. The mask 0x2 selects emitter
        // number 1. The closing barrier lets the next pass, which reads and rewrites the same
        // colours, see this one's writes.
        auto dispatch = [&](GLuint program, GLuint texture, float value) {
            glUseProgram(program);
            glUniform1ui(0, kCapacity);
            glUniform1ui(1, 0x2u);
            glUniform1f(2, value);
            glBindTextureUnit(0, texture);
            glDispatchCompute(groups, 1, 1);
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        };
        auto frame = [&] {
            const GLuint white = kHalfOnePair;
            // The single white word is repeated over the whole buffer, just as the node side's
            // ClearUAVUint does.
            glClearNamedBufferData(buffers[3], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &white);
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
            dispatch(life, lifeTable, 1.0f);
            dispatch(keyed, keyTable, 0.001f);
            glViewport(0, 0, kGrid, kGrid);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_CULL_FACE);
            const float zero[4] = {0, 0, 0, 0};
            // The splat adds to what is in the volume, so the previous frame's blurred density has
            // to be cleared first.
            glClearNamedFramebufferfv(framebuffers[0], GL_COLOR, 0, zero);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
            glEnable(GL_BLEND);
            // Source and destination are added at full weight, which turns the constant 1 from the
            // fragment shader into a count.
            glBlendFunc(GL_ONE, GL_ONE);
            glUseProgram(splat);
            glDrawArrays(GL_POINTS, 0, kCapacity);
            // The blur passes must replace their target. With blending left on they would add to
            // the older density there, because the second volume is never cleared.
            glDisable(GL_BLEND);
            glUseProgram(blur);
            const GLint axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            // The two volumes swap roles so that no pass samples the texture it draws into: pass 0
            // reads volume 0 and writes 1, pass 1 goes back to 0, and pass 2 ends in 1.
            for (int pass = 0; pass < 3; ++pass)
            {
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[(pass + 1) % 2]);
                glBindTextureUnit(0, volumes[pass % 2]);
                glUniform3i(0, axes[pass][0], axes[pass][1], axes[pass][2]);
                glDrawArrays(GL_TRIANGLES, 0, 6 * kGrid);
            }
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
            // An odd number of passes leaves the finished density in volume 1. With an even number
            // it would be in volume 0 and this argument would have to change.
            dispatch(shade, volumes[1], 0.0f);
            uint32_t word = 0;
            // Reading the buffer back blocks until the queued passes that write it have finished,
            // which brings the GPU's work into the measured time. DoNotOptimize keeps the word
            // from being discarded as unused.
            glGetNamedBufferSubData(buffers[3], 0, 4, &word);
            benchmark::DoNotOptimize(word);
        };
        // Two untimed frames, as on the node side, keep first-use costs in the driver out of the
        // measurement.
        frame();
        frame();
        for (auto _ : state)
            frame();
        state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(2, framebuffers);
        glDeleteTextures(2, volumes);
        glDeleteTextures(1, &lifeTable);
        glDeleteTextures(1, &keyTable);
        glDeleteBuffers(4, buffers);
        for (GLuint program : {life, keyed, shade, splat, blur})
            glDeleteProgram(program);
    }
}
BENCHMARK(BM_PlainGlShading)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// ---- Image and lighting shading ------------------------------------------------
// The same particles through the image shading node (a 256 x 256 image,
// repeated, multiplied in) and the lighting shading node (ambient light,
// one directional and four point lights, half facing; the variant without
// the other light kinds), beside plain GL programs making the same two
// dispatches with the same wrap, blend and light arithmetic, chosen by
// uniforms as the effects choose theirs. Counters: the cache entries and
// device objects made after the second frame (0 when nothing is made).

namespace {

constexpr uint32_t kImageSize = 256;
// The GLSL uniform block declares points[4] as a literal, so this number and that array have to
// change together.
constexpr uint32_t kPointLights = 4;

// Every light of the frame as both sides read it.
struct BenchLights
{
    // Sharing one struct keeps the lights of both benchmarks equal; the attenuation values and the
    // y and z positions are written out separately in each function and have to be kept in step.
    float ambient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    // Already of unit length: 0.36 + 0.64 = 1. It points the way the light travels, so the shader
    // negates it to face the light.
    float direction[3] = {0.0f, -0.6f, 0.8f};
    float pointColour[3] = {0.6f, 0.5f, 0.4f};

    // Spaces the lights evenly along x: -0.75, -0.25, 0.25 and 0.75 for i from 0 to 3.
    float PointX(uint32_t i) const { return -0.75f + 0.5f * float(i); }
};

std::vector<uint8_t> BenchImage()
{
    std::vector<uint8_t> texels(size_t(kImageSize) * kImageSize * 4);
    // Channel c of texel i is i * (c + 3) modulo 256, so texel 100 is 44, 144, 244, 88. As a row
    // is 256 texels wide, every row repeats the same pattern.
    for (uint32_t i = 0; i < kImageSize * kImageSize; ++i)
        for (uint32_t c = 0; c < 4; ++c)
            texels[4 * i + c] = uint8_t((i * (c + 3)) & 255u);
    return texels;
}

void BM_ImageLightingShadingNodes(benchmark::State& state)
{
    Fwd::ParticleBufferSet set;
    Core::Ref<D3D11::StructuredBuffer> staging;
    if (!MakeShadedSystem(state, set, staging))
        return;
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();

    Fwd::RenderManager manager;
    if (!manager.CreateForwardLightingBuffers())
    {
        state.SkipWithError("no light buffer");
        return;
    }
    const BenchLights bench;
    // Zero-initialised, so every light count that is not set below stays at zero.
    Fwd::ShaderStructures::ForwardLightingConstantBufferStruct lights{};
    lights.m_ambientColour = Core::Vector4(bench.ambient[0], bench.ambient[1], bench.ambient[2], 1.0f);
    lights.m_numDirectionalLights = 1;
    lights.m_directionalLights[0].m_colour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    lights.m_directionalLights[0].m_direction =
        Core::Vector3(bench.direction[0], bench.direction[1], bench.direction[2]);
    lights.m_numPointLights = kPointLights;
    for (uint32_t i = 0; i < kPointLights; ++i)
    {
        Fwd::ShaderStructures::ForwardPointLight& light = lights.m_pointLights[i];
        light.m_colour = Core::Vector4(bench.pointColour[0], bench.pointColour[1], bench.pointColour[2], 1.0f);
        light.m_position = Core::Vector3(bench.PointX(i), 0.0f, -0.5f);
        light.m_attenuationInner = 0.1f;
        light.m_attenuationOuter = 1.5f;
        light.m_falloffPower = 1.0f;
    }
    // The whole struct is written between Lock and Unlock, so it has to be filled in completely
    // before this point.
    std::memcpy(manager.m_forwardLightBuffer->Lock(), &lights, sizeof(lights));
    manager.m_forwardLightBuffer->Unlock();
    // Derived from the same struct that was just uploaded. If the lights change, this must be
    // computed again, or the chosen variant would not match the buffer.
    manager.m_forwardLightOmissions = Fwd::RenderManager::ForwardLightOmissions(lights);

    const std::vector<uint8_t> texels = BenchImage();
    auto texture = Core::MakeRefAdopted(new D3D11::Texture());
    // The last argument is the row pitch: 256 texels of 4 bytes, or 1024 bytes.
    if (!texture->Create(kImageSize, kImageSize, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, texels.data(),
                         kImageSize * 4))
    {
        state.SkipWithError("no image");
        return;
    }
    Fwd::ImagePlaneNode plane;
    plane.m_defaultTexture = texture.Get();
    // Active over the context's time.
    plane.m_endTime = 100000;

    Fwd::ParticleGPUEmitterNode emitter;
    emitter.m_materialIndex = 1;
    emitter.m_flags = 1u;
    Fwd::ParticleGPUImageShadingNode image;
    Fwd::ParticleGPULightingShadingNode lighting;
    image.m_imageNode.AddNode(&plane);
    // Corresponds to wrap mode 1 in the GL peer's image shader.
    image.m_wrapModeX = Fwd::ParticleGPUImageShadingNode::kRepeat;
    image.m_wrapModeY = Fwd::ParticleGPUImageShadingNode::kRepeat;
    lighting.m_facingDirectionAmount.SetValue(0.5f);
    // Update is called by hand after SetValue because no scene update runs in this benchmark. The
    // GL peer passes the same 0.5 as its useNormal.
    lighting.m_facingDirectionAmount.Update(0.0f);
    image.m_affectedEmitters.AddNode(&emitter);
    lighting.m_affectedEmitters.AddNode(&emitter);

    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    // Moving the world 5 along z in view space puts the eye at (0, 0, -5), the point that the GL
    // peer passes as its eye. The view has to be set before the two update calls that follow.
    ctx.m_view.SetTranslation(0.0f, 0.0f, 5.0f);
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
    auto frame = [&] {
        set.m_shadedColour->ClearUAVUint(kHalfOnePair);
        image.ShadeParticles(ctx, set, 1);
        lighting.ShadeParticles(ctx, set, 1);
        WaitForGpu(set.m_shadedColour->m_buffer.Get(), staging->m_buffer.Get());
    };
    frame();
    frame();
    const MadeAfterWarmUp made(setup);
    for (auto _ : state)
        frame();
    made.Report(state);
    // Detaches the image before the plane and the texture go out of scope.
    plane.m_defaultTexture = nullptr;
}
BENCHMARK(BM_ImageLightingShadingNodes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Wrap folds one coordinate: at t = 1.25 repeat (1) gives 0.25, mirror (2) gives 0.75, and the
// other modes clamp to 1. The outside flag matters only for mode 3, where the image counts as
// zero, and mode 4, where the particle is left untouched. Image y runs downwards, hence 0.5 - y *
// 0.5, and the perspective divide is skipped when w is almost zero.
const char* const kImageShadeSource = R"(
layout(local_size_x = 64) in;
layout(binding = 0) uniform sampler2D image;
layout(location = 2) uniform mat4 imageTransform;
layout(location = 3) uniform uvec2 wrapModes;
layout(location = 4) uniform uint blendMode;
layout(location = 5) uniform float amount;
float Wrap(float t, uint mode, inout bool outside)
{
    if (t < 0.0 || t > 1.0)
        outside = true;
    if (mode == 1u)
        return fract(t);
    if (mode == 2u)
    {
        float tile = fract(t * 0.5) * 2.0;
        return tile > 1.0 ? 2.0 - tile : tile;
    }
    return clamp(t, 0.0, 1.0);
}
vec4 Combine(vec4 s, vec4 c)
{
    if (blendMode == 1u)
        return vec4(s.rgb + c.rgb, s.a);
    if (blendMode == 2u)
        return vec4(max(s.rgb - c.rgb, 0.0), s.a);
    if (blendMode == 3u)
        return c;
    if (blendMode == 4u)
        return vec4(mix(s.rgb, c.rgb, c.a), s.a);
    return s * c;
}
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || !Affected(i))
        return;
    vec4 p = imageTransform * vec4(positionLife[i].xyz, 1.0);
    vec2 xy = abs(p.w) > 1e-20 ? p.xy / p.w : p.xy;
    bool outsideX = false, outsideY = false;
    vec2 uv = vec2(Wrap(xy.x * 0.5 + 0.5, wrapModes.x, outsideX), Wrap(0.5 - xy.y * 0.5, wrapModes.y, outsideY));
    if ((outsideX && wrapModes.x == 4u) || (outsideY && wrapModes.y == 4u))
        return;
    vec4 c = textureLod(image, uv, 0.0);
    if ((outsideX && wrapModes.x == 3u) || (outsideY && wrapModes.y == 3u))
        c = vec4(0.0);
    vec4 s = Unpack(shaded[i]);
    shaded[i] = Pack(mix(s, Combine(s, c), amount));
}
)";

const char* const kLightingShadeSource = R"(
layout(local_size_x = 64) in;
layout(std430, binding = 4) readonly buffer Normals { uvec2 normals[]; };
struct PointLight { vec4 colour; vec4 positionInner; vec4 outerPowerFlags; };
layout(std140, binding = 0) uniform Lights
{
    vec4 ambient;
    vec4 directionalColour;
    vec4 direction;
    PointLight points[4];
    uvec4 counts;
};
layout(location = 2) uniform vec3 eye;
layout(location = 3) uniform float useNormal;
layout(location = 4) uniform float range;
layout(location = 5) uniform mat4 world;
layout(location = 6) uniform uint blendMode;
layout(location = 7) uniform float amount;
vec4 Combine(vec4 s, vec3 l)
{
    if (blendMode == 1u)
        return vec4(s.rgb + l, s.a);
    if (blendMode == 2u)
        return vec4(max(s.rgb - l, 0.0), s.a);
    if (blendMode == 3u)
        return vec4(l, s.a);
    if (blendMode == 4u)
        return vec4(s.rgb, s.a * dot(l, vec3(0.2126, 0.7152, 0.0722)));
    return vec4(s.rgb * l, s.a);
}
float Attenuation(float distance, float inner, float outer, float power, uint flags)
{
    if ((flags & 2u) != 0u)
    {
        float ratio = distance / max(outer, 1e-4);
        float window = clamp(1.0 - ratio * ratio * ratio * ratio, 0.0, 1.0);
        return window * window / max(distance * distance, 1e-4);
    }
    if (outer <= inner)
        return distance <= inner ? 1.0 : 0.0;
    return pow(clamp((outer - distance) / (outer - inner), 0.0, 1.0), max(power, 1e-4));
}
float Weight(vec3 N, vec3 L)
{
    float edge = cos(clamp(range, 1e-3, 3.14159265));
    float facing = clamp((dot(N, L) - edge) / max(1.0 - edge, 1e-6), 0.0, 1.0);
    return mix(1.0, facing, clamp(useNormal, 0.0, 1.0));
}
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || !Affected(i))
        return;
    vec3 P = (world * vec4(positionLife[i].xyz, 1.0)).xyz;
    vec3 toEye = eye - P;
    vec3 V = dot(toEye, toEye) > 0.0 ? normalize(toEye) : vec3(0.0, 0.0, -1.0);
    vec3 N = mat3(world) * Unpack(normals[i]).xyz;
    N = dot(N, N) > 1e-12 ? normalize(N) : V;
    if (dot(N, V) < 0.0)
        N = -N;
    vec3 sum = ambient.rgb;
    for (uint d = 0u; d < counts.x; ++d)
        sum += directionalColour.rgb * Weight(N, -normalize(direction.xyz));
    for (uint k = 0u; k < counts.y; ++k)
    {
        vec3 toLight = points[k].positionInner.xyz - P;
        float distance = length(toLight);
        if (distance <= 0.0)
            continue;
        vec4 outerPowerFlags = points[k].outerPowerFlags;
        float attenuation = Attenuation(distance, points[k].positionInner.w, outerPowerFlags.x, outerPowerFlags.y,
                                        floatBitsToUint(outerPowerFlags.z));
        sum += points[k].colour.rgb * attenuation * Weight(N, toLight / distance);
    }
    vec4 s = Unpack(shaded[i]);
    shaded[i] = Pack(mix(s, Combine(s, sum), amount));
}
)";

void BM_PlainGlImageLightingShading(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no direct GL context");
        return;
    }
    const Particles& particles = SharedParticles();
    const GLuint image = ComputeProgram(kImageShadeSource);
    const GLuint lighting = ComputeProgram(kLightingShadeSource);
    if (!image || !lighting)
    {
        state.SkipWithError("a program did not link");
        return;
    }
    // The particle buffers, then the normals (none) and the lights.
    GLuint buffers[6] = {};
    MakeGlParticleBuffers(particles, buffers);
    glCreateBuffers(2, buffers + 4);
    // All-zero normals send the shader down its fallback, where the normal is the direction to the
    // eye.
    const std::vector<uint32_t> noNormals(size_t(kCapacity) * 2, 0u);
    glNamedBufferStorage(buffers[4], GLsizeiptr(kCapacity) * 8, noNormals.data(), 0);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, buffers[4]);
    const BenchLights bench;
    // Laid out by hand to match the std140 block: three vec4s, three more per point light and one
    // for the counts, 16 vec4s or 64 floats in all. What is not written below stays zero.
    std::vector<float> block(4 * (3 + 3 * kPointLights + 1), 0.0f);
    std::memcpy(&block[0], bench.ambient, sizeof(bench.ambient));
    const float white[4] = {1, 1, 1, 1};
    std::memcpy(&block[4], white, sizeof(white));
    std::memcpy(&block[8], bench.direction, sizeof(bench.direction));
    for (uint32_t k = 0; k < kPointLights; ++k)
    {
        // Each light takes 12 floats after the first 12, so light 2 starts at float 36. Floats 0
        // to 2 are the colour, 4 to 6 the position, 7 the inner radius, 8 the outer one and 9 the
        // power. Float 10, the flags, stays zero, which selects the inner/outer falloff.
        float* light = &block[12 + 12 * k];
        std::memcpy(light, bench.pointColour, sizeof(bench.pointColour));
        light[4] = bench.PointX(k);
        light[6] = -0.5f;
        light[7] = 0.1f;
        light[8] = 1.5f;
        light[9] = 1.0f;
    }
    const uint32_t counts[4] = {1, kPointLights, 0, 0};
    // Copied as raw bits because the shader declares the counts as unsigned integers; converting
    // them to floats would change their bit patterns. They land at float 60, the last vec4.
    std::memcpy(&block[12 + 12 * kPointLights], counts, sizeof(counts));
    glNamedBufferStorage(buffers[5], GLsizeiptr(block.size() * sizeof(float)), block.data(), 0);
    // Uniform and storage buffers have separate binding points, so index 0 here does not displace
    // the position buffer.
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffers[5]);
    const std::vector<uint8_t> texels = BenchImage();
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA8, kImageSize, kImageSize);
    glTextureSubImage2D(texture, 0, 0, 0, kImageSize, kImageSize, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    SampleLinearClamped(texture);
    const GLuint groups = (kCapacity + 63) / 64;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Same order as the nodes: clear to white, image pass, lighting pass, then a readback that
    // waits for the GPU. The barrier between the passes is needed because lighting reads the
    // colours that the image pass wrote.
    auto frame = [&] {
        const GLuint whiteWords = kHalfOnePair;
        glClearNamedBufferData(buffers[3], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &whiteWords);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(image);
        glUniform1ui(0, kCapacity);
        glUniform1ui(1, 0x2u);
        // With an identity transform the particle's own x and y pick the texel: x = 0.5 gives u =
        // 0.75.
        glUniformMatrix4fv(2, 1, GL_FALSE, identity);
        // Repeat on both axes, then blend mode 0, which multiplies, at the full amount of 1.
        glUniform2ui(3, 1u, 1u);
        glUniform1ui(4, 0u);
        glUniform1f(5, 1.0f);
        glBindTextureUnit(0, texture);
        glDispatchCompute(groups, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(lighting);
        glUniform1ui(0, kCapacity);
        glUniform1ui(1, 0x2u);
        glUniform3f(2, 0.0f, 0.0f, -5.0f);
        glUniform1f(3, 0.5f);
        // A range of half a pi puts the cut-off cosine at about 0, so facing becomes the plain dot
        // product clamped at 0.
        glUniform1f(4, 1.5707964f);
        glUniformMatrix4fv(5, 1, GL_FALSE, identity);
        glUniform1ui(6, 0u);
        glUniform1f(7, 1.0f);
        glDispatchCompute(groups, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        uint32_t word = 0;
        glGetNamedBufferSubData(buffers[3], 0, 4, &word);
        benchmark::DoNotOptimize(word);
    };
    frame();
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
    glDeleteTextures(1, &texture);
    glDeleteBuffers(6, buffers);
    glDeleteProgram(image);
    glDeleteProgram(lighting);
}
BENCHMARK(BM_PlainGlImageLightingShading)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads one word back, so that a frame's time includes the GPU's work.
void WaitForGl(GLuint buffer)
{
    uint32_t word = 0;
    glGetNamedBufferSubData(buffer, 0, 4, &word);
    benchmark::DoNotOptimize(word);
}

// Two untimed frames link the programs and fill the buffers, then the
// timed ones.
template <typename Frame>
void RunPlainFrames(benchmark::State& state, Frame& frame)
{
    frame();
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}

// ---- Distance, noise and attribute shading -------------------------------------
// The same system through distance shading (a point falloff), noise
// shading (four octaves of 4D gradient noise at every particle, all inside
// the inner radius) and attribute shading (the speed through the target
// colour), beside plain GL programs making the same three dispatches with
// the same arithmetic and lookup tables. The argument picks the nodes (bit
// 0 distance, 1 noise, 2 attribute; 7 all three), so that each one's share
// of the frame shows.

constexpr uint32_t kNoiseOctaves = 4;

void BM_FalloffShadingNodes(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    Fwd::ParticleBufferSet set;
    Core::Ref<D3D11::StructuredBuffer> staging;
    if (!MakeShadedSystem(state, set, staging))
        return;
    Fwd::ParticleGPUEmitterNode emitter;
    emitter.m_materialIndex = 1;
    emitter.m_flags = 1u;
    Fwd::ParticleGPUDistanceShadingNode distance;
    // The current values are written directly, with no Update call. This 0.2 matches the first
    // entry of the GL peer's distance radii.
    distance.m_innerRadius.m_currentValue = 0.2f;
    Fwd::ParticleGPUNoiseShadingNode noise;
    noise.m_numOctaves = kNoiseOctaves;
    noise.m_noiseScale.m_currentValue = 1.0f;
    // Lacunarity 2 and gain 0.5 are the factors by which the GL noise loop scales the position and
    // the amplitude after each octave.
    noise.m_lacunarity.m_currentValue = 2.0f;
    noise.m_gain.m_currentValue = 0.5f;
    noise.m_animationRate.m_currentValue = 1.0f;
    noise.m_intensityScale.m_currentValue = 1.0f;
    noise.m_radius.m_currentValue = 100.0f;
    // Positions reach at most about 1.56 from the origin (0.9 along each axis), far inside 10, so
    // the falloff is 1 and no particle can skip the noise.
    noise.m_innerRadius.m_currentValue = 10.0f;
    Fwd::ParticleGPUAttributeShadingNode attribute;
    attribute.m_inputChannel = Fwd::ParticleGPUAttributeShadingNode::kVelocityMagnitude;
    attribute.m_attributeScale.m_currentValue = 1.0f;
    attribute.m_radius.m_currentValue = 100.0f;
    attribute.m_innerRadius.m_currentValue = 10.0f;
    // The order fixes the meaning of the argument's bits: bit k runs nodes[k]. The GL peer's
    // program array has to keep the same order.
    Fwd::ParticleGPUShadingNode* const nodes[] = {&distance, &noise, &attribute};
    for (Fwd::ParticleGPUShadingNode* node : nodes)
        node->m_affectedEmitters.AddNode(&emitter);
    Fwd::RenderContext ctx;
    auto frame = [&] {
        set.m_shadedColour->ClearUAVUint(kHalfOnePair);
        for (int k = 0; k < 3; ++k)
            if (state.range(0) & (1 << k))
                nodes[k]->ShadeParticles(ctx, set, 1);
        WaitForGpu(set.m_shadedColour->m_buffer.Get(), staging->m_buffer.Get());
    };
    frame();
    frame();
    const MadeAfterWarmUp made(setup);
    for (auto _ : state)
        frame();
    made.Report(state);
}
// 7 runs the three nodes together, and 1, 2 and 4 run each one alone. Each run also includes the
// clear and the readback.
BENCHMARK(BM_FalloffShadingNodes)
    ->ArgName("nodes")
    ->Arg(7)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Goes between the common text and a body, and supplies the group size, so the bodies must not
// declare one. Falloff tests the inner radius first, so equal radii return before the division.
// With radii 0.2 and 1.0 and exponent 2, a distance of 0.6 gives (1 - 0.4 / 0.8) squared, or 0.25.
// Shade leaves the colour as it was at weight 0.
const char* const kFalloffCommon = R"(
layout(local_size_x = 64) in;
layout(location = 2) uniform mat4 toLocal;
layout(location = 3) uniform vec4 radii;
layout(std430, binding = 4) readonly buffer Displacement { uvec2 displacement[]; };
vec3 LocalPosition(uint i) { return (toLocal * vec4(positionLife[i].xyz + Unpack(displacement[i]).xyz, 1.0)).xyz; }
float Falloff(float d)
{
    if (d <= radii.x)
        return 1.0;
    if (d >= radii.y)
        return 0.0;
    return pow(1.0 - (d - radii.x) / (radii.y - radii.x), radii.z);
}
void Shade(uint i, vec4 c, float weight)
{
    vec4 s = Unpack(shaded[i]);
    shaded[i] = Pack(s * mix(vec4(1.0), c, weight));
}
)";

// Tints towards red: at full weight green and blue are multiplied by 0 while red and alpha are
// kept.
const char* const kDistanceSource = R"(
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || !Affected(i))
        return;
    vec3 p = LocalPosition(i);
    Shade(i, vec4(1.0, 0.0, 0.0, 1.0), Falloff(length(p)));
}
)";

// Noise4 blends the gradients of the 16 corners around a 4D point, with a smooth curve that maps
// 0.5 to 0.5. Masking with 255 wraps cells, so -1 becomes 255, and Perm masks again because its
// sums can pass 255. Rounding brings each stored gradient component back to -1, 0 or 1. Zero
// weight returns early, before the 4 * 16 corner lookups. A sum of 0 shades to mid grey, 0.5.
const char* const kNoiseSource = R"(
layout(binding = 0) uniform sampler2D perm;
layout(binding = 1) uniform sampler2D grad4;
layout(location = 4) uniform float time;
int Perm(int i) { return int(texelFetch(perm, ivec2(i & 255, 0), 0).r * 255.0 + 0.5); }
float Grad(int h, vec4 p) { return dot(round(texelFetch(grad4, ivec2(h & 31, 0), 0) * 2.0 - 1.0), p); }
float Noise4(vec4 p)
{
    vec4 cell = floor(p);
    ivec4 c = ivec4(cell) & 255;
    p -= cell;
    vec4 f = p * p * p * (p * (p * 6.0 - 15.0) + 10.0);
    float w[2];
    for (int cw = 0; cw < 2; ++cw)
    {
        float z[2];
        for (int cz = 0; cz < 2; ++cz)
        {
            float y[2];
            for (int cy = 0; cy < 2; ++cy)
            {
                float x[2];
                for (int cx = 0; cx < 2; ++cx)
                {
                    int h = Perm(Perm(Perm(Perm(c.x + cx) + c.y + cy) + c.z + cz) + c.w + cw);
                    x[cx] = Grad(h, p - vec4(cx, cy, cz, cw));
                }
                y[cy] = mix(x[0], x[1], f.x);
            }
            z[cz] = mix(y[0], y[1], f.y);
        }
        w[cw] = mix(z[0], z[1], f.z);
    }
    return mix(w[0], w[1], f.w);
}
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || !Affected(i))
        return;
    vec3 p = LocalPosition(i);
    float weight = Falloff(length(p));
    if (weight <= 0.0)
        return;
    vec4 q = vec4(p, time);
    float n = 0.0, amplitude = 1.0;
    for (int o = 0; o < 4; ++o)
    {
        n += Noise4(q) * amplitude;
        amplitude *= 0.5;
        q *= 2.0;
    }
    Shade(i, vec4(clamp(0.5 + 0.5 * n, 0.0, 1.0)), weight);
}
)";

// Uses the speed, clamped to 0..1, as one grey level for all four channels, so alpha is scaled as
// well. A speed of 2.5 would count as 1.
const char* const kAttributeSource = R"(
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || !Affected(i))
        return;
    vec3 p = LocalPosition(i);
    float t = clamp(length(velocityTime[i].xyz), 0.0, 1.0);
    Shade(i, vec4(t), Falloff(length(p)));
}
)";

GLuint FalloffProgram(const char* body)
{
    // The order matters: #version comes with the first text, and the falloff helpers use the
    // declarations of the common one.
    const char* texts[3] = {kCommon, kFalloffCommon, body};
    return Link({Stage(GL_COMPUTE_SHADER, texts, 3)});
}

GLuint LookupTexture(const std::vector<uint32_t>& texels)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    // One texel per word in a single row, so the list must not be empty. No filter is set because
    // the noise shader reads exact texels with texelFetch.
    glTextureStorage2D(texture, 1, GL_RGBA8, GLsizei(texels.size()), 1);
    glTextureSubImage2D(texture, 0, 0, 0, GLsizei(texels.size()), 1, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texture;
}

void BM_PlainGlFalloffShading(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no direct GL context");
        return;
    }
    const Particles& particles = SharedParticles();
    const GLuint programs[3] = {FalloffProgram(kDistanceSource), FalloffProgram(kNoiseSource),
                                FalloffProgram(kAttributeSource)};
    if (!programs[0] || !programs[1] || !programs[2])
    {
        state.SkipWithError("a program did not link");
        return;
    }
    GLuint buffers[5] = {};
    MakeGlParticleBuffers(particles, buffers);
    // LocalPosition adds a displacement for every particle, so the binding needs a buffer; zero
    // words unpack to 0.0 and leave the positions as they are.
    const std::vector<uint32_t> noDisplacement(size_t(kCapacity) * 2, 0u);
    glCreateBuffers(1, &buffers[4]);
    glNamedBufferStorage(buffers[4], GLsizeiptr(kCapacity) * 8, noDisplacement.data(), 0);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, buffers[4]);
    // Both tables come from the functions in NoiseLookupTextures, so the GL program looks up
    // texels from that same source.
    const GLuint perm = LookupTexture(Fwd::NoiseLookupTextures::PermutationTexels());
    const GLuint grad4 = LookupTexture(Fwd::NoiseLookupTextures::Gradient4DTexels());
    const GLuint groups = (kCapacity + 63) / 64;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Inner radius, outer radius and exponent, one row per program in bit order; the shaders do
    // not read the fourth value. The inner radii repeat those set on the nodes.
    const float radii[3][4] = {{0.2f, 1.0f, 2.0f, 0.0f}, {10.0f, 100.0f, 2.0f, 0.0f}, {10.0f, 100.0f, 2.0f, 0.0f}};
    auto frame = [&] {
        const GLuint white = kHalfOnePair;
        glClearNamedBufferData(buffers[3], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &white);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        for (int p = 0; p < 3; ++p)
        {
            // The same bit test as on the node side, so both benchmarks run the same passes for an
            // argument.
            if (!(state.range(0) & (1 << p)))
                continue;
            glUseProgram(programs[p]);
            glUniform1ui(0, kCapacity);
            glUniform1ui(1, 0x2u);
            glUniformMatrix4fv(2, 1, GL_FALSE, identity);
            glUniform4fv(3, 1, radii[p]);
            glUniform1f(4, 0.0f);
            glBindTextureUnit(0, perm);
            glBindTextureUnit(1, grad4);
            glDispatchCompute(groups, 1, 1);
            // Each pass multiplies into the colours left by the one before, so its writes must be
            // visible first; the last barrier comes ahead of the readback.
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        }
        WaitForGl(buffers[3]);
    };
    RunPlainFrames(state, frame);
    glDeleteTextures(1, &perm);
    glDeleteTextures(1, &grad4);
    glDeleteBuffers(5, buffers);
    for (GLuint program : programs)
        glDeleteProgram(program);
}
// The same arguments as the node benchmark, so that the rows can be compared one to one.
BENCHMARK(BM_PlainGlFalloffShading)
    ->ArgName("nodes")
    ->Arg(7)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
